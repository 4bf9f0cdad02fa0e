// Every output of an explanation against the one table of its fields
// (tool/result_fields.h): spectcmp-batch's JSON Lines, results.jsonl and its
// merge, JUnit facts and page data on a failing pair; the members of
// Explanation and of the C API's spectcmp_explanation; the manual pages.
// (Python's Explanation is held to it by tests/python.)

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "explain_fixtures.h"
#include "support.h"
#include "tool/result_fields.h"

namespace {

using batch_support::case_output;
using batch_support::CaseOutput;

const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kPython = SPECTCMP_PYTHON3;
const std::string kXmllint = SPECTCMP_XMLLINT;
const std::string kSource = SPECTCMP_SOURCE_DIR;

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
    const std::string text = read_file(header);
    const std::size_t start = text.find(opening);
    EXPECT_NE(start, std::string::npos) << opening << " in " << header;
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = text.find("\n}", start);
    std::string body = text.substr(start + opening.size(), end - start - opening.size());
    body = std::regex_replace(body, std::regex("/\\*[^]*?\\*/|//[^\n]*"), "");
    static const std::regex member("([A-Za-z_][A-Za-z0-9_]*)\\s*(\\[[^\\]]*\\]\\s*)*(\\{[^;]*\\}|=[^;]*)?;");
    std::vector<std::string> out;
    for (std::sregex_iterator i(body.begin(), body.end(), member), e; i != e; ++i) {
        out.push_back((*i)[1]);
    }
    return out;
}

// Reads what the batch runner wrote of its two failing pairs (one with a
// cause, one without), as lines "OUTPUT\tNAME" for each name of the table
// the output has for either, and "differs\tOUTPUT\tNAME\tPAIR" for each
// value the merge changed.
const char* const kCarried = R"py(
import json, re, sys
json_lines, results, page, merged_lines, merged_results, rows = sys.argv[1:7]
names = ['lowpass', 'half-amplitude-length']

def pairs(path):
    return {o['name']: o['explanation'] for o in map(json.loads, open(path, encoding='utf-8'))}

def result(path):
    lines = [json.loads(line) for line in open(path, encoding='utf-8')][1:]
    return {names[i]: o['result']['explanation'] for i, o in enumerate(lines)}

def at(o, path):
    for name in path.split('.'):
        if not isinstance(o, dict) or name not in o:
            return KeyError
        o = o[name]
    return o

text = open(page, encoding='utf-8').read()
data = re.search(r'<script type="application/json" id="pair-data">(.*?)</script>', text, re.S).group(1)
rows_of_page = {r['name']: r for r in json.loads(data)}
outputs = {'results': (result(results), result(merged_results)),
           'lines': (pairs(json_lines), pairs(merged_lines)),
           'page': (rows_of_page, rows_of_page)}
for line in open(rows, encoding='utf-8'):
    output, name = line.rstrip('\n').split('\t')
    found = False
    for pair in names:
        value, merged = (at(o[pair], name) for o in outputs[output])
        found = found or value is not KeyError
        if value != merged:
            print('differs\t%s\t%s\t%s' % (output, name, pair))
    if found:
        print('%s\t%s' % (output, name))
)py";

class ResultFields : public testing::Test {
protected:
    TempDir dir_;
};

