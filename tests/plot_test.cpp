// spectcmp-plot on logs of the real spectcmp: the image is well-formed XML,
// renders to PNG, and has the right panels, titles, areas and marks, on
// short runs and on ten minutes of stereo; attempts that draw alike are one
// panel; the axis is in seconds when it can be; the plot drawn from a
// comparison's events in this process is the one drawn from its log; bad
// logs and bad options get a message and a status, never a crash.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "examples/long_run.h"
#include "fixtures.h"
#include "plot/plot_svg.h"
#include "plot/run_plot.h"
#include "support.h"
#include "tool/checks.h"
#include "tool/drop_search.h"
#include "tool/input.h"
#include "tool/print_sink.h"

namespace {

const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kPlot = SPECTCMP_PLOT_BINARY;
const std::string kXmllint = SPECTCMP_XMLLINT;
const std::string kRsvg = SPECTCMP_RSVG_CONVERT;

constexpr double kPlotLeft = 60;
constexpr double kPlotRight = 660;
constexpr double kPlotTop = 30;      // the plot area's frame, within a panel
constexpr double kPlotBottom = 196;
constexpr double kScore32 = 36;      // where a score of 32 is drawn

// The images are searched with plain string functions: std::regex recurses
// once per character, and a path of a long run is too long for it.

// The value of the attribute `name` of the first element whose text starts
// with `start` (such as "<rect class=\"mark\"", which is not
// "<rect class=\"mark-label-box\""); empty when there is none.
std::string attribute(const std::string& text, const std::string& start, const std::string& name)
{
    // `start` ends with a class's closing quote, or at a space or the tag's end.
    std::size_t at = text.find(start);
    while (at != std::string::npos && start.back() != '"' && at + start.size() < text.size() &&
           std::string(" >/").find(text[at + start.size()]) == std::string::npos) {
        at = text.find(start, at + 1);
    }
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t tag_end = text.find('>', at);
    const std::string key = " " + name + "=\"";
    const std::size_t found = text.find(key, at);
    if (found == std::string::npos || found > tag_end) {
        return "";
    }
    const std::size_t value = found + key.size();
    return text.substr(value, text.find('"', value) - value);
}

double number_attribute(const std::string& text, const std::string& start, const std::string& name)
{
    const std::string value = attribute(text, start, name);
    return value.empty() ? -1 : std::stod(value);
}

// The text of the first element whose text starts with `start`.
std::string element_text(const std::string& text, const std::string& start)
{
    const std::size_t at = text.find(start);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = text.find('>', at) + 1;
    return text.substr(from, text.find('<', from) - from);
}

struct Panel {
    int drop;
    int last_drop;
    std::string outcome;
    std::string title;
    std::string body;      // the panel's elements
    std::string exceeded;  // the marked block, or empty
    double mark_x = -1;    // the mark's rectangle
    double mark_width = -1;
};

std::vector<Panel> panels(const std::string& svg)
{
    const std::string start = "<g class=\"attempt\"";
    std::vector<Panel> found;
    for (std::size_t at = svg.find(start); at != std::string::npos;) {
        const std::size_t next = svg.find(start, at + 1);
        Panel p;
        p.body = svg.substr(at, next == std::string::npos ? std::string::npos : next - at);
        p.drop = std::stoi(attribute(p.body, start, "data-drop"));
        p.last_drop = std::stoi(attribute(p.body, start, "data-last-drop"));
        p.outcome = attribute(p.body, start, "data-outcome");
        p.title = element_text(p.body, "<text class=\"title\"");
        p.exceeded = attribute(p.body, "<g class=\"exceeded\"", "data-block");
        p.mark_x = number_attribute(p.body, "<rect class=\"mark\"", "x");
        p.mark_width = number_attribute(p.body, "<rect class=\"mark\"", "width");
        found.push_back(p);
        at = next;
    }
    return found;
}

struct Point {
    double x, y;
};

// The points of a path of M, L, H, V and Z commands, absolute or relative.
std::vector<Point> path_points(const std::string& d)
{
    std::vector<Point> points;
    Point at{0, 0};
    Point start{0, 0};
    char command = 'M';
    std::size_t i = 0;
    auto next_number = [&](double& value) {
        while (i < d.size() && (d[i] == ' ' || d[i] == ',')) {
            ++i;
        }
        std::size_t used = 0;
        value = std::stod(d.substr(i), &used);
        i += used;
    };
    while (i < d.size()) {
        if (std::isalpha(static_cast<unsigned char>(d[i]))) {
            command = d[i++];
            if (command == 'Z' || command == 'z') {
                at = start;
            }
            continue;
        }
        if (d[i] == ' ') {
            ++i;
            continue;
        }
        const bool relative = std::islower(static_cast<unsigned char>(command));
        double u = 0;
        double v = 0;
        switch (std::toupper(static_cast<unsigned char>(command))) {
        case 'M':
        case 'L':
            next_number(u);
            next_number(v);
            at = relative ? Point{at.x + u, at.y + v} : Point{u, v};
            if (std::toupper(static_cast<unsigned char>(command)) == 'M') {
                start = at;
                command = relative ? 'l' : 'L';
            }
            break;
        case 'H':
            next_number(u);
            at.x = relative ? at.x + u : u;
            break;
        case 'V':
            next_number(v);
            at.y = relative ? at.y + v : v;
            break;
        default:
            ADD_FAILURE() << "unexpected path command " << command;
            return points;
        }
        points.push_back(at);
    }
    return points;
}

// The points of the path of `cls` in `body`; empty when there is none.
std::vector<Point> path_of(const std::string& body, const std::string& cls)
{
    const std::string d = attribute(body, "<path class=\"" + cls + "\"", "d");
    return d.empty() ? std::vector<Point>{} : path_points(d);
}

// The labels of the x axis ticks of a panel.
std::vector<std::string> tick_labels(const std::string& body)
{
    const std::size_t from = body.find("<g class=\"x-axis\"");
    const std::string axis = from == std::string::npos ? "" : body.substr(from, body.find("</g>", from) - from);
    std::vector<std::string> labels;
    const std::string key = "text-anchor=\"middle\">";
    for (std::size_t at = axis.find(key); at != std::string::npos; at = axis.find(key, at + 1)) {
        const std::size_t value = at + key.size();
        labels.push_back(axis.substr(value, axis.find('<', value) - value));
    }
    return labels;
}

// Checks the image with xmllint and renders it with rsvg-convert into a
// PNG of the image's size.
void check_image(const TempDir& dir, const std::string& svg, const std::string& name = "run")
{
    const std::string path = dir.path(name + ".svg");
    write_bytes(path, svg);
    if (kXmllint.empty() || kRsvg.empty()) {
        ADD_FAILURE() << "xmllint or rsvg-convert is missing (Debian: libxml2-utils, librsvg2-bin)";
        return;
    }
    const RunResult lint = run(kXmllint, {"--noout", path});
    EXPECT_EQ(lint.status, 0) << lint.err;
    const std::string png = dir.path(name + ".png");
    const RunResult render = run(kRsvg, {"-o", png, path});
    EXPECT_EQ(render.status, 0) << render.err;
    const std::string bytes = read_file(png);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto be32 = [&bytes](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(be32(16), 800u);  // IHDR: the image's width and height
    EXPECT_EQ(std::to_string(be32(20)), attribute(svg, "<svg", "height"));
}

// The mark of the first block over the margin is a rectangle at least 3
// pixels wide inside the plot area, and its label's box is inside it too.
void expect_visible_mark(const Panel& p)
{
    EXPECT_GE(p.mark_width, 3.0);
    EXPECT_GE(p.mark_x, kPlotLeft);
    EXPECT_LE(p.mark_x + p.mark_width, kPlotRight + 0.05);
    const std::string box = "<rect class=\"mark-label-box\"";
    const double box_x = number_attribute(p.body, box, "x");
    const double box_width = number_attribute(p.body, box, "width");
    EXPECT_GE(box_x, kPlotLeft);
    EXPECT_LE(box_x + box_width, kPlotRight);
    const double box_y = number_attribute(p.body, box, "y");
    const double box_height = number_attribute(p.body, box, "height");
    EXPECT_GE(box_y, kPlotTop);
    EXPECT_LE(box_y + box_height, kPlotBottom);
}

class Plot : public ::testing::Test {
protected:
    // Runs spectcmp, then spectcmp-plot on its log with `options`; checks
    // the image and returns it.
    std::string plot_run(const std::string& margin, const std::string& a, const std::string& b,
                         std::vector<std::string> options = {})
    {
        const std::string log = dir_.path("run.log");
        write_bytes(log, run(kSpectcmp, {margin, a, b}).out);
        options.push_back(log);
        const RunResult plotted = run(kPlot, options);
        EXPECT_EQ(plotted.status, 0) << plotted.err;
        EXPECT_EQ(plotted.err, "");
        check_image(dir_, plotted.out);
        return plotted.out;
    }

    std::string plot_log(const std::string& log)
    {
        const std::string path = dir_.path("made.log");
        write_bytes(path, log);
        const RunResult r = run(kPlot, {path});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::string file(const std::string& name, const Samples& values, int channels = 1)
    {
        const std::string path = dir_.path(name);
        write_sound(path, values, channels);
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
    EXPECT_TRUE(path_of(p[0].body, "diff").empty());
    EXPECT_TRUE(path_of(p[0].body, "diff over").empty());
    EXPECT_NE(svg.find(">spectcmp: passed on drop 0</text>"), std::string::npos);
}

TEST_F(Plot, PassAtALaterDropAfterMarkedFailures)
{
    const Samples train = impulse_train(40);
    const std::string a = file("a.wav", train);
    const std::string b = file("b.wav", concat(Samples(3, 1000), train));
    const std::string svg = plot_run("1", a, b);
    const std::vector<Panel> p = panels(svg);
    // Drops 0 and 2 draw alike, but drop 1 stands between them.
    ASSERT_EQ(p.size(), 4u);
    for (int drop = 0; drop < 3; ++drop) {
        SCOPED_TRACE(drop);
        EXPECT_EQ(p[drop].drop, drop);
        EXPECT_EQ(p[drop].last_drop, drop);
        EXPECT_EQ(p[drop].outcome, "failed");
        EXPECT_EQ(p[drop].exceeded, "32");
        expect_visible_mark(p[drop]);
    }
    EXPECT_EQ(p[0].title, "drop 0: failed, max_diff 2 above margin 1 at block 32");
    EXPECT_EQ(p[3].outcome, "passed");
    EXPECT_NE(svg.find(">spectcmp: passed on drop 3</text>"), std::string::npos);
}

// Ten attempts that fail alike on a mono file B are one panel, marked at
// the right edge of the plot area and still visible there.
TEST_F(Plot, FailAtEveryDropIsOnePanelWithAVisibleMark)
{
    Samples a_values = silence(41 * kBlock);
    a_values[40 * kBlock] = 6400;
    a_values[40 * kBlock + 2] = 3840;
    const std::string svg = plot_run("25", file("a.wav", a_values), file("b.wav", silence(42 * kBlock)));
    const std::vector<Panel> p = panels(svg);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].drop, 0);
    EXPECT_EQ(p[0].last_drop, 9);
    EXPECT_EQ(p[0].title, "drops 0\xe2\x80\x93" "9: failed, max_diff 26 above margin 25 at block 40");
    EXPECT_EQ(p[0].exceeded, "40");
    expect_visible_mark(p[0]);
    EXPECT_NEAR(p[0].mark_x + p[0].mark_width, kPlotRight, 0.05);  // the last window: the right edge
    // The difference above the margin is in the alarm colour, at the mark.
    const std::vector<Point> over = path_of(p[0].body, "diff over");
    ASSERT_FALSE(over.empty());
    EXPECT_NEAR(over.back().x, kPlotRight, 0.05);
    EXPECT_NE(svg.find(">spectcmp: failed</text>"), std::string::npos);
}

// On a file B of two channels no value is skipped: the ten attempts are
// the same, and are drawn once.
TEST_F(Plot, TenAttemptsOnAStereoFileBAreOnePanel)
{
    const std::string a = file("a.wav", impulse_train(48), 2);
    const std::string b = file("b.wav", concat(silence(40 * kBlock), impulse_train(8)), 2);
    const std::string log = run(kSpectcmp, {"4", a, b}).out;
    ASSERT_NE(log.find("on drop 9 (count 32)\nfailed\n"), std::string::npos) << log;
    const std::vector<Panel> p = panels(plot_run("4", a, b));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].drop, 0);
    EXPECT_EQ(p[0].last_drop, 9);
    EXPECT_EQ(p[0].title, "drops 0\xe2\x80\x93" "9: failed, max_diff 32 above margin 4 at block 32");
}

