// Every output of a result and its explanation against the tables of their
// fields (batch/result_fields.h, tool/result_fields.h): spectcmp-batch's
// result lines, JSON Lines, results.jsonl and its merge, JUnit facts and
// page data; the members of CaseResult and Explanation, of the C API's
// spectcmp_result and spectcmp_explanation; the manual pages.
// (Python's Explanation is held to it by tests/python.)

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "explain_fixtures.h"
#include "support.h"
#include "batch/result_fields.h"
#include "tool/levels_fields.h"
#include "tool/result_fields.h"

namespace {

using batch_support::case_output;
using batch_support::CaseOutput;

// The paths here come from macros set by the build, so the tests run the programs of this build
// and not whatever a search path would find.
const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kPython = SPECTCMP_PYTHON3;
// May be empty. The JUnit part of the first test is then left out, and everything before it is
// still checked.
const std::string kXmllint = SPECTCMP_XMLLINT;
// The headers and manual pages are read as text from this directory while the tests run, so the
// member checks see the declarations as they are written, order included.
const std::string kSource = SPECTCMP_SOURCE_DIR;

// Splits on runs of whitespace. A column of a field table can hold several names or none: an empty
// column gives an empty vector, so loops over it add no row and expect nothing.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

// The members a struct declares in `header`, in order ("int64_t first_block;"
// and "double bin_hz[SPECTCMP_BINS];" give first_block and bin_hz).
std::vector<std::string> struct_members(const std::string& header, const std::string& opening)
{
    // Works on the text alone: cut out the body between `opening` and the closing brace, drop the
    // comments, then take the name in front of each semicolon. `opening` must match the header
    // character for character, spaces and brace included.
    const std::string text = read_file(header);
    const std::size_t start = text.find(opening);
    // A fatal ASSERT needs a function returning void, so the failure is recorded here and the
    // empty list is returned by hand. The caller's comparison then fails as well.
    EXPECT_NE(start, std::string::npos) << opening << " in " << header;
    if (start == std::string::npos) {
        return {};
    }
    // The struct ends at the first closing brace in column 0. Indented braces, such as those of a
    // nested initializer, do not end it.
    const std::size_t end = text.find("\n}", start);
    std::string body = text.substr(start + opening.size(), end - start - opening.size());
    // Comments go first because a semicolon in one would look like the end of a declaration: "//
    // in bins; from 0" would add a member called bins. The class [^] also matches newlines, so
    // block comments over several lines are removed whole, and the lazy *? stops at the first
    // closing mark.
    body = std::regex_replace(body, std::regex("/\\*[^]*?\\*/|//[^\n]*"), "");
    // A name counts only if nothing but array bounds and an initializer stands between it and the
    // semicolon. In "int drop = 3;" the search fails at int, since another word follows, and
    // matches at drop with "= 3" as its initializer. The leftmost match wins, so a name inside an
    // initializer is not taken. "int a, b;" would give b alone: each member needs a declaration of
    // its own.
    static const std::regex member("([A-Za-z_][A-Za-z0-9_]*)\\s*(\\[[^\\]]*\\]\\s*)*(\\{[^;]*\\}|=[^;]*)?;");
    std::vector<std::string> out;
    for (std::sregex_iterator i(body.begin(), body.end(), member), e; i != e; ++i) {
        out.push_back((*i)[1]);
    }
    return out;
}

// The pairs of the run below: two failing pairs (one with a cause, one
// without), an open error, a pair a check fails, one whose rates differ,
// one compared by its levels alone that fails, and one that passes both.
const std::vector<std::string> kPairs = {"lowpass", "half-amplitude-length", "missing", "strict-rate", "rate",
                                         "levels-lowpass", "levels-same"};

// Reads what the batch runner wrote of the pairs above. Given lines "TABLE\t
// OUTPUT\tNAME" (TABLE "result" or "explanation"), it prints "TABLE\tOUTPUT\t
// NAME" for each one the output has for some pair, "differs\t..." for each
// value the merge changed, and "line\tTABLE\tMEMBER" for each field whose
// form is in some pair's result line.
const char* const kCarried = R"py(
import json, re, sys
json_lines, results, page, merged_lines, merged_results, out, rows = sys.argv[1:8]
names = sys.argv[8:]

def by_name(objects):
    return {o['name']: o for o in objects}

def lines_of(path):
    return by_name(json.loads(line) for line in open(path, encoding='utf-8'))

def results_of(path):
    lines = [json.loads(line) for line in open(path, encoding='utf-8')][1:]
    return {names[o['position']]: o['result'] for o in lines}

def at(o, path):
    for name in path.split('.'):
        if not isinstance(o, dict) or name not in o:
            return KeyError
        o = o[name]
    return o

def page_of(path):
    text = open(path, encoding='utf-8').read()
    data = re.search(r'<script type="application/json" id="pair-data">(.*?)</script>', text, re.S).group(1)
    return by_name(json.loads(data))

pages = page_of(page)
outputs = {'results': (results_of(results), results_of(merged_results)),
           'lines': (lines_of(json_lines), lines_of(merged_lines)),
           'page': (pages, pages)}
scope = {('explanation', 'results'): 'explanation', ('explanation', 'lines'): 'explanation'}
result_lines = open(out, encoding='utf-8').read().split('\n')

def line_of(pair):
    return [l for l in result_lines if ('  %s  ' % pair) in l or l.endswith('  ' + pair)][0]

named = {}
members = {'result': set(), 'explanation': set()}
for row in open(rows, encoding='utf-8'):
    table, output, name = row.rstrip('\n').split('\t')
    if output == 'member':
        members[table].add(name)
    elif output != 'line':
        named.setdefault((table, output), set()).add(name)

# Every key an output writes is a name of its table's, or the pair's own
# (from the manifest, or the page's), or for results.jsonl a field's part
# (MEMBER_PART: calibration_error of calibration).
own = {('result', 'lines'): {'index', 'line', 'name', 'margin'},
       ('result', 'page'): {'position', 'rank', 'group', 'name', 'margin', 'a', 'b', 'detail'}}

def unnamed(table, output, o):
    names = named.get((table, output), set())
    if output == 'page':  # one object for both tables
        names = names | named.get(('explanation', 'page'), set())
    tops = {n.split('.')[0] for n in names} | own.get((table, output), set())
    for key, value in o.items():
        if key == 'explanation' and table == 'result':
            continue
        if key not in tops and not (output == 'results' and any(key.startswith(m + '_') for m in members[table])):
            yield key
        nested = {n.split('.', 1)[1] for n in names if n.startswith(key + '.')}
        if nested and isinstance(value, dict):
            for inner in value:
                if inner not in nested and key + '.' + inner not in names:
                    yield key + '.' + inner

for pair in names:
    for output, (written, _) in outputs.items():
        o = written[pair]
        for key in unnamed('result', output, o):
            print('unnamed\t%s\t%s\t%s' % (output, 'result', key))
        e = o.get('explanation') if output != 'page' else None
        if isinstance(e, dict):
            for key in unnamed('explanation', output, e):
                print('unnamed\t%s\t%s\t%s' % (output, 'explanation', key))

for row in open(rows, encoding='utf-8'):
    table, output, name = row.rstrip('\n').split('\t')
    if output == 'member':
        continue
    if output == 'line':
        member, key, form = name.split(' ', 2)
        for pair in names:
            o = outputs['results'][0][pair]
            value = at(o if table == 'result' else o['explanation'], key)
            if value in (KeyError, None, '', -1) or not isinstance(value, (int, str)):
                continue
            if form.replace('%', str(value)) in line_of(pair):
                print('line\t%s\t%s' % (table, member))
                break
        continue
    found = False
    for pair in names:
        value, merged = (at(o[pair], scope.get((table, output), '')) if (table, output) in scope
                         else o[pair] for o in outputs[output])
        value, merged = at(value, name), at(merged, name)
        found = found or value is not KeyError
        if value != merged:
            print('differs\t%s\t%s\t%s' % (output, name, pair))
    if found:
        print('%s\t%s\t%s' % (table, output, name))
)py";