TEST_F(ResultFields, EveryOutputCarriesEachFieldTheTableGivesIt)
{
    std::string manifest;
    for (const ExplainFixture& f : {lowpass_fixture(), half_amplitude_fixture(true)}) {
        std::string a;
        std::string b;
        write_fixture(dir_, f, &a, &b);
        manifest += std::to_string(f.margin) + "\t" + a + "\t" + b + "\t" + f.name + "\n";
    }
    const std::string suite = dir_.path("suite.tsv");
    write_bytes(suite, manifest);
    const std::string report = dir_.path("report");
    const RunResult r = run(kBatch, {"--json", dir_.path("lines.jsonl"), "--junit", dir_.path("junit.xml"), "--report",
                                     report, suite});
    ASSERT_EQ(r.status, 1) << r.err;
    // The merge reads results.jsonl back and writes every report again.
    const std::string merged = dir_.path("merged");
    const RunResult m = run(kBatch, {"--merge", "--manifest", suite, "--json", dir_.path("merged.jsonl"), "--report",
                                     merged, report});
    ASSERT_EQ(m.status, 1) << m.err;

    std::string rows;
    std::set<std::string> expected;
    for (const ResultField& field : kExplanationFields) {
        for (const auto& [output, name] : {std::pair<std::string, std::string>{"results", field.results},
                                           {"lines", field.lines}, {"page", field.page}}) {
            if (!name.empty()) {
                rows += output + "\t" + name + "\n";
                expected.insert(output + "\t" + name);
            }
        }
    }
    write_bytes(dir_.path("rows.tsv"), rows);
    const RunResult carried = run(kPython, {"-c", kCarried, dir_.path("lines.jsonl"), report + "/results.jsonl",
                                            report + "/index.html", dir_.path("merged.jsonl"),
                                            merged + "/results.jsonl", dir_.path("rows.tsv")});
    ASSERT_EQ(carried.status, 0) << carried.err;
    std::set<std::string> found;
    for (const std::string& line : batch_support::lines_of(carried.out)) {
        EXPECT_NE(line.rfind("differs\t", 0), 0u) << line << ": the merge does not give back what the run wrote";
        found.insert(line);
    }
    for (const std::string& name : expected) {
        EXPECT_EQ(found.count(name), 1u) << name << " is not written";
    }

    if (kXmllint.empty()) {
        return;
    }
    std::set<std::string> written;
    for (const std::string name : {"lowpass", "half-amplitude-length"}) {
        const CaseOutput junit = case_output(kXmllint, dir_.path("junit.xml"), "//testcase[@name='" + name + "']");
        // The explanation's facts follow the pair's own, from its severity on.
        const auto severity = std::find(junit.fact_names.begin(), junit.fact_names.end(), "severity");
        ASSERT_NE(severity, junit.fact_names.end()) << name;
        written.insert(severity, junit.fact_names.end());
    }
    std::set<std::string> facts;
    for (const ResultField& field : kExplanationFields) {
        if (*field.junit != '\0') {
            facts.insert(field.junit);
        }
    }
    EXPECT_EQ(written, facts) << "JUnit's facts of an explanation are not the table's";
}

TEST(ResultFieldsTable, TheStructsHaveTheTablesMembers)
{
    std::vector<std::string> members;
    for (const ResultField& field : kExplanationFields) {
        members.push_back(field.member);
    }
    EXPECT_EQ(struct_members(kSource + "/tool/explain.h", "struct Explanation {"), members)
        << "tool/explain.h's Explanation and tool/result_fields.h name other members";

    std::vector<std::string> c_members;
    for (const ResultField& field : kExplanationFields) {
        for (const std::string& name : words(field.c)) {
            if (std::find(c_members.begin(), c_members.end(), name) == c_members.end()) {
                c_members.push_back(name);
            }
        }
    }
    const std::vector<std::string> header =
        struct_members(kSource + "/include/spectcmp.h", "typedef struct spectcmp_explanation {");
    EXPECT_EQ(std::set<std::string>(header.begin(), header.end()), std::set<std::string>(c_members.begin(), c_members.end()))
        << "spectcmp_explanation's members are not the table's";
}

TEST(ResultFieldsTable, TheManualPagesNameEachField)
{
    const std::string batch = read_file(kSource + "/man/spectcmp-batch.1");
    const std::string api = read_file(kSource + "/man/spectcmp-api.3");
    for (const ResultField& field : kExplanationFields) {
        SCOPED_TRACE(field.member);
        if (*field.junit != '\0') {
            EXPECT_NE(batch.find(field.junit), std::string::npos) << field.junit << " in spectcmp-batch(1)";
        }
        std::string path = field.lines;
        for (std::size_t dot; !path.empty(); path = dot == std::string::npos ? "" : path.substr(dot + 1)) {
            dot = path.find('.');
            const std::string name = path.substr(0, dot);
            EXPECT_NE(batch.find(name), std::string::npos) << name << " in spectcmp-batch(1)";
        }
        for (const std::string& name : words(field.c)) {
            EXPECT_NE(api.find(name), std::string::npos) << name << " in spectcmp-api(3)";
        }
    }
}

}  // namespace