// Attempts fold only when their score lines are the same line by line (not
// merely their columns) and their endings differ in the drop alone, and
// only into the attempt just before.
TEST_F(Plot, FoldsOnlyAttemptsThatDrawAlike)
{
    std::string lines;  // 1000 windows: columns of two windows each
    for (int i = 0; i < 1000; ++i) {
        lines += scores(10 + i % 7, 10 + i % 5);
    }
    std::string swapped = lines;  // windows 0 and 1 change places: the same columns
    const std::size_t first_end = swapped.find('\n') + 1;
    const std::size_t second_end = swapped.find('\n', first_end) + 1;
    swapped = swapped.substr(first_end, second_end - first_end) + swapped.substr(0, first_end) +
              swapped.substr(second_end);
    ASSERT_EQ(swapped.size(), lines.size());
    ASSERT_NE(swapped, lines);

    const auto attempt = [](const std::string& body, const std::string& ending) { return checking(4) + body + ending; };
    const struct {
        const char* name;
        std::string log;
        std::vector<std::pair<int, int>> drops;  // of each panel
    } cases[] = {
        {"the same lines and endings", attempt(lines, early(5, 0, 500)) + attempt(lines, early(5, 1, 500)) +
                                           attempt(lines, early(5, 2, 500)) + "failed\n",
         {{0, 2}}},
        {"the same columns, other lines", attempt(lines, early(5, 0, 500)) + attempt(swapped, early(5, 1, 500)) +
                                              "failed\n",
         {{0, 0}, {1, 1}}},
        {"another count", attempt(lines, early(5, 0, 500)) + attempt(lines, early(5, 1, 501)) + "failed\n",
         {{0, 0}, {1, 1}}},
        {"another max_diff", attempt(lines, early(5, 0, 500)) + attempt(lines, early(6, 1, 500)) + "failed\n",
         {{0, 0}, {1, 1}}},
        {"drops that do not follow", attempt(lines, early(5, 0, 500)) + attempt(lines, early(5, 2, 500)) + "failed\n",
         {{0, 0}, {2, 2}}},
        {"alike, then another", attempt(lines, early(5, 0, 500)) + attempt(lines, early(5, 1, 500)) +
                                    attempt(swapped, closing(3, 2)) + passed(2),
         {{0, 1}, {2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Panel> p = panels(plot_log(c.log));
        ASSERT_EQ(p.size(), c.drops.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].drop, c.drops[i].first);
            EXPECT_EQ(p[i].last_drop, c.drops[i].second);
        }
    }
}

// --rate and --channels, or --info, put the axis in seconds: block k at
// 32k / (rate * channels) s. --info also spans the axis over file A.
TEST_F(Plot, SecondsAxis)
{
    // 8 kHz mono: block k starts at k / 250 s; file A has 1,000 blocks.
    // File B has lost the impulses of blocks 569 to 600: the window of
    // block 600 is the first without one.
    Samples b_values = impulse_train(1000);
    for (std::size_t i = 569 * kBlock; i < 601 * kBlock; ++i) {
        b_values[i] = 0;
    }
    const std::string a = file("a.wav", impulse_train(1000));
    const std::string b = file("b.wav", b_values);
    const std::string log = run(kSpectcmp, {"0", a, b}).out;
    ASSERT_NE(log.find("(count 600)"), std::string::npos) << log.substr(log.size() - 200);

    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* unit;
        const char* title_end;
        const char* label_end;
        const char* last_tick;
    } cases[] = {
        {"blocks", {}, "blocks", "at block 600", "block 600", "600"},
        {"rate and channels", {"--rate", "8000", "--channels", "1"}, "seconds", "at block 600 (2.400 s)",
         "block 600 at 2.400 s", "2.0"},
        {"rate and channels, written with =", {"--rate=4000", "--channels=2"}, "seconds", "at block 600 (2.400 s)",
         "block 600 at 2.400 s", "2.0"},
        {"file A", {"--info", a}, "seconds", "at block 600 (2.400 s)", "block 600 at 2.400 s", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = plot_run("0", a, b, c.options);
        const std::vector<Panel> p = panels(svg);
        ASSERT_FALSE(p.empty());
        const Panel& first = p[0];
        EXPECT_EQ(attribute(first.body, "<g class=\"x-axis\"", "data-unit"), c.unit);
        EXPECT_EQ(first.title.substr(first.title.size() - std::strlen(c.title_end)), c.title_end);
        const std::string label = element_text(first.body, "<text class=\"mark-label\"");
        EXPECT_EQ(label.substr(label.size() - std::strlen(c.label_end)), c.label_end);
        const std::vector<std::string> ticks = tick_labels(first.body);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.back(), c.last_tick);
        expect_visible_mark(first);
        if (std::string(c.unit) == "seconds") {
            EXPECT_NEAR(number_attribute(first.body, "<g class=\"exceeded\"", "data-seconds"), 2.4, 1e-9);
        }
    }
    // At the largest rate and channel count a run lasts femtoseconds: the
    // axis keeps a few ticks, and the image its size.
    const std::string tiny = plot_run("0", a, b, {"--rate", "2147483647", "--channels", "2147483647"});
    const std::vector<Panel> p = panels(tiny);
    ASSERT_FALSE(p.empty());
    EXPECT_LE(tick_labels(p[0].body).size(), 11u);
    EXPECT_LT(tiny.size(), 2 * plot_run("0", a, b, {"--rate", "8000", "--channels", "1"}).size());
}