// A field table as a pair of pointers, so that one loop can walk tables of different lengths.
struct Table {
    const char* name;
    const ResultField* begin;
    const ResultField* end;
};

// The order matters: the tests below index this array together with arrays of their own, with 0
// for the result and 1 for the explanation. The names are also the keys the Python script uses for
// its tables.
const Table kTables[] = {{"result", std::begin(kCaseResultFields), std::end(kCaseResultFields)},
                         {"explanation", std::begin(kExplanationFields), std::end(kExplanationFields)}};

// GoogleTest builds a new fixture object for each test, so each gets its own directory.
class ResultFields : public testing::Test {
protected:
    TempDir dir_;
};

// Runs the batch once over the pairs of kPairs, merges its report, and has the Python script say
// which names each output holds. What the tables promise must be among them. The opposite
// direction, a key written that no table names, comes back from the script as an "unnamed" line.
// JUnit is compared last, through xmllint.
TEST_F(ResultFields, EveryOutputCarriesEachFieldTheTableGivesIt)
{
    // The rows must come in the order of kPairs and carry its names: results.jsonl identifies a
    // pair by position, which the script turns into a name by indexing that list. A new pair goes
    // into both at the same place.
    std::string manifest;
    // Declared outside the loop because its last value is used again: the missing, strict-rate and
    // rate rows take the file A of the second fixture.
    std::string a;
    for (const ExplainFixture& f : {lowpass_fixture(), half_amplitude_fixture(true)}) {
        std::string b;
        write_fixture(dir_, f, &a, &b);
        manifest += std::to_string(f.margin) + "\t" + a + "\t" + b + "\t" + f.name + "\n";
    }
    // 2,048 equal values, mono. Only the header's 48,000 Hz matters for the two pairs that use
    // this file.
    const std::string other_rate = dir_.path("48k.wav");
    write_sound(other_rate, Samples(32 * 64, 100), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
    // Nothing in this test writes missing.wav, which gives the pair with an open error.
    manifest += "0\t" + a + "\t" + dir_.path("missing.wav") + "\tmissing\n";
    manifest += "0\t" + a + "\t" + other_rate + "\tstrict-rate\tpass\tstrict\n";
    manifest += "0\t" + a + "\t" + other_rate + "\trate\n";
    // Written by write_fixture in the loop above, so this name depends on the lowpass fixture
    // keeping its name.
    const std::string lowpass_a = dir_.path("lowpass-a.wav");
    // A dash in place of the margin leaves the comparison to the levels alone.
    manifest += "-\t" + lowpass_a + "\t" + dir_.path("lowpass-b.wav") + "\tlevels-lowpass\tpass\tlevels=3\n";
    // A file against itself, so neither the margin of 0 nor the level check can be exceeded, and
    // the table's fields are also seen on a passing pair.
    manifest += "0\t" + lowpass_a + "\t" + lowpass_a + "\tlevels-same\tpass\tlevels=3\n";
    const std::string suite = dir_.path("suite.tsv");
    write_bytes(suite, manifest);
    const std::string report = dir_.path("report");
    const RunResult r = run(kBatch, {"--json", dir_.path("lines.jsonl"), "--junit", dir_.path("junit.xml"), "--report",
                                     report, suite});
    // Status 1 is the expected one, since most of the pairs are made to fail. The assertion is
    // fatal because all that follows reads the files of this run.
    ASSERT_EQ(r.status, 1) << r.err;
    // The result lines go to standard output, and the script takes them from a file like the other
    // outputs.
    write_bytes(dir_.path("out.txt"), r.out);
    // The merge reads results.jsonl back and writes every report again.
    const std::string merged = dir_.path("merged");
    const RunResult m = run(kBatch, {"--merge", "--manifest", suite, "--json", dir_.path("merged.jsonl"), "--report",
                                     merged, report});
    ASSERT_EQ(m.status, 1) << m.err;

    // `rows` is the script's input and `expected` holds the lines it must print in return. Both
    // are built in one pass over the tables, so a field added to a table is checked without a
    // change here.
    std::string rows;
    std::set<std::string> expected;
    for (const Table& table : kTables) {
        for (const ResultField* field = table.begin; field != table.end; ++field) {
            // The first element spells out its type, which the two bare braces after it then take.
            // The three output names must be the keys of `outputs` in the script.
            for (const auto& [output, names] : {std::pair<std::string, std::string>{"results", field->results},
                                                {"lines", field->lines}, {"page", field->page}}) {
                for (const std::string& name : words(names)) {
                    rows += std::string(table.name) + "\t" + output + "\t" + name + "\n";
                    expected.insert(std::string(table.name) + "\t" + output + "\t" + name);
                }
            }
            // Member rows ask for no answer, so nothing is added to `expected`. The script needs
            // them to accept keys of results.jsonl that are a member's name followed by an
            // underscore and a part.
            rows += std::string(table.name) + "\tmember\t" + field->member + "\n";
            if (*field->line != '\0') {
                // Three parts divided by spaces: the member, the key its value has in
                // results.jsonl, and the form. The form comes last because it may hold spaces
                // itself: the script splits at the first two only. It then puts the value in place
                // of % and looks for the text in the pair's result line. A field with a form needs
                // a name in its results column, or at(0) throws and the test fails.
                rows += std::string(table.name) + "\tline\t" + field->member + " " + words(field->results).at(0) + " " +
                        field->line + "\n";
                // Here "line" comes before the table's name, unlike the entries above, because
                // that is how the script prints it.
                expected.insert(std::string("line\t") + table.name + "\t" + field->member);
            }
        }
    }
    write_bytes(dir_.path("rows.tsv"), rows);
    std::vector<std::string> args = {"-c",
                                     kCarried,
                                     dir_.path("lines.jsonl"),
                                     report + "/results.jsonl",
                                     report + "/index.html",
                                     dir_.path("merged.jsonl"),
                                     merged + "/results.jsonl",
                                     dir_.path("out.txt"),
                                     dir_.path("rows.tsv")};
    // With -c, sys.argv[0] is "-c" itself, so the seven paths are arguments 1 to 7 and the names
    // start at 8. A path added above moves both slices in the script.
    args.insert(args.end(), kPairs.begin(), kPairs.end());
    const RunResult carried = run(kPython, args);
    // An exception in the script, such as for a pair absent from an output, ends it with a nonzero
    // status, and its traceback is shown here.
    ASSERT_EQ(carried.status, 0) << carried.err;
    std::set<std::string> found;
    for (const std::string& line : batch_support::lines_of(carried.out)) {
        // rfind with position 0 can match only at the start of the line, so it returns 0 exactly
        // when the line has this prefix.
        EXPECT_NE(line.rfind("differs\t", 0), 0u) << line << ": the merge does not give back what the run wrote";
        EXPECT_NE(line.rfind("unnamed\t", 0), 0u) << line << ": written, and in no row of the table";
        found.insert(line);
    }
    // One pair that carries a name is enough. No single pair has to show them all: an open error,
    // for instance, comes from the missing pair.
    for (const std::string& name : expected) {
        EXPECT_EQ(found.count(name), 1u) << name << " is not written";
    }

    if (kXmllint.empty()) {
        return;
    }
    // JUnit's facts: the result's, then from its severity on the explanation's.
    std::set<std::string> written[2];
    for (const std::string& name : kPairs) {
        const CaseOutput junit = case_output(kXmllint, dir_.path("junit.xml"), "//testcase[@name='" + name + "']");
        // A pair without a severity gives end() here: all its facts then count as the result's and
        // the explanation's range is empty.
        const auto severity = std::find(junit.fact_names.begin(), junit.fact_names.end(), "severity");
        written[0].insert(junit.fact_names.begin(), severity);
        written[1].insert(severity, junit.fact_names.end());
    }
    for (int t = 0; t < 2; ++t) {
        std::set<std::string> facts;
        for (const ResultField* field = kTables[t].begin; field != kTables[t].end; ++field) {
            for (const std::string& name : words(field->junit)) {
                facts.insert(name);
            }
        }
        // Sets are compared whole, so this catches both a fact of the table that no pair writes
        // and a written fact the table lacks.
        EXPECT_EQ(written[t], facts) << "JUnit's facts of the " << kTables[t].name << " are not the table's";
    }
}

// Each table's members are its struct's, in order; the C struct's members
// are those its c column names (and the call's own margin for a result).
TEST(ResultFieldsTable, TheStructsHaveTheTablesMembers)
{
    struct Structs {
        const char* header;
        const char* opening;
        const char* c_opening;
        // Members of the C struct that no row's c column names. They are added to the expected
        // set, or the comparison below would report them as extra.
        std::set<std::string> c_own;
    };
    // In the order of kTables, as both are indexed by t.
    const Structs structs[2] = {
        {"/batch/case_result.h", "struct CaseResult {", "typedef struct spectcmp_result {", {"margin", "levels"}},
        {"/tool/explain.h", "struct Explanation {", "typedef struct spectcmp_explanation {", {}}};
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(kTables[t].name);
        std::vector<std::string> members;
        // A set, because a c column may name several members or none and the order in the C struct
        // is not compared. The C++ members stay in a vector, where order counts.
        std::set<std::string> c_members = structs[t].c_own;
        for (const ResultField* field = kTables[t].begin; field != kTables[t].end; ++field) {
            members.push_back(field->member);
            for (const std::string& name : words(field->c)) {
                c_members.insert(name);
            }
        }
        const std::vector<std::string> declared = struct_members(kSource + structs[t].header, structs[t].opening);
        EXPECT_EQ(declared, members) << structs[t].opening << " and its table name other members";
        // Points at the first difference only. With b declared between a and c but absent from the
        // table, member 1 is reported as b against c. Everything after it is shifted by one, so
        // going on would only add noise. The shorter list is filled up with "(none)".
        for (std::size_t i = 0; i < std::max(declared.size(), members.size()); ++i) {
            const std::string d = i < declared.size() ? declared[i] : "(none)";
            const std::string m = i < members.size() ? members[i] : "(none)";
            EXPECT_EQ(d, m) << "member " << i;
            if (d != m) {
                break;
            }
        }
        const std::vector<std::string> header = struct_members(kSource + "/include/spectcmp.h", structs[t].c_opening);
        EXPECT_EQ(std::set<std::string>(header.begin(), header.end()), c_members)
            << structs[t].c_opening << "'s members are not the table's";
    }
}

