// spectcmp-plot on logs of the real spectcmp: the image is well-formed XML,
// renders to PNG, and has the right panels, titles and marked blocks; bad
// logs get a message and a status, never a crash.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kPlot = SPECTCMP_PLOT_BINARY;
const std::string kXmllint = SPECTCMP_XMLLINT;
const std::string kRsvg = SPECTCMP_RSVG_CONVERT;

struct Panel {
    int drop;
    std::string outcome;
    std::string title;
    std::string exceeded;  // the marked block, or empty
    std::string exceeded_x;  // where it is drawn
};

std::vector<Panel> panels(const std::string& svg)
{
    static const std::regex panel(
        "<g class=\"attempt\" data-drop=\"([0-9]+)\" data-outcome=\"([a-z]+)\" data-scores=\"[0-9]+\"[^>]*>\\n"
        "<text class=\"title\"[^>]*>([^<]*)</text>");
    static const std::regex marker("<line class=\"exceeded\" data-block=\"([0-9]+)\" x1=\"([0-9.]+)\"");
    std::vector<Panel> found;
    std::vector<std::size_t> starts;
    for (std::sregex_iterator it(svg.begin(), svg.end(), panel), end; it != end; ++it) {
        found.push_back({std::stoi((*it)[1]), (*it)[2], (*it)[3], "", ""});
        starts.push_back(static_cast<std::size_t>(it->position()));
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::size_t stop = i + 1 < starts.size() ? starts[i + 1] : svg.size();
        const std::string body = svg.substr(starts[i], stop - starts[i]);
        std::smatch m;
        if (std::regex_search(body, m, marker)) {
            found[i].exceeded = m[1];
            found[i].exceeded_x = m[2];
        }
    }
    return found;
}

class Plot : public ::testing::Test {
protected:
    // Runs spectcmp, then spectcmp-plot on its log; checks the image with
    // xmllint and rsvg-convert and returns it.
    std::string plot_run(const std::string& margin, const std::string& a, const std::string& b)
    {
        const std::string log = dir_.path("run.log");
        write_bytes(log, run(kSpectcmp, {margin, a, b}).out);
        const RunResult plotted = run(kPlot, {log});
        EXPECT_EQ(plotted.status, 0) << plotted.err;
        EXPECT_EQ(plotted.err, "");
        check_image(plotted.out);
        return plotted.out;
    }

    void check_image(const std::string& svg)
    {
        const std::string path = dir_.path("run.svg");
        write_bytes(path, svg);
        if (kXmllint.empty() || kRsvg.empty()) {
            ADD_FAILURE() << "xmllint or rsvg-convert is missing (Debian: libxml2-utils, librsvg2-bin)";
            return;
        }
        const RunResult lint = run(kXmllint, {"--noout", path});
        EXPECT_EQ(lint.status, 0) << lint.err;
        const RunResult render = run(kRsvg, {"-o", dir_.path("run.png"), path});
        EXPECT_EQ(render.status, 0) << render.err;
    }

    std::string file(const std::string& name, const Samples& values)
    {
        const std::string path = dir_.path(name);
        write_sound(path, values);
        return path;
    }

    TempDir dir_;
};

TEST_F(Plot, PassAtDropZero)
{
    const std::string a = file("a.wav", impulse_train(40));
    const std::string svg = plot_run("0", a, a);
    const std::vector<Panel> p = panels(svg);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].outcome, "passed");
    EXPECT_EQ(p[0].title, "drop 0: passed, max_diff 0 within margin 0");
    EXPECT_EQ(p[0].exceeded, "");
    EXPECT_NE(svg.find(">spectcmp: passed on drop 0</text>"), std::string::npos);
}

TEST_F(Plot, PassAtALaterDropAfterMarkedFailures)
{
    const Samples train = impulse_train(40);
    const std::string a = file("a.wav", train);
    const std::string b = file("b.wav", concat(Samples(3, 1000), train));
    const std::string svg = plot_run("1", a, b);
    const std::vector<Panel> p = panels(svg);
    ASSERT_EQ(p.size(), 4u);
    for (int drop = 0; drop < 3; ++drop) {
        SCOPED_TRACE(drop);
        EXPECT_EQ(p[drop].drop, drop);
        EXPECT_EQ(p[drop].outcome, "failed");
        EXPECT_EQ(p[drop].exceeded, "32");
    }
    EXPECT_EQ(p[0].title, "drop 0: failed, max_diff 2 above margin 1 at block 32");
    EXPECT_EQ(p[3].outcome, "passed");
    EXPECT_NE(svg.find(">spectcmp: passed on drop 3</text>"), std::string::npos);
}

