// The manual pages and the usage texts describe the same exit statuses.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support.h"

namespace {

std::string section(const std::string& text, const std::string& start, const std::string& end)
{
    const std::size_t from = text.find(start);
    if (from == std::string::npos) {
        return "";
    }
    const std::size_t to = text.find(end, from + start.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::set<int> numbers(const std::string& text, const std::regex& pattern)
{
    std::set<int> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        found.insert(std::stoi((*it)[1]));
    }
    return found;
}

TEST(Manual, ListsTheExitStatusesTheUsageTextLists)
{
    const struct {
        const char* binary;
        const char* manual;
        std::set<int> statuses;
    } programs[] = {
        {SPECTCMP_BINARY, SPECTCMP_MANUAL_DIR "/spectcmp.1", {0, 1, 2}},
        {SPECTCMP_PLOT_BINARY, SPECTCMP_MANUAL_DIR "/spectcmp-plot.1", {0, 1, 2}},
        // 128 + SIGINT, 128 + SIGTERM, 128 + SIGHUP: a run stopped by a signal
        {SPECTCMP_BATCH_BINARY, SPECTCMP_MANUAL_DIR "/spectcmp-batch.1", {0, 1, 2, 129, 130, 143}},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.manual);
        std::ifstream file(program.manual);
        std::ostringstream page;
        page << file.rdbuf();
        const std::string usage = run(program.binary, {"--help"}).out;

        const std::set<int> in_usage =
            numbers(section(usage, "Exit status:", "\n\n"), std::regex("\\n  ([0-9]+)  "));
        const std::set<int> in_manual = numbers(section(page.str(), ".SH EXIT STATUS", "\n.SH "),
                                                std::regex("\\.TP\\n\\.B ([0-9]+)\\n"));
        EXPECT_EQ(in_usage, program.statuses);
        EXPECT_EQ(in_manual, in_usage);
    }
}

}  // namespace