// The report page draws a comparison from its events in its own process:
// the same image as spectcmp-plot draws from the printed log, given file A.
TEST_F(Plot, EventsInProcessDrawTheImageOfTheLog)
{
    const Samples train = impulse_train(60);
    const struct {
        const char* name;
        Samples a, b;
        int channels;
        const char* margin;
    } cases[] = {
        {"mono, passing at drop 3", train, concat(Samples(3, 1000), train), 1, "1"},
        {"stereo, failing alike at every drop", train, concat(silence(40 * kBlock), impulse_train(20)), 2, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a_path = file("a.wav", c.a, c.channels);
        const std::string b_path = file("b.wav", c.b, c.channels);

        struct Tee {
            std::FILE* log;
            RunPlot* plot;
        };
        std::FILE* log = std::tmpfile();
        ASSERT_NE(log, nullptr);
        RunPlot plot = new_run_plot(PlotSetup{});
        Tee tee{log, &plot};
        const EventSink sink{[](void* context, const AttemptEvent& event) {
                                 Tee* t = static_cast<Tee*>(context);
                                 print_event(t->log, event);
                                 run_plot_event(t->plot, event);
                             },
                             &tee};
        Input a = pin_input(a_path.c_str());
        Input b = pin_input(b_path.c_str());
        run_drop_search(kPipelineFast, std::atoi(c.margin), a, b, sink);
        release_input(&a);
        release_input(&b);
        finish_run_plot(&plot);

        std::rewind(log);
        std::string text;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(log);
        const std::string log_path = dir_.path("events.log");
        write_bytes(log_path, text);
        const RunResult from_log = run(kPlot, {"--info", a_path, log_path});
        ASSERT_EQ(from_log.status, 0) << from_log.err;
        EXPECT_EQ(run_svg(plot, {}), from_log.out);
        const std::string inline_svg = run_svg(plot, {}, SvgOptions{false});
        EXPECT_EQ(inline_svg.rfind("<svg ", 0), 0u);
        EXPECT_EQ(inline_svg.find(" id=\""), std::string::npos);  // ids would clash in a page of many
    }
}

TEST_F(Plot, FileBRunningOutAndErrorsEndTheLastPanel)
{
    const std::string a = file("a.wav", silence(40 * kBlock));
    const std::string b = file("b.wav", silence(35 * kBlock));
    const std::vector<Panel> length = panels(plot_run("0", a, b));
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(length[0].outcome, "length");
    EXPECT_EQ(length[0].title, "drop 0: failed (length): file B ran out after block 34");

    // The path holds the separator of path and reason.
    const std::string missing = dir_.path("missing <&' : \">.wav");
    const std::string svg = plot_run("0", a, missing);
    const std::vector<Panel> error = panels(svg);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].outcome, "error");
    EXPECT_EQ(error[0].title, "drop 0: " + xml_text("ERROR : failed Not able to open wav file named '" + missing +
                                                    "' : " + open_error_text(missing) + "/"));
    EXPECT_NE(error[0].title.find("missing &lt;&amp;&apos; : &quot;&gt;.wav"), std::string::npos);
    EXPECT_NE(svg.find(">spectcmp: error</text>"), std::string::npos);
}