TEST_F(Plot, FailAtEveryDropMarksTheBlock)
{
    Samples a_values = silence(41 * kBlock);
    a_values[40 * kBlock] = 6400;
    a_values[40 * kBlock + 2] = 3840;
    const std::string svg = plot_run("25", file("a.wav", a_values), file("b.wav", silence(42 * kBlock)));
    const std::vector<Panel> p = panels(svg);
    ASSERT_EQ(p.size(), 10u);
    for (const Panel& panel : p) {
        EXPECT_EQ(panel.title, "drop " + std::to_string(panel.drop) +
                                   ": failed, max_diff 26 above margin 25 at block 40");
        EXPECT_EQ(panel.exceeded, "40");
        EXPECT_EQ(panel.exceeded_x, "660.0");  // the last score line: the right edge
    }
    EXPECT_NE(svg.find(">spectcmp: failed</text>"), std::string::npos);
}

TEST_F(Plot, FileBRunningOutAndErrorsEndTheLastPanel)
{
    const std::string a = file("a.wav", silence(40 * kBlock));
    const std::string b = file("b.wav", silence(35 * kBlock));
    const std::vector<Panel> length = panels(plot_run("0", a, b));
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(length[0].outcome, "length");
    EXPECT_EQ(length[0].title, "drop 0: failed (length): file B ran out after block 34");

    const std::string missing = dir_.path("missing <&'\">.wav");
    const std::string svg = plot_run("0", a, missing);
    const std::vector<Panel> error = panels(svg);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].outcome, "error");
    EXPECT_NE(error[0].title.find("ERROR : failed Not able to open wav file named"), std::string::npos);
    EXPECT_NE(error[0].title.find("missing &lt;&amp;&apos;&quot;&gt;.wav"), std::string::npos);
    EXPECT_NE(svg.find(">spectcmp: error</text>"), std::string::npos);
}

TEST_F(Plot, BadLogsGetAMessageAndAStatus)
{
    const Samples train = impulse_train(40);
    const std::string log = run(kSpectcmp, {"1", file("a.wav", train), file("b.wav", concat(Samples(3, 1000), train))}).out;
    const std::string cut = log.substr(0, log.size() / 2 + 3);  // ends inside a line
    std::string foreign = log;
    foreign.insert(log.find("scoreA"), "make: *** [test] Error 1\n");

    const struct {
        const char* name;
        std::string text;
        int status;
        const char* message;
    } cases[] = {
        {"empty", "", 2, "spectcmp-plot: no spectcmp output in "},
        {"not a log", std::string("\x7f" "ELF\x02\x01\x01\0\0\0 binary", 18), 2, "spectcmp-plot: no spectcmp output in "},
        {"cut in the middle", cut, 1, "spectcmp-plot: "},
        {"foreign lines", foreign, 1, "spectcmp-plot: 1 line(s) that are not spectcmp's were skipped; the first, line 2: make: *** [test] Error 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.path("bad.log");
        write_bytes(path, c.text);
        const RunResult r = run(kPlot, {path});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find("<text class=\"note\""), std::string::npos);
            check_image(r.out);
        }
    }
    const RunResult missing = run(kPlot, {dir_.path("no-such.log")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("spectcmp-plot: cannot read ", 0), 0u);
}

// A long run stays a small image: each panel keeps one low and one high
// value per pixel column.
TEST_F(Plot, LongRunsStaySmall)
{
    std::string log;
    for (int drop = 0; drop < 3; ++drop) {
        log += checking(4);
        for (int i = 0; i < 200000; ++i) {
            log += scores((i / 7) % 33, (i / 5) % 33);
        }
        log += early(5, drop, 200031);
    }
    log += "failed\n";
    const std::string path = dir_.path("long.log");
    write_bytes(path, log);
    const RunResult r = run(kPlot, {path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.out.size(), 300u * 1024);
    ASSERT_EQ(panels(r.out).size(), 3u);
    EXPECT_EQ(panels(r.out)[2].exceeded, "200031");
    check_image(r.out);
}

// However the columns merge as the log grows, every score keeps its place in
// some column: a single scoreA of 32 among zeros always reaches the top.
TEST_F(Plot, EveryScoreLineReachesItsColumn)
{
    constexpr int kLines = 5000;
    for (int spike : {0, 599, 600, 601, 1199, 1200, 2400, kLines - 1}) {
        SCOPED_TRACE(spike);
        std::string log = checking(4);
        for (int i = 0; i < kLines; ++i) {
            log += scores(i == spike ? 32 : 0, 0);
        }
        log += closing(0, 0) + passed(0);
        const std::string path = dir_.path("spike.log");
        write_bytes(path, log);
        const RunResult r = run(kPlot, {path});
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("<path class=\"scoreA\"[^>]* d=\"([^\"]*)\"")));
        const std::string d = m[1];
        EXPECT_TRUE(std::regex_search(d, std::regex("[ML][0-9]+ 30([ML]|$)"))) << d.substr(0, 200);
    }
}

}  // namespace