// The C API's level facts are its table's, each named in spectcmp-api(3).
TEST(ResultFieldsTable, TheLevelFactsAreTheirTables)
{
    std::set<std::string> c_members;
    const std::string api = read_file(kSource + "/man/spectcmp-api.3");
    for (const ResultField& field : kLevelsFields) {
        // Compares whole lists, so the c column must hold exactly one name, equal to the member's.
        EXPECT_EQ(words(field.c), std::vector<std::string>{field.member}) << "a level fact is its C member";
        c_members.insert(field.member);
        EXPECT_NE(api.find(field.member), std::string::npos) << field.member << " in spectcmp-api(3)";
    }
    const std::vector<std::string> header =
        struct_members(kSource + "/include/spectcmp.h", "typedef struct spectcmp_levels_result {");
    EXPECT_EQ(std::set<std::string>(header.begin(), header.end()), c_members);
}

// JUnit facts and JSON Lines keys must appear in spectcmp-batch(1), the C members in
// spectcmp-api(3). The results, page and line columns are not looked up here.
TEST(ResultFieldsTable, TheManualPagesNameEachField)
{
    const std::string batch = read_file(kSource + "/man/spectcmp-batch.1");
    const std::string api = read_file(kSource + "/man/spectcmp-api.3");
    for (const Table& table : kTables) {
        for (const ResultField* field = table.begin; field != table.end; ++field) {
            SCOPED_TRACE(field->member);
            for (const std::string& name : words(field->junit)) {
                EXPECT_NE(batch.find(name), std::string::npos) << name << " in spectcmp-batch(1)";
            }
            for (const std::string& path : words(field->lines)) {
                std::string rest = path;
                // Looks up each part of a dotted path by itself: "a.b" checks a, then b. After the
                // last part `dot` is npos, and npos + 1 wraps to 0, so substr would return the
                // same text again and the loop would not end. That is why the step sets `rest` to
                // empty in that case. `dot` has no value at first, but the body sets it before the
                // step reads it.
                for (std::size_t dot; !rest.empty(); rest = dot == std::string::npos ? "" : rest.substr(dot + 1)) {
                    dot = rest.find('.');
                    const std::string name = rest.substr(0, dot);
                    EXPECT_NE(batch.find(name), std::string::npos) << name << " in spectcmp-batch(1)";
                }
            }
            for (const std::string& name : words(field->c)) {
                EXPECT_NE(api.find(name), std::string::npos) << name << " in spectcmp-api(3)";
            }
        }
    }
}

}  // namespace
