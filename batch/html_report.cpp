#include "batch/html_report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <numeric>
#include <system_error>

#include <sndfile.h>

#include "batch/json_writer.h"
#include "batch/output_checks.h"
#include "batch/output_file.h"
#include "batch/page/page_files.h"
#include "batch/pair_line.h"
#include "batch/result_fields.h"
#include "batch/text_escape.h"
#include "plot/explain_svg.h"
#include "tool/result_fields.h"

namespace {

// Text on the page: names and paths as the lines show them (no control
// character reaches the page, where a bidirectional one would reorder what
// is around it), then escaped for HTML.
std::string html(const std::string& text)
{
    std::string out;
    append_xml_text(&out, visible_text(text), true);
    return out;
}

// Every byte of a path but the unreserved ones and the slashes
// percent-encoded, for an address.
std::string percent_encoded(const std::string& path)
{
    std::string url;
    for (const char c : path) {
        const unsigned byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url.push_back(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            url.append(escaped);
        }
    }
    return url;
}

// The address of `path` from the page's folder `dir`: a relative one (both
// taken from the current folder when relative), so that a folder holding
// the page and the logs opens anywhere it is copied; a file: address where
// there is no relative path.
std::string link_from(const std::string& dir, const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path from = std::filesystem::absolute(dir, ec).lexically_normal();
    const std::filesystem::path to = std::filesystem::absolute(path, ec).lexically_normal();
    const std::filesystem::path relative = to.lexically_relative(from);
    if (!ec && !relative.empty()) {
        return percent_encoded(relative.string());
    }
    return "file://" + percent_encoded(to.string());
}

std::string number(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool write_file(const std::string& path, OutputKind kind, const std::string& text, std::string* error)
{
    if (!write_whole_file(path, kind, text, error)) {
        *error = "cannot write '" + path + "': " + *error;
        return false;
    }
    return true;
}

// The texts `parts`, one after another, as the whole file `path`.
bool write_file_of(const std::string& path, OutputKind kind, std::initializer_list<const std::string*> parts,
                   std::string* error)
{
    OutputFile out;
    if (!output_begin(path, kind, &out, error)) {
        *error = "cannot write '" + path + "': " + *error;
        return false;
    }
    for (const std::string* part : parts) {
        if (std::fwrite(part->data(), 1, part->size(), out.file) != part->size()) {
            *error = "cannot write '" + path + "': " + std::strerror(errno != 0 ? errno : EIO);
            output_discard(&out);
            return false;
        }
    }
    if (!output_commit(&out, error)) {
        *error = "cannot write '" + path + "': " + *error;
        return false;
    }
    return true;
}

bool make_folder(const std::string& path, std::string* error)
{
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = "cannot make the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// The plots folder is the runner's: a link at its name is replaced by a
// folder, never followed.
bool make_plots_folder(const std::string& path, std::string* error)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && unlink(path.c_str()) != 0) {
        *error = "cannot replace the link '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (!make_folder(path, error)) {
        return false;
    }
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "cannot make the folder '" + path + "': " + std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

// A folder holds one run: the plots N.svg that this run did not write go,
// and so does the plots folder when nothing else is left in it. A link at
// its name is left alone (nothing was written through it). Nothing else is
// touched.
void remove_stale_plots(const std::string& plots_dir, const std::vector<bool>& written)
{
    struct stat info {};
    if (lstat(plots_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    DIR* folder = opendir(plots_dir.c_str());
    if (folder == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (!is_plot_name(name)) {
            continue;
        }
        const std::string number = name.substr(0, name.size() - 4);
        const bool ours = number.size() <= 18 && std::stoull(number) < written.size() && written[std::stoull(number)];
        if (!ours) {
            stale.push_back(name);
        }
    }
    const int fd = dirfd(folder);
    for (const std::string& name : stale) {
        unlinkat(fd, name.c_str(), 0);
    }
    closedir(folder);
    rmdir(plots_dir.c_str());  // only when empty
}

// An inline SVG loses its XML declaration.
std::string inline_svg(const std::string& svg)
{
    if (svg.compare(0, 5, "<?xml") == 0) {
        const std::size_t end = svg.find("?>");
        return end == std::string::npos ? svg : svg.substr(end + 2);
    }
    return svg;
}

// A file's rate and channels, shown beside it, and its whole format, shown
// when the pointer rests on it.
std::string layout_text(const CaseResult& r, bool a)
{
    if (!r.opened) {
        return "";
    }
    const InputFacts& f = a ? r.facts_a : r.facts_b;
    return std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " ch";
}

std::string format_text(const CaseResult& r, bool a)
{
    if (!r.opened) {
        return "";
    }
    const InputFacts& f = a ? r.facts_a : r.facts_b;
    return format_name(f.format & SF_FORMAT_TYPEMASK) + ", " + format_name(f.format & SF_FORMAT_SUBMASK) + ", " +
           layout_text(r, a);
}

// Where a pair stands in the page's first order: failing pairs, the worst
// first; then erring ones; then passing ones (and known-bad copies that
// failed as they must); then those not run.
enum PageGroup { kGroupFailing, kGroupErring, kGroupPassing, kGroupNotRun };

PageGroup group_of(const CaseResult& r)
{
    if (r.end == kPairNotRun) {
        return kGroupNotRun;
    }
    if (is_success(r)) {  // a known-bad copy that failed too
        return kGroupPassing;
    }
    return is_error(r) ? kGroupErring : kGroupFailing;
}

// A failing pair's severity: the smallest margin it passes at, 33 when none
// does (or there was no output to compare); -1 for the other pairs.
int severity_of(const CaseResult& r)
{
    if (group_of(r) != kGroupFailing) {
        return -1;
    }
    return is_explained(r) ? r.explanation.smallest_passing : kHighestMargin + 1;
}

// ">=" as the page shows it, "≥".
std::string with_sign(std::string text)
{
    const std::size_t at = text.find(">=");
    return at == std::string::npos ? text : text.replace(at, 2, "\xE2\x89\xA5");
}

// The severity as the page words it: "passes at ≥ 28 (drop 0)", "passes
// at no margin" (whose reason the summary gives).
std::string severity_text(const CaseResult& r)
{
    if (is_explained(r) && !failed_as_expected(r)) {
        if (r.explanation.smallest_passing > kHighestMargin) {
            return "passes at no margin";
        }
        return with_sign(r.explanation.severity);
    }
    return r.end == kPairMissingOutput ? "no output to compare" : "";
}

// What the table's summary column says: the explanation's summary, or the
// message of a pair that erred or was not compared.
std::string summary_text(const CaseResult& r)
{
    if (is_explained(r) && !failed_as_expected(r)) {
        return r.explanation.summary +
               (levels_ran(r) && !r.levels_passed ? "; levels: " + r.levels_summary : std::string());
    }
    if (is_success(r) || r.end == kPairNotRun) {
        return "";
    }
    return r.error_file != 0 ? std::string("file ") + r.error_file + ": " + r.reason : r.message;
}

std::string exceeded_text(const CaseResult& r)
{
    if (r.exceeded_block < 0) {
        return "";
    }
    const double at = exceeded_seconds(r);
    return "block " + std::to_string(r.exceeded_block) + (at >= 0 ? " (" + number(at, 3) + " s)" : "") +
           " of drop " + std::to_string(r.exceeded_drop);
}

// The facts beside the summary in a pair's details.
std::string facts_text(const CaseResult& r)
{
    const Explanation& e = r.explanation;
    std::string text = with_sign(e.severity) + " \xC2\xB7 margin " + std::to_string(e.margin);
    if (e.first_over >= 0) {
        text += " \xC2\xB7 first over the margin at block " + std::to_string(e.first_over);
        if (e.seconds_known) {
            text += " (" + number(e.first_over_seconds, 3) + " s)";
        }
        text += " of drop " + std::to_string(e.drop);
        text += " \xC2\xB7 " + std::to_string(e.spans) + (e.spans == 1 ? " span" : " spans") + " over it";
        if (e.seconds_known) {
            text += ", " + number(e.over_seconds, 3) + " s in all";
        }
    }
    return text;
}

// The search's attempts that the trace does not draw (it draws drop 0 and
// the explained one), those that went alike folded into one row: drop,
// max_diff, first block over the margin.
std::string drops_table(const CaseResult& r)
{
    struct Row {
        int first;
        int last;
        const DropFigures* figures;
    };
    std::vector<Row> rows;
    for (const DropFigures& d : r.drops) {
        if (d.drop == 0 || d.drop == r.explanation.drop) {
            continue;
        }
        if (!rows.empty() && rows.back().last == d.drop - 1 && rows.back().figures->max_diff == d.max_diff &&
            rows.back().figures->exceeded_block == d.exceeded_block && rows.back().figures->outcome == d.outcome) {
            rows.back().last = d.drop;
        } else {
            rows.push_back({d.drop, d.drop, &d});
        }
    }
    if (rows.empty()) {
        return "";
    }
    std::string html_text = "<table class=\"drops\"><caption>The search's other drops at margin " +
                            std::to_string(r.explanation.margin) +
                            "</caption><thead><tr><th>drop</th><th>max_diff</th><th>first block over the margin</th>"
                            "<th>ended</th></tr></thead><tbody>\n";
    for (const Row& row : rows) {
        const DropFigures& d = *row.figures;
        const std::string drops =
            row.first == row.last ? std::to_string(row.first)
                                  : std::to_string(row.first) + "\xE2\x80\x93" + std::to_string(row.last);
        html_text += "<tr><td>" + drops + "</td><td class=\"num\">" + std::to_string(d.max_diff) + "</td><td>" +
                     (d.exceeded_block >= 0 ? std::to_string(d.exceeded_block) : std::string("none")) + "</td><td>" +
                     (d.outcome == kOutcomeFailed ? "over the margin" : outcome_name(d.outcome)) + "</td></tr>\n";
    }
    return html_text + "</tbody></table>\n";
}

// A failing pair's pictures, in their order: around the first window over
// the margin, the bins' shares, the bin means there, the whole trace, and
// the table of the other drops.
std::string pictures_html(const CaseResult& r)
{
    std::string html_text;
    const std::pair<const char*, const std::string*> figures[] = {
        {"around", &r.around_svg}, {"shares", &r.shares_svg}, {"means", &r.means_svg}, {"trace", &r.plot_svg}};
    for (const auto& figure : figures) {
        if (!figure.second->empty()) {
            html_text += std::string("<figure class=\"") + figure.first + "\">" + inline_svg(*figure.second) + "</figure>\n";
        }
    }
    return html_text + drops_table(r);
}

// The map of band level differences of a pair whose level comparison
// failed: a details element of its own among the pictures (put in as they
// come into view), the map put in only as it opens, from a script element
// at the page's end (levels_map_source): the page's script runs before the
// maps are read.
std::string levels_map_html(const CaseResult& r, const std::string& id)
{
    if (r.levels_svg.empty()) {
        return "";
    }
    return "<details class=\"levels-map\" data-source=\"levels-" + id +
           "\"><summary>level difference map</summary></details>\n";
}

std::string levels_map_source(const CaseResult& r, std::size_t i)
{
    if (r.levels_svg.empty()) {
        return "";
    }
    return "<script type=\"text/html\" id=\"levels-" + std::to_string(i) + "\"><figure class=\"levels\">" +
           inline_svg(r.levels_svg) + "</figure></script>\n";
}

// The place of a pair's pictures, and their markup in a script element
// (which costs the page nothing until they are put in).
std::string pictures_holder(const std::string& id, const std::string& pictures)
{
    return "<div class=\"pictures\" data-source=\"pictures-" + id +
           "\"><p class=\"waiting\">The pictures appear as this comes into view.</p></div>\n"
           "<script type=\"text/html\" id=\"pictures-" +
           id + "\">" + pictures + "</script>\n";
}

// A pair's details on the page: what failed and why, its pictures put in
// when it comes into view, its map of level differences as that opens; an
// erring pair's message (and its map, when the level comparison alone
// failed it).
std::string detail_html(const BatchCase& pair, const CaseResult& r, std::size_t i)
{
    const std::string id = std::to_string(i);
    const std::string word = verdict_word(r);
    std::string text = "<article class=\"detail\" id=\"pair-" + id + "\" data-position=\"" + id + "\"><h3>" +
                       html(pair.name) + " <span class=\"" + (r.end == kPairNotRun ? "not-run" : word) + "\">" + word +
                       "</span></h3>\n";
    if (!is_explained(r)) {
        text += "<p class=\"message\">" + html(r.message) + "</p>\n";
        return text + (r.levels_svg.empty() ? std::string() : pictures_holder(id, levels_map_html(r, id))) +
               "</article>\n";
    }
    const Explanation& e = r.explanation;
    text += "<p class=\"explain-summary\">" + html(e.summary) + "</p>\n<p class=\"facts\">" + html(facts_text(r)) +
            "</p>\n";
    if (!e.cause.empty()) {
        text += "<p class=\"cause\">" + html(e.cause) + "</p>\n";
    }
    return text + pictures_holder(id, pictures_html(r) + levels_map_html(r, id)) + "</article>\n";
}

// A known-bad copy that failed as expected: its explanation, folded, so
// that a reader can see it failed for the right reason.
std::string expected_html(const BatchCase& pair, const CaseResult& r, std::size_t i)
{
    const std::string id = std::to_string(i);
    const Explanation& e = r.explanation;
    std::string text = "<details class=\"expected\" id=\"pair-" + id + "\" data-position=\"" + id +
                       "\"><summary>" + html(pair.name) + " <span class=\"passed\">" + verdict_word(r) +
                       "</span></summary>\n<p class=\"explain-summary\">" + html(e.summary) +
                       "</p>\n<p class=\"facts\">" + html(facts_text(r)) + "</p>\n";
    if (!e.cause.empty()) {
        text += "<p class=\"cause\">" + html(e.cause) + "</p>\n";
    }
    return text + "</details>\n";
}

// The file of a pair's details beyond the page's first ones: one image
// (its map of level differences last).
std::string detail_file(const BatchCase& pair, const CaseResult& r)
{
    if (!is_explained(r)) {  // the level comparison alone failed it
        return stacked_svg({visible_text(pair.name) + ": " + verdict_word(r), visible_text(r.message)},
                           {r.levels_svg});
    }
    const Explanation& e = r.explanation;
    std::vector<std::string> lines = {visible_text(pair.name) + ": " + verdict_word(r), visible_text(e.summary),
                                      facts_text(r)};
    if (!e.cause.empty()) {
        lines.push_back(e.cause);
    }
    return stacked_svg(lines, {r.around_svg, r.shares_svg, r.means_svg, r.plot_svg, r.levels_svg});
}


// The page's head, its style in it, and its title.
std::string page_head(const Suite& suite)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>spectcmp-batch: " +
           html(suite.name) + "</title>\n<style>\n" + std::string(kReportCss) + "</style>\n</head>\n<body>\n";
}

// The summary: the counts, the slowest pairs and those whose rates or
// channel counts differ.
std::string summary_section(const Suite& suite, const std::vector<std::size_t>& selected,
                            const std::vector<CaseResult>& results, double seconds, bool expectations)
{
    const Totals totals = count_totals(results, 0);
    std::string page;
    page += "<h1>spectcmp-batch: " + html(suite.name) + "</h1>\n";
    // The counts, each a link to the table filtered so: "failed" counts
    // every failing verdict, as the filter's "failing" does.
    page += "<section id=\"summary\">\n<p class=\"counts\"><a href=\"#verdict=\">" + std::to_string(totals.pairs) +
            " pairs</a><a class=\"passed\" id=\"count-passed\" href=\"#verdict=passed\">" +
            std::to_string(totals.passed) + " passed</a>" +
            (expectations ? "<a class=\"passed\" id=\"count-expected\" href=\"#verdict=expected-fail\">" +
                                std::to_string(totals.expected) + " failed as expected</a>"
                          : std::string()) +
            "<a class=\"failed\" id=\"count-failed\" href=\"#verdict=failing\">" + std::to_string(totals.failed) +
            " failed</a><a class=\"open-error\" id=\"count-erred\" href=\"#verdict=erring\">" +
            std::to_string(totals.erred) + " erred</a>" +
            (totals.not_run > 0 ? "<a class=\"not-run\" id=\"count-not-run\" href=\"#verdict=not%20run\">" +
                                      std::to_string(totals.not_run) + " not run</a>"
                                : std::string()) +
            "<span>" + number(seconds, 2) + " s</span></p>\n";

    // The slowest pairs.
    std::vector<std::size_t> order(results.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&results](std::size_t x, std::size_t y) { return results[x].seconds > results[y].seconds; });
    page += "<div class=\"side\"><div>\n<h2>Slowest pairs</h2>\n<ol id=\"slowest\">\n";
    for (std::size_t i = 0; i < order.size() && i < 5; ++i) {
        page += "<li>" + html(suite.cases[selected[order[i]]].name) + " (" + number(results[order[i]].seconds, 3) +
                " s)</li>\n";
    }
    page += "</ol>\n</div>";
    std::string mismatched;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (is_mismatched(results[i])) {
            mismatched += "<li>" + html(suite.cases[selected[i]].name) + ": " + html(mismatch_text(results[i])) + "</li>\n";
        }
    }
    page += "<div>\n<h2>Rates or channel counts that differ</h2>\n";
    page += mismatched.empty() ? "<p id=\"mismatched\">none</p>\n" : "<ul id=\"mismatched\">\n" + mismatched + "</ul>\n";
    page += "</div></div>\n</section>\n";
    return page;
}

// The first order: failing pairs, the worst first; erring ones; passing
// ones; those not run; each group in suite order.
std::vector<std::size_t> first_order_of(const std::vector<CaseResult>& results)
{
    std::vector<std::size_t> first_order(results.size());
    std::iota(first_order.begin(), first_order.end(), 0);
    std::stable_sort(first_order.begin(), first_order.end(), [&results](std::size_t x, std::size_t y) {
        const PageGroup gx = group_of(results[x]);
        const PageGroup gy = group_of(results[y]);
        return gx != gy ? gx < gy : severity_of(results[x]) > severity_of(results[y]);
    });
    return first_order;
}

// The pairs' section: the table's controls and head; its rows come from the
// pairs' data.
std::string pairs_section(const std::vector<CaseResult>& results, bool expectations)
{
    std::string page;
    // A check's verdict, and those of known-bad copies, where the run has
    // them.
    const bool any_mismatched = std::any_of(results.begin(), results.end(), [](const CaseResult& r) {
        return r.end == kPairDecided && r.outcome == kOutcomeMismatched;
    });
    page += "<section>\n<h2>Pairs</h2>\n<div class=\"controls\"><input id=\"filter\" type=\"search\" "
            "placeholder=\"filter by name or file\" aria-label=\"filter\"> <select id=\"verdict\" aria-label=\"verdict\">"
            "<option value=\"\">every verdict</option><option value=\"failing\" title=\"failed, failed-length, " +
            std::string(any_mismatched ? "mismatched, " : "") + "missing-output" +
            (expectations ? ", unexpected-pass" : "") +
            "\">failing</option><option value=\"erring\" title=\"open-error, read-error, timed-out\">"
            "erring</option>";
    for (int outcome = 0; outcome < kOutcomes; ++outcome) {
        const bool shown = outcome != kOutcomeMismatched || any_mismatched;
        if (shown) {
            page += std::string("<option>") + outcome_word(static_cast<Outcome>(outcome)) + "</option>";
        }
    }
    page += "<option>missing-output</option>";
    if (expectations) {
        page += "<option>expected-fail</option><option>unexpected-pass</option>";
    }
    // The verdicts of a stopped pair, where the run has one.
    for (const PairEnd stopped : {kPairTimedOut, kPairNotRun}) {
        const auto found = std::find_if(results.begin(), results.end(),
                                        [stopped](const CaseResult& r) { return r.end == stopped; });
        if (found != results.end()) {
            page += std::string("<option>") + verdict_word(*found) + "</option>";
        }
    }
    page += "</select> <span id=\"shown\"></span> <span class=\"pager\"><button id=\"previous\" type=\"button\">"
            "\xE2\x86\x90 previous</button><span id=\"page\"></span><button id=\"next\" type=\"button\">next "
            "\xE2\x86\x92</button></span></div>\n";
    page += "<table id=\"pairs\">\n<thead><tr><th data-key=\"name\">name</th><th data-key=\"verdict\">verdict</th>"
            "<th data-key=\"margin\" data-type=\"number\">margin</th>"
            "<th data-key=\"severity\" data-type=\"number\">severity</th><th data-key=\"summary\">summary</th>"
            "<th data-key=\"drop\" data-type=\"number\">drop</th><th data-key=\"maxdiff\" data-type=\"number\">max_diff</th>"
            "<th data-key=\"exceeded\" data-type=\"number\">first over margin</th><th>files</th>"
            "<th data-key=\"seconds\" data-type=\"number\">seconds</th><th></th></tr></thead>\n<tbody></tbody>\n</table>\n"
            "<div class=\"controls pager\"><button class=\"previous\" type=\"button\">\xE2\x86\x90 previous</button>"
            "<span class=\"page\"></span><button class=\"next\" type=\"button\">next \xE2\x86\x92</button></div>\n"
            "</section>\n";
    return page;
}

// The details of the failing and erring pairs: the first ones' on the
// page, the later ones' pictures in files of their own (plots/N.svg).
struct PageDetails {
    std::string html;                // the details shown on the page
    std::string expected;            // the known-bad copies that failed as expected, folded
    std::string maps;                // the maps of level differences of those shown, for the page's end
    std::size_t on_page = 0;         // how many
    std::vector<std::string> links;  // each pair's details (empty: none)
    std::vector<bool> written;       // plots/N.svg of this run
};

// The details of the first failing and erring pairs in the first order;
// the later ones' pictures are files of their own. False, with `error`,
// when a file could not be written.
bool write_details(const std::string& dir, const Suite& suite, const std::vector<std::size_t>& selected,
                   const std::vector<CaseResult>& results, const std::vector<std::size_t>& first_order,
                   const PictureSpool* spool, PageDetails* page_details, std::string* error)
{
    std::string& details = page_details->html;
    std::vector<std::string>& detail_links = page_details->links;
    std::size_t& inline_details = page_details->on_page;
    std::vector<bool>& written = page_details->written;
    detail_links.assign(results.size(), std::string());
    written.assign(results.size(), false);
    const std::string plots_dir = dir + "/plots";
    bool plots_made = false;
    CaseResult copy;  // a pair's result with its pictures, one pair at a time
    for (const std::size_t i : first_order) {
        const PageGroup group = group_of(results[i]);
        if (group != kGroupFailing && group != kGroupErring) {
            break;
        }
        const CaseResult* shown = nullptr;
        if (!with_pictures(spool, i, results[i], &copy, &shown, error)) {
            return false;
        }
        const CaseResult& r = *shown;
        const BatchCase& pair = suite.cases[selected[i]];
        if (inline_details < kInlinePlots) {
            details += detail_html(pair, r, i);
            page_details->maps += levels_map_source(r, i);
            detail_links[i] = "#pair-" + std::to_string(i);
            ++inline_details;
            continue;
        }
        if ((!is_explained(r) || r.plot_svg.empty()) && r.levels_svg.empty()) {
            continue;  // an erring pair: its message is in the table
        }
        if (!plots_made && !make_plots_folder(plots_dir, error)) {
            return false;
        }
        plots_made = true;
        const std::string file = "plots/" + std::to_string(i) + ".svg";
        if (!write_file(dir + "/" + file, kOwnFile, detail_file(pair, r), error)) {
            return false;
        }
        written[i] = true;
        detail_links[i] = file;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (failed_as_expected(results[i]) && is_explained(results[i])) {
            page_details->expected += expected_html(suite.cases[selected[i]], results[i], i);
            detail_links[i] = "#pair-" + std::to_string(i);
        }
    }
    if (!page_details->expected.empty()) {
        page_details->expected = "<h2>Known-bad copies that failed as expected</h2>\n<div id=\"expected\">\n" +
                                 page_details->expected + "</div>\n";
    }
    return true;
}

// The pairs' data, in suite order: what the table's rows are made from.
std::string pair_data(const std::string& dir, const Suite& suite, const std::vector<std::size_t>& selected,
                      const std::vector<CaseResult>& results, const std::vector<std::size_t>& rank,
                      const std::vector<std::string>& detail_links)
{
    std::string data;
    JsonWriter json(&data, JsonWriter::kPage);
    json.begin_array();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const BatchCase& pair = suite.cases[selected[i]];
        const CaseResult& r = results[i];
        const std::string word = verdict_word(r);
        // One class: an expected failure is shown as the success it is,
        // a pair a check failed or a known-bad copy that passed as failed.
        const std::string word_class = r.end == kPairNotRun                                ? "not-run"
                                       : failed_as_expected(r)                             ? "passed"
                                       : word == "mismatched" || word == "unexpected-pass" ? "failed"
                                                                                           : word;
        data += i > 0 ? ",\n" : "";
        json.begin_object();
        json.integer("position", static_cast<long long>(i));
        json.integer("rank", static_cast<long long>(rank[i]));
        json.integer("group", group_of(r));
        json.text("name", pair.name);
        json.text("verdict", word);
        json.text("cls", word_class);
        if (pair.score) {
            json.integer("margin", pair.margin);
        } else {
            json.null("margin");  // MARGIN -: the level comparison alone
        }
        json.integer(result_field(ExplanationField::smallest_passing).page, severity_of(r));
        json.text(result_field(ExplanationField::severity).page, severity_text(r));
        json.text(result_field(ExplanationField::summary).page, summary_text(r));
        if (r.end != kPairNotRun && r.attempts > 0 && r.check.empty()) {
            json.integer("drop", r.drop);
        } else {
            json.null("drop");
        }
        json.integer("maxdiff", r.compared ? r.max_diff : -1);
        json.integer("exceeded", r.exceeded_block);
        json.text("first", exceeded_text(r));
        json.text("a", pair.path_a);
        json.text("b", pair.path_b);
        json.text("la", layout_text(r, true));
        json.text("lb", layout_text(r, false));
        json.text("fa", format_text(r, true));
        json.text("fb", format_text(r, false));
        // In milliseconds, as the table and the slowest pairs show it: a
        // finer value would be rounded twice in the table.
        json.number("seconds", number(r.seconds, 3));
        if (r.log_path.empty()) {
            json.null("log");
        } else {
            json.text("log", link_from(dir, r.log_path));
        }
        json.text_or_null("detail", detail_links[i]);
        if (levels_ran(r)) {
            using R = CaseResultField;
            json.number(result_field(R::levels_tolerance).page, number(r.levels_tolerance, 2));
            json.text(result_field(R::levels_passed).page, r.levels_passed ? "passed" : "failed");
            json.text(result_field(R::levels_summary).page, r.levels_summary);
            json.number(result_field(R::levels_difference_db).page, number(r.levels_difference_db, 2));
        }
        json.end_object();
    }
    json.end_array();
    return data;
}

