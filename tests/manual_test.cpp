// The manual pages and the usage texts describe the same exit statuses and
// the same options, each option with a paragraph of its own, and a page
// says no less of the environment than it lists.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// The result begins with `start` itself and stops just before `end`, which is searched for only
// past `start`. Without an `end` it runs to the end of the text; without a `start` it is empty.
std::string section(const std::string& text, const std::string& start, const std::string& end)
{
    const std::size_t from = text.find(start);
    if (from == std::string::npos) {
        return "";
    }
    const std::size_t to = text.find(end, from + start.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Capture group 1 of `pattern` must be decimal digits for `std::stoi`. The set drops order and
// repeats, so only which numbers occur matters.
std::set<int> numbers(const std::string& text, const std::regex& pattern)
{
    std::set<int> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        found.insert(std::stoi((*it)[1]));
    }
    return found;
}

std::string read_page(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream page;
    page << file.rdbuf();
    return page.str();
}

// The text of roff source with the font escapes taken out and \- as -.
std::string plain(const std::string& roff)
{
    std::string out;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] == '\\' && i + 1 < roff.size()) {
            if (roff[i + 1] == '-') {
                out += '-';
                ++i;
                continue;
            }
            if (roff[i + 1] == 'f' && i + 2 < roff.size()) {
                i += 2;
                continue;
            }
        }
        out += roff[i];
    }
    return out;
}

// The options named in `text`: words of letters, digits and '-' that
// begin with "-" and a letter, or with "--" (and "--" alone).
std::set<std::string> options_in(const std::string& text)
{
    std::set<std::string> found;
    std::string word;
    const auto take = [&] {
        const bool dashed = word.size() >= 2 && word[0] == '-' &&
                            (std::isalpha(static_cast<unsigned char>(word[1])) != 0 ||
                             (word[1] == '-' && (word.size() == 2 || std::isalpha(static_cast<unsigned char>(word[2])) != 0)));
        if (dashed) {
            found.insert(word);
        }
        word.clear();
    };
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-') {
            word += c;
        } else {
            take();
        }
    }
    take();
    return found;
}

// The tags of the .TP paragraphs of a page's OPTIONS section, as text.
std::vector<std::string> option_tags(const std::string& page)
{
    const std::string options = section(page, "\n.SH OPTIONS\n", "\n.SH ");
    std::vector<std::string> tags;
    for (std::size_t at = options.find("\n.TP\n"); at != std::string::npos; at = options.find("\n.TP\n", at + 1)) {
        const std::size_t from = at + 5;
        tags.push_back(plain(options.substr(from, options.find('\n', from) - from)));
    }
    return tags;
}

const struct {
    const char* binary;
    const char* manual;
} kPrograms[] = {
    {SPECTCMP_BINARY, SPECTCMP_MANUAL_DIR "/spectcmp.1"},
    {SPECTCMP_PLOT_BINARY, SPECTCMP_MANUAL_DIR "/spectcmp-plot.1"},
    {SPECTCMP_BATCH_BINARY, SPECTCMP_MANUAL_DIR "/spectcmp-batch.1"},
};

// Every option of the synopsis, of the usage text's synopsis and of its
// list has a paragraph of its own in OPTIONS (its tag names it), and every
// option a tag names is in the usage text: an option described only in
// another option's paragraph is found by no reader.
TEST(Manual, EveryOptionHasAParagraphOfItsOwn)
{
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.manual);
        const std::string page = read_page(program.manual);
        const std::string usage = run(program.binary, {"--help"}).out;
        std::set<std::string> named = options_in(plain(section(page, "\n.SH SYNOPSIS\n", "\n.SH ")));
        for (const std::string& option : options_in(usage.substr(0, usage.find("\n\n")))) {
            named.insert(option);
        }
        std::istringstream lines(usage);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("  -", 0) == 0) {
                for (const std::string& option : options_in(line.substr(0, line.find("  ", 2)))) {
                    named.insert(option);
                }
            }
        }
        ASSERT_FALSE(named.empty());
        std::set<std::string> tagged;
        for (const std::string& tag : option_tags(page)) {
            for (const std::string& option : options_in(tag)) {
                tagged.insert(option);
                EXPECT_NE(usage.find(option), std::string::npos) << option << " is not in the usage text";
            }
        }
        for (const std::string& option : named) {
            EXPECT_EQ(tagged.count(option), 1u) << option << " has no paragraph of its own in OPTIONS";
        }
    }
}

// A page that lists environment variables does not say that the program
// reads none.
TEST(Manual, SaysNoLessOfTheEnvironmentThanItLists)
{
    for (const char* manual : {SPECTCMP_MANUAL_DIR "/spectcmp.1", SPECTCMP_MANUAL_DIR "/spectcmp-plot.1",
                               SPECTCMP_MANUAL_DIR "/spectcmp-batch.1"}) {
        SCOPED_TRACE(manual);
        const std::string page = read_page(manual);
        const std::string environment = section(page, "\n.SH ENVIRONMENT\n", "\n.SH ");
        if (environment.find("\n.TP\n") == std::string::npos) {
            continue;
        }
        std::string text = plain(page);
        for (char& c : text) {
            c = c == '\n' ? ' ' : c;
        }
        const std::string none = "no environment variable";
        const std::string but = none + " but";
        for (std::size_t at = text.find(none); at != std::string::npos; at = text.find(none, at + 1)) {
            EXPECT_EQ(text.compare(at, but.size(), but), 0) << text.substr(at, 60);
        }
    }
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