TEST_F(Plot, BadLogsGetAMessageAndAStatus)
{
    const Samples train = impulse_train(40);
    const std::string log = run(kSpectcmp, {"1", file("a.wav", train), file("b.wav", concat(Samples(3, 1000), train))}).out;
    const std::string cut = log.substr(0, log.size() / 2 + 3);  // ends inside a line
    std::string foreign = log;
    foreign.insert(log.find("scoreA"), "make: *** [test] Error 1\n");
    // A line that would clear a terminal and forge a line, with bytes that
    // begin no UTF-8 sequence (F5 to FF lead nothing, whatever follows).
    std::string hostile = log;
    hostile.insert(log.find("scoreA"), "\x1b[2J\rsummary: forged \xf5\x80\x80 \xff\x80\x80 \xc2\x9b" "2J\n");
    const std::string huge_drops = "Checking for Margin of Error 2\nmax_diff 0 on drop 2147483647\n"
                                   "Checking for Margin of Error 2\nmax_diff 0 on drop 2147483647\nfailed\n";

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
        {"hostile line", hostile, 1,
         "spectcmp-plot: 1 line(s) that are not spectcmp's were skipped; the first, line 2: "
         "\\x1b[2J\\x0dsummary: forged \\xf5\\x80\\x80 \\xff\\x80\\x80 \\u009b2J\n"},
        {"drops at the int's end", huge_drops, 1, "spectcmp-plot: "},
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
            check_image(dir_, r.out);
        }
    }
    const RunResult missing = run(kPlot, {dir_.path("no-such.log")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("spectcmp-plot: cannot read ", 0), 0u);
}