// The head of the details' section.
std::string details_head(const PageDetails& details)
{
    std::string page = "<section id=\"details\">\n<h2>Failing and erring pairs</h2>\n";
    if (details.html.empty()) {
        page += "<p>none</p>\n";
    } else {
        page += "<p class=\"facts\">The first " + std::to_string(details.on_page) +
                " in the table's first order; the others open from their rows.</p>\n";
    }
    return page;
}

}  // namespace

bool write_html_report(const std::string& dir, const Suite& suite, const std::vector<std::size_t>& selected,
                       const std::vector<CaseResult>& results, double seconds, std::string* error,
                       const PictureSpool* spool)
{
    if (!make_folder(dir, error)) {
        return false;
    }
    const bool expectations = suite_expects_failures(suite.cases);
    std::string page = page_head(suite) + summary_section(suite, selected, results, seconds, expectations);
    const std::vector<std::size_t> first_order = first_order_of(results);
    std::vector<std::size_t> rank(results.size());
    for (std::size_t k = 0; k < first_order.size(); ++k) {
        rank[first_order[k]] = k;
    }
    page += pairs_section(results, expectations);
    PageDetails details;
    if (!write_details(dir, suite, selected, results, first_order, spool, &details, error)) {
        return false;
    }
    const std::string data = pair_data(dir, suite, selected, results, rank, details.links);
    page += details_head(details);
    // Written in its parts, none of them copied into one text.
    const std::string after_details = "</section>\n<script type=\"application/json\" id=\"pair-data\">";
    const std::string script = std::string("</script>\n<script>\n") + kReportJs + "</script>\n";
    const std::string end = "</body>\n</html>\n";
    if (!write_file_of(dir + "/index.html", kOwnReport,
                       {&page, &details.html, &details.expected, &after_details, &data, &script, &details.maps, &end},
                       error)) {
        return false;
    }
    // Once the new page is in place: the earlier one may have linked them.
    remove_stale_plots(dir + "/plots", details.written);
    return true;
}
