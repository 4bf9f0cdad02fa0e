#ifndef SPECTCMP_TESTS_BATCH_SUPPORT_H
#define SPECTCMP_TESTS_BATCH_SUPPORT_H

// Reading what spectcmp-batch writes, for the tests of known-bad copies,
// checks, calibration and updated references: its lines, its JSON Lines
// (through Python's json module) and its JUnit file (through xmllint).

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace batch_support {

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs of spaces collapsed to one: a line read without its padding.
inline std::string squeezed(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) {
            out.push_back(c);
        }
    }
    return out;
}

// The line of standard output for the pair `name` (its second field),
// squeezed, or "".
inline std::string pair_line_of(const std::string& out, const std::string& name)
{
    for (const std::string& line : lines_of(out)) {
        const std::string s = squeezed(line);
        const std::size_t space = s.find(' ');
        if (space != std::string::npos && s.compare(space + 1, name.size() + 1, name + " ") == 0) {
            return s;
        }
        if (space != std::string::npos && s.substr(space + 1) == name) {
            return s;
        }
    }
    return "";
}

inline std::string last_line_of(const std::string& out)
{
    const std::vector<std::string> lines = lines_of(out);
    return lines.empty() ? "" : lines.back();
}

// One JSON object per line, each as key ("file_a.rate" for nested keys) to
// the value as JSON; any line that is not a JSON object fails the test.
using JsonObject = std::map<std::string, std::string>;

inline std::vector<JsonObject> json_objects(const std::string& python, const std::string& path)
{
    const std::string script =
        "import json, sys\n"
        "for i, line in enumerate(open(sys.argv[1], encoding='utf-8')):\n"
        "    o = json.loads(line)\n"
        "    assert isinstance(o, dict), 'line %d is not an object' % i\n"
        "    for k, v in o.items():\n"
        "        for kk, vv in (v.items() if isinstance(v, dict) else [(None, v)]):\n"
        "            key = k if kk is None else k + '.' + kk\n"
        "            print('%d\\t%s\\t%s' % (i, key, json.dumps(vv, ensure_ascii=False, separators=(',', ':'))))\n";
    const RunResult r = run(python, {"-c", script, path});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<JsonObject> objects;
    for (const std::string& line : lines_of(r.out)) {
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        const std::size_t index = std::stoul(line.substr(0, tab1));
        if (objects.size() <= index) {
            objects.resize(index + 1);
        }
        objects[index][line.substr(tab1 + 1, tab2 - tab1 - 1)] = line.substr(tab2 + 1);
    }
    return objects;
}

// xmllint's answer to an XPath expression on `path`, without its line break.
inline std::string xpath_of(const std::string& xmllint, const std::string& path, const std::string& expression)
{
    std::string out = run(xmllint, {"--xpath", expression, path}).out;
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// A JUnit testcase's system-out split in its parts: the pair's facts
// ("name: value" lines) and, each after a blank line, the explanation, the
// level comparison's lines and the log's last lines.
struct CaseOutput {
    std::map<std::string, std::string> facts;
    std::vector<std::string> fact_names;  // in their order
    std::string explanation;  // the explanation's lines ("explain: ..."), or ""
    std::string levels;       // the level comparison's lines ("levels: ..."), or ""
    std::string log;
};

inline CaseOutput case_output(const std::string& xmllint, const std::string& junit, const std::string& testcase)
{
    const std::string text = run(xmllint, {"--xpath", "string(" + testcase + "/system-out)", junit}).out;
    CaseOutput out;
    const std::size_t blank = text.find("\n\n");
    const std::string facts = text.substr(0, blank == std::string::npos ? text.size() : blank + 1);
    if (blank != std::string::npos) {
        out.log = text.substr(blank + 2);
        // The parts before the log's lines: the explanation, the level
        // comparison's lines.
        for (const auto& part : {std::make_pair("explain: ", &out.explanation), std::make_pair("levels: ", &out.levels)}) {
            if (out.log.rfind(part.first, 0) == 0) {
                const std::size_t end = out.log.find("\n\n");
                *part.second = out.log.substr(0, end == std::string::npos ? out.log.size() : end + 1);
                out.log = end == std::string::npos ? std::string() : out.log.substr(end + 2);
            }
        }
        if (!out.log.empty() && out.log.back() == '\n' && out.log.size() >= 2 && out.log[out.log.size() - 2] == '\n') {
            out.log.pop_back();  // xmllint ends its answer with a line break
        }
    }
    std::size_t at = 0;
    while (at < facts.size()) {
        const std::size_t end = facts.find('\n', at);
        const std::string line = facts.substr(at, end - at);
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            out.facts[line.substr(0, colon)] = line.substr(colon + 2);
            out.fact_names.push_back(line.substr(0, colon));
        }
        at = end == std::string::npos ? facts.size() : end + 1;
    }
    return out;
}

}  // namespace batch_support

#endif