TEST_F(Plot, BadOptionsGetAMessageAndStatusTwo)
{
    const std::string log = dir_.path("run.log");
    write_bytes(log, checking(0) + closing(0, 0) + passed(0));
    const std::string not_sound = dir_.path("not-sound.wav");
    write_bytes(not_sound, "this is not a sound file\n");
    const struct {
        std::vector<std::string> args;
        const char* message;  // the first line of the error stream
    } cases[] = {
        {{"--rate", "0", "--channels", "2", log}, "spectcmp-plot: --rate takes a whole number of hertz above 0, not '0'"},
        {{"--rate", "44.1k", "--channels", "2", log}, "spectcmp-plot: --rate takes a whole number of hertz above 0, not '44.1k'"},
        {{"--rate", "44100", "--channels", "-2", log}, "spectcmp-plot: --channels takes a whole number above 0, not '-2'"},
        {{"--rate", "44100", log}, "spectcmp-plot: --rate and --channels go together"},
        {{"--channels", "2", log}, "spectcmp-plot: --rate and --channels go together"},
        {{"--info", not_sound, "--rate", "8000", log}, "spectcmp-plot: give --info, or --rate and --channels, not both"},
        {{log, "--info"}, "spectcmp-plot: --info needs a value"},
        {{"--info", dir_.path("missing.wav"), log}, "spectcmp-plot: cannot take the rate and channels from "},
        {{"--info", not_sound, log}, "spectcmp-plot: cannot take the rate and channels from "},
        {{"--colour", "red", log}, "Usage: spectcmp-plot "},
        {{log, log}, "Usage: spectcmp-plot "},
        {{"--from", "1", log}, "spectcmp-plot: --from and --to are in seconds: they need the rate and channels"},
        {{"--rate", "8000", "--channels", "1", "--to", "1s", log}, "spectcmp-plot: --to takes seconds, a decimal number of 0 or more, not '1s'"},
        {{"--rate", "8000", "--channels", "1", "--from", "-1", log}, "spectcmp-plot: --from takes seconds, a decimal number of 0 or more, not '-1'"},
        {{"--from-block", "2.5", log}, "spectcmp-plot: --from-block takes a whole number of 0 or more, not '2.5'"},
        {{"--from-block", "40", "--to-block", "39", log}, "spectcmp-plot: the stretch ends before it begins (--to-block before --from-block)"},
        {{"--rate", "8000", "--channels", "1", "--from", "1", "--to-block", "9", log}, "spectcmp-plot: give --from and --to, or --from-block and --to-block, not both"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const RunResult r = run(kPlot, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        if (r.err.rfind("Usage:", 0) != 0) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
        }
    }
}

// A stretch of a run is drawn at full detail, one column for each window
// while there are no more than 600, in blocks or in seconds alike; the
// axis spans the stretch.
TEST_F(Plot, AStretchIsDrawnAtFullDetail)
{
    std::string log = checking(4);
    for (int i = 0; i < 2000; ++i) {
        log += scores(10, i == 250 ? 0 : 10);
    }
    log += closing(10, 0) + "failed\n";  // compared to its end
    const std::string path = dir_.path("stretch.log");
    write_bytes(path, log);
    const RunResult blocks = run(kPlot, {"--from-block", "182", "--to-block", "481", path});
    const RunResult seconds = run(kPlot, {"--rate", "8000", "--channels", "1", "--from", "0.728", "--to", "1.927", path});
    for (const RunResult* r : {&blocks, &seconds}) {
        EXPECT_EQ(r->status, 0) << r->err;
        check_image(dir_, r->out);
        const std::vector<Panel> p = panels(r->out);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(attribute(p[0].body, "<g class=\"attempt\"", "data-scores"), "300");  // blocks 182 to 481
        EXPECT_EQ(attribute(p[0].body, "<g class=\"exceeded\"", "data-block"), "282");  // the first over the margin
        expect_visible_mark(p[0]);
        // Window 282 is the 101st of 300 windows, each 2 pixels wide.
        EXPECT_NEAR(p[0].mark_x, kPlotLeft + 200, 1);
    }
    // A stretch of one window, in blocks or as one instant (block 282 starts
    // at 1.128 s), is that window alone.
    const std::vector<std::string> one_window[] = {
        {"--from-block", "282", "--to-block", "282", path},
        {"--rate", "8000", "--channels", "1", "--from", "1.13", "--to", "1.13", path},
    };
    for (const std::vector<std::string>& options : one_window) {
        SCOPED_TRACE(options[1]);
        const RunResult r = run(kPlot, options);
        EXPECT_EQ(r.status, 0) << r.err;
        check_image(dir_, r.out);
        const std::vector<Panel> p = panels(r.out);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(attribute(p[0].body, "<g class=\"attempt\"", "data-scores"), "1");
        EXPECT_EQ(attribute(p[0].body, "<g class=\"exceeded\"", "data-block"), "282");
    }
    EXPECT_EQ(tick_labels(panels(blocks.out)[0].body).front(), "200");
    EXPECT_EQ(tick_labels(panels(seconds.out)[0].body).front(), "0.8");
    // Outside the stretch the windows are counted, not drawn.
    const RunResult late = run(kPlot, {"--from-block", "5000", path});
    EXPECT_EQ(late.status, 0);
    EXPECT_NE(late.out.find(">no window in this stretch</text>"), std::string::npos);
}

// The lines of spectcmp --explain are spectcmp's: a log with them draws as
// the log without them does.
TEST_F(Plot, ExplainLinesAreKnownAndLeftOut)
{
    const std::string a = file("a.wav", impulse_train(40));
    const std::string b = file("b.wav", silence(40 * kBlock));
    const std::string with = dir_.path("explained.log");
    const std::string without = dir_.path("plain.log");
    const RunResult explained = run(kSpectcmp, {"--explain", "2", a, b});
    ASSERT_NE(explained.out.find("\nexplain: summary: "), std::string::npos);
    write_bytes(with, explained.out);
    write_bytes(without, run(kSpectcmp, {"2", a, b}).out);
    const RunResult r = run(kPlot, {with});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, run(kPlot, {without}).out);
}

// A long run stays a small image: each panel keeps a fixed number of
// columns.
TEST_F(Plot, LongRunsStaySmall)
{
    std::string log;
    for (int drop = 0; drop < 3; ++drop) {
        log += checking(4);
        for (int i = 0; i < 200000; ++i) {
            log += scores((i / 7 + drop) % 33, (i / 5) % 33);
        }
        log += early(5, drop, 200031);
    }
    log += "failed\n";
    const std::string svg = plot_log(log);
    EXPECT_LT(svg.size(), 150u * 1024);
    const std::vector<Panel> p = panels(svg);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[2].exceeded, "200031");
    expect_visible_mark(p[2]);
    check_image(dir_, svg);
}

// However the columns merge as the log grows, every score keeps its place in
// some column: a single scoreA unlike the rest always reaches its edge of
// scoreA's band, and each column's mean line stays near the rest (columns
// of 8 windows or more, the last one among them cut short).
TEST_F(Plot, EveryScoreLineReachesItsColumn)
{
    constexpr int kLines = 5000;  // the last column holds 8 windows of 16
    const struct {
        int at;
        int spike;
        int rest;
    } cases[] = {
        {0, 32, 0},    {599, 32, 0},  {600, 32, 0},  {601, 32, 0},          {1199, 32, 0},
        {1200, 32, 0}, {2400, 32, 0}, {kLines - 1, 32, 0},
        {1, 0, 32},           // the second of the first two columns to merge
        {kLines - 1, 0, 32},  // in the last column, cut short
    };
    const auto y_of = [](int score) { return kPlotBottom - (kPlotBottom - kScore32) * score / 32; };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spike << " at " << c.at << " among " << c.rest);
        std::string log = checking(4);
        for (int i = 0; i < kLines; ++i) {
            log += scores(i == c.at ? c.spike : c.rest, 0);
        }
        log += closing(0, 0) + passed(0);
        const std::vector<Panel> p = panels(plot_log(log));
        ASSERT_EQ(p.size(), 1u);
        double top = kPlotBottom;
        double bottom = kScore32;
        for (const Point& point : path_of(p[0].body, "band scoreA")) {
            top = std::min(top, point.y);
            bottom = std::max(bottom, point.y);
        }
        EXPECT_EQ(top, y_of(std::max(c.spike, c.rest)));
        EXPECT_EQ(bottom, y_of(std::min(c.spike, c.rest)));
        for (const Point& point : path_of(p[0].body, "mean scoreA")) {
            EXPECT_LE(std::abs(point.y - y_of(c.rest)), 20.05) << point.x;  // a mean 4 from the rest at most
        }
    }
}

// Under the sanitizers the comparison runs some forty times slower: there
// the long-run tests take one minute of sound instead of ten.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLongRunSeconds = 60;
#else
constexpr int kLongRunSeconds = 600;
#endif

// "0", step, 2 step, ... 6 step.
std::vector<std::string> six_steps(int step)
{
    std::vector<std::string> labels;
    for (int k = 0; k <= 6; ++k) {
        labels.push_back(std::to_string(k * step));
    }
    return labels;
}

// Ten minutes of 44.1 kHz stereo, against itself and against a copy with a
// little noise and a 100 ms dropout a tenth of the way in (at one minute):
// logs of the real program, each made once in a test process, when first
// asked for.
class PlotLongRun : public ::testing::Test {
protected:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kSeconds = kLongRunSeconds;
    static constexpr double kDropoutAt = kSeconds / 10;

    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string path(const std::string& name)
    {
        if (dir_ == nullptr) {
            dir_ = new TempDir;
        }
        return dir_->path(name);
    }

    static const std::string& original()
    {
        static const std::string made = [] {
            write_sound(path("long.wav"), long_run_signal(kSeconds, kRate, kChannels), kChannels,
                        SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
            return path("long.wav");
        }();
        return made;
    }

    // The log of spectcmp 6 on the original and `copy`.
    static std::string log_of(const std::string& copy, const std::string& name)
    {
        RunOptions options;
        options.stdout_path = path(name);
        run_with(kSpectcmp, {"6", original(), copy}, options);
        return path(name);
    }

    static const std::string& self_log()
    {
        static const std::string made = log_of(original(), "self.log");
        return made;
    }

    static const std::string& dropout_log()
    {
        static const std::string made = [] {
            std::vector<short> values = long_run_signal(kSeconds, kRate, kChannels);
            write_sound(path("dropout.wav"), long_run_copy(values, kRate, kChannels, kDropoutAt, 0.1), kChannels,
                        SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
            return log_of(path("dropout.wav"), "dropout.log");
        }();
        return made;
    }

    static std::string plot(const std::vector<std::string>& args)
    {
        const RunResult r = run(kPlot, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    static TempDir* dir_;
};

TempDir* PlotLongRun::dir_ = nullptr;

TEST_F(PlotLongRun, AgainstItself)
{
    const std::string svg = plot({"--info", original(), self_log()});
    check_image(*dir_, svg, "self");
    const std::vector<Panel> p = panels(svg);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].title, "drop 0: passed, max_diff 0 within margin 6");
    EXPECT_EQ(attribute(p[0].body, "<g class=\"attempt\"", "data-scores"), std::to_string(kSeconds * kRate * kChannels / 32 - 32));
    // Both scores are drawn, as means over bands, and there is no difference.
    for (const char* series : {"band scoreA", "band scoreB", "mean scoreA", "mean scoreB"}) {
        SCOPED_TRACE(series);
        const std::vector<Point> points = path_of(p[0].body, series);
        ASSERT_GE(points.size(), 600u);
        // From the first window, block 32, to the end of file A.
        const double first_x = kPlotLeft + 32.0 * 600 / (kSeconds * kRate * kChannels / 32);
        EXPECT_NEAR(points.front().x, first_x, 0.06);
        EXPECT_NEAR(points.back().x, series[0] == 'b' ? first_x : kPlotRight, 0.06);
    }
    EXPECT_TRUE(path_of(p[0].body, "diff").empty());
    EXPECT_TRUE(path_of(p[0].body, "diff over").empty());
    EXPECT_EQ(tick_labels(p[0].body), six_steps(kSeconds / 6));
    EXPECT_LT(svg.size(), 64u * 1024);
}

TEST_F(PlotLongRun, AgainstACopyWithADropout)
{
    const std::string svg = plot({"--info", original(), dropout_log()});
    check_image(*dir_, svg, "dropout");
    const std::vector<Panel> p = panels(svg);
    ASSERT_EQ(p.size(), 1u);  // every drop alike: file B has two channels
    EXPECT_EQ(p[0].drop, 0);
    EXPECT_EQ(p[0].last_drop, 9);
    EXPECT_EQ(p[0].title.rfind("drops 0\xe2\x80\x93" "9: failed, max_diff ", 0), 0u) << p[0].title;
    const double at = number_attribute(p[0].body, "<g class=\"exceeded\"", "data-seconds");
    EXPECT_GE(at, kDropoutAt);
    EXPECT_LT(at, kDropoutAt + 0.1);
    expect_visible_mark(p[0]);
    // The mark stands a tenth of the way in.
    EXPECT_NEAR(p[0].mark_x, kPlotLeft + 60, 3);
    const std::string label = element_text(p[0].body, "<text class=\"mark-label\"");
    EXPECT_EQ(label.rfind("first over the margin: block ", 0), 0u) << label;
    EXPECT_NE(label.find(" at " + std::to_string(kSeconds / 10) + ".0"), std::string::npos) << label;

    // The noise of the copy shows as a difference within the margin before
    // the dropout; the dropout's difference is above it, at the mark.
    const std::vector<Point> diff = path_of(p[0].body, "diff");
    ASSERT_FALSE(diff.empty());
    double highest = kPlotBottom;
    for (const Point& point : diff) {
        EXPECT_LE(point.x, p[0].mark_x + p[0].mark_width);
        highest = std::min(highest, point.y);
    }
    EXPECT_LT(highest, kPlotBottom);
    EXPECT_GE(highest, kPlotBottom - 6 * 5);  // no higher than the margin, 6
    const std::vector<Point> over = path_of(p[0].body, "diff over");
    ASSERT_FALSE(over.empty());
    for (const Point& point : over) {
        EXPECT_GE(point.x, p[0].mark_x - 1);
        EXPECT_LE(point.x, p[0].mark_x + p[0].mark_width + 1);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // Constant memory: the log is about 36 MB. Under an emulator the peak
    // is mostly the emulator's own.
    if (!under_emulator()) {
        EXPECT_LT(peak_memory_kib(kPlot, {dropout_log()}), 16 * 1024);
    }
#endif

    // Without file A's length the axis spans the windows drawn; without a
    // rate it counts blocks.
    const std::string seconds = plot({"--rate", "44100", "--channels", "2", dropout_log()});
    const std::string blocks = plot({dropout_log()});
    check_image(*dir_, seconds, "seconds");
    const std::vector<Panel> in_seconds = panels(seconds);
    const std::vector<Panel> in_blocks = panels(blocks);
    ASSERT_EQ(in_seconds.size(), 1u);
    ASSERT_EQ(in_blocks.size(), 1u);
    EXPECT_EQ(tick_labels(in_seconds[0].body), six_steps(kSeconds / 60));
    const std::vector<std::string> block_ticks = tick_labels(in_blocks[0].body);
    EXPECT_EQ(block_ticks.front(), "0");
    EXPECT_EQ(block_ticks.back(), kSeconds == 600 ? "150k" : "15k");
    // The attempts stop at the first block over the margin: the mark is at
    // the right edge of these, and still visible.
    for (const Panel& p : {in_seconds[0], in_blocks[0]}) {
        expect_visible_mark(p);
        EXPECT_NEAR(p.mark_x + p.mark_width, kPlotRight, 0.05);
    }
    EXPECT_EQ(in_blocks[0].title.find(" s)"), std::string::npos);
    EXPECT_EQ(in_seconds[0].title.substr(0, in_seconds[0].title.find(" (")), in_blocks[0].title);
}

}  // namespace

namespace {

// A check that fails before any attempt leaves one line: the image of a
// complete run, with the verdict and no panel; the same drawn from the
// comparison's events. Lines after it are not spectcmp's.
TEST_F(Plot, AMismatchBeforeAnyAttemptIsACompleteRunWithoutPanels)
{
    const Samples train = impulse_train(40);
    const std::string a_path = file("a.wav", train);
    const std::string b_path = file("b.wav", train, 2);
    const RunResult log = run(kSpectcmp, {"--strict", "0", a_path, b_path});
    ASSERT_EQ(log.out, "mismatched: channel counts differ: 1 and 2\n");
    const std::string log_path = dir_.path("mismatched.log");
    write_bytes(log_path, log.out);
    const RunResult drawn = run(kPlot, {log_path});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    EXPECT_NE(drawn.out.find(">spectcmp: mismatched: channel counts differ: 1 and 2</text>"), std::string::npos);
    EXPECT_TRUE(panels(drawn.out).empty());

    RunPlot plot = new_run_plot(PlotSetup{});
    Input inputs[2];
    pin_inputs(a_path.c_str(), b_path.c_str(), inputs);
    PairChecks checks;
    checks.strict = true;
    const SearchResult result =
        run_checked_search(kPipelineFast, 0, inputs[0], inputs[1], checks, run_plot_sink(&plot));
    release_input(&inputs[0]);
    release_input(&inputs[1]);
    finish_run_plot(&plot);
    EXPECT_EQ(result.outcome, kOutcomeMismatched);
    EXPECT_TRUE(run_plot_complete(plot));
    EXPECT_EQ(run_svg(plot, {}), drawn.out);

    write_bytes(log_path, log.out + run(kSpectcmp, {"0", a_path, a_path}).out);
    EXPECT_EQ(run(kPlot, {log_path}).status, 1);  // the run had ended
}

}  // namespace
