#include "batch/html_report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <system_error>

#include <sndfile.h>

#include "batch/output_checks.h"
#include "batch/output_file.h"
#include "batch/pair_line.h"
#include "batch/text_escape.h"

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

// A path as a file: address (a relative one taken from the current
// folder), every byte but the unreserved ones and the slashes
// percent-encoded.
std::string file_url(const std::string& path)
{
    std::string url = "file://";
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        std::error_code ec;
        absolute = (std::filesystem::current_path(ec) / path).string();
    }
    for (const char c : absolute) {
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

std::string file_cell(const std::string& label, const std::string& path)
{
    return "<div><span class=\"which\">" + label + "</span> " + html(path) + "</div>";
}

std::string format_text(const CaseResult& r, bool a)
{
    if (!r.opened) {
        return "";
    }
    const InputFacts& f = a ? r.facts_a : r.facts_b;
    return format_name(f.format & SF_FORMAT_TYPEMASK) + ", " + format_name(f.format & SF_FORMAT_SUBMASK) + ", " +
           std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " ch";
}

const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .3em; } h2 { font-size: 1.1em; margin: 1.2em 0 .4em; }
.counts span { display: inline-block; margin-right: 1.2em; font-weight: 600; }
.passed { color: #1a7f37; } .failed, .failed-length, .missing-output { color: #c62828; }
.open-error, .read-error, .timed-out { color: #b26a00; } .not-run { color: #777; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 3px 8px; border-bottom: 1px solid #ddd; vertical-align: top; }
th[data-key] { cursor: pointer; user-select: none; white-space: nowrap; }
th[aria-sort="ascending"]::after { content: " \25B2"; } th[aria-sort="descending"]::after { content: " \25BC"; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.which { color: #777; font-size: .85em; }
.controls { margin: .5em 0; } .controls input { width: 22em; }
figure { margin: 1em 0; } figcaption { font-weight: 600; margin-bottom: .3em; }
figure svg { max-width: 100%; height: auto; border: 1px solid #eee; }
)";

// Sorting by a click on a column (numbers as numbers), filtering by text
// and by verdict; the state can also come from the address:
// index.html#sort=max_diff&order=descending&verdict=failed&filter=text
const char* kScript = R"(
(function () {
  var table = document.getElementById('pairs');
  var body = table.tBodies[0];
  var filter = document.getElementById('filter');
  var verdict = document.getElementById('verdict');
  var shown = document.getElementById('shown');
  function sortBy(key, order) {
    var heads = table.tHead.rows[0].cells;
    var numeric = false;
    for (var i = 0; i < heads.length; i++) {
      var h = heads[i];
      if (h.dataset.key === key) { h.setAttribute('aria-sort', order); numeric = h.dataset.type === 'number'; }
      else { h.removeAttribute('aria-sort'); }
    }
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = a.dataset[key], y = b.dataset[key], c;
      if (numeric) { c = parseFloat(x) - parseFloat(y); } else { c = x < y ? -1 : x > y ? 1 : 0; }
      if (c === 0) { c = parseInt(a.dataset.position, 10) - parseInt(b.dataset.position, 10); }
      return order === 'descending' ? -c : c;
    });
    rows.forEach(function (r) { body.appendChild(r); });
  }
  function apply() {
    var text = filter.value.toLowerCase(), wanted = verdict.value, count = 0;
    Array.prototype.forEach.call(body.rows, function (r) {
      var show = (!wanted || r.dataset.verdict === wanted) && r.dataset.text.indexOf(text) >= 0;
      r.hidden = !show;
      if (show) { count++; }
    });
    shown.textContent = count + ' of ' + body.rows.length + ' pairs shown';
  }
  table.tHead.addEventListener('click', function (e) {
    var h = e.target.closest('th[data-key]');
    if (!h) { return; }
    sortBy(h.dataset.key, h.getAttribute('aria-sort') === 'ascending' ? 'descending' : 'ascending');
  });
  filter.addEventListener('input', apply);
  verdict.addEventListener('change', apply);
  // A part that is not KEY=VALUE, or whose value is not valid
  // percent-encoding (#filter=%), is left out.
  var state = Object.create(null);
  location.hash.replace(/^#/, '').split('&').forEach(function (part) {
    var kv = part.split('=');
    if (kv.length !== 2) { return; }
    try { state[kv[0]] = decodeURIComponent(kv[1]); } catch (e) { /* malformed: ignored */ }
  });
  if (state.filter) { filter.value = state.filter; }
  if (state.verdict) { verdict.value = state.verdict; }
  if (state.sort) { sortBy(state.sort, state.order === 'descending' ? 'descending' : 'ascending'); }
  apply();
})();
)";

}  // namespace

bool write_html_report(const std::string& dir, const Suite& suite, const std::vector<std::size_t>& selected,
                       const std::vector<CaseResult>& results, double seconds, std::string* error)
{
    if (!make_folder(dir, error)) {
        return false;
    }
    const Totals totals = count_totals(results, 0);
    const bool expectations = suite_expects_failures(suite.cases);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>spectcmp-batch: " +
                       html(suite.name) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>spectcmp-batch: " + html(suite.name) + "</h1>\n";
    page += "<section id=\"summary\">\n<p class=\"counts\"><span>" + std::to_string(totals.pairs) +
            " pairs</span><span class=\"passed\" id=\"count-passed\">" + std::to_string(totals.passed) +
            " passed</span>" +
            (expectations ? "<span class=\"passed\" id=\"count-expected\">" + std::to_string(totals.expected) +
                                " failed as expected</span>"
                          : std::string()) +
            "<span class=\"failed\" id=\"count-failed\">" + std::to_string(totals.failed) +
            " failed</span><span class=\"open-error\" id=\"count-erred\">" + std::to_string(totals.erred) +
            " erred</span>" +
            (totals.not_run > 0 ? "<span class=\"not-run\" id=\"count-not-run\">" + std::to_string(totals.not_run) +
                                      " not run</span>"
                                : std::string()) +
            "<span>" + number(seconds, 2) + " s</span></p>\n";

    // The slowest pairs.
    std::vector<std::size_t> order(results.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&results](std::size_t x, std::size_t y) { return results[x].seconds > results[y].seconds; });
    page += "<h2>Slowest pairs</h2>\n<ol id=\"slowest\">\n";
    for (std::size_t i = 0; i < order.size() && i < 5; ++i) {
        page += "<li>" + html(suite.cases[selected[order[i]]].name) + " (" + number(results[order[i]].seconds, 3) +
                " s)</li>\n";
    }
    page += "</ol>\n";
    std::string mismatched;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (is_mismatched(results[i])) {
            mismatched += "<li>" + html(suite.cases[selected[i]].name) + ": " + html(mismatch_text(results[i])) + "</li>\n";
        }
    }
    page += "<h2>Rates or channel counts that differ</h2>\n";
    page += mismatched.empty() ? "<p id=\"mismatched\">none</p>\n" : "<ul id=\"mismatched\">\n" + mismatched + "</ul>\n";
    page += "</section>\n";

    // The table.
    page += "<section>\n<h2>Pairs</h2>\n<div class=\"controls\"><input id=\"filter\" type=\"search\" "
            "placeholder=\"filter by name or file\" aria-label=\"filter\"> <select id=\"verdict\" aria-label=\"verdict\">"
            "<option value=\"\">every verdict</option>";
    for (int outcome = 0; outcome < kOutcomes; ++outcome) {
        // A check's verdict where the run has one.
        const bool shown = outcome != kOutcomeMismatched ||
                           std::any_of(results.begin(), results.end(), [](const CaseResult& r) {
                               return r.end == kPairDecided && r.outcome == kOutcomeMismatched;
                           });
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
    page += "</select> <span id=\"shown\"></span></div>\n";
    page += "<table id=\"pairs\">\n<thead><tr><th data-key=\"name\">name</th><th data-key=\"verdict\">verdict</th>"
            "<th data-key=\"drop\" data-type=\"number\">drop</th><th data-key=\"maxdiff\" data-type=\"number\">max_diff</th>"
            "<th data-key=\"exceeded\" data-type=\"number\">first over the margin</th><th>files</th><th>formats</th>"
            "<th data-key=\"seconds\" data-type=\"number\">seconds</th><th></th></tr></thead>\n<tbody>\n";
    std::string plots;
    std::size_t plotted = 0;
    const std::string plots_dir = dir + "/plots";
    bool plots_made = false;
    std::vector<bool> written(results.size(), false);  // plots/N.svg of this run
    for (std::size_t i = 0; i < results.size(); ++i) {
        const BatchCase& pair = suite.cases[selected[i]];
        const CaseResult& r = results[i];
        const std::string word = verdict_word(r);
        // One class: an expected failure is shown as the success it is,
        // a pair a check failed or a known-bad copy that passed as failed.
        const std::string word_class = r.end == kPairNotRun                              ? "not-run"
                                       : failed_as_expected(r)                           ? "passed"
                                       : word == "mismatched" || word == "unexpected-pass" ? "failed"
                                                                                         : word;
        const double at = exceeded_seconds(r);
        std::string exceeded;
        if (r.exceeded_block >= 0) {
            exceeded = "block " + std::to_string(r.exceeded_block) + (at >= 0 ? " (" + number(at, 3) + " s)" : "");
        }
        std::string links;
        if (!r.plot_svg.empty()) {
            const std::string id = "plot-" + std::to_string(i);
            if (plotted < kInlinePlots) {
                plots += "<figure id=\"" + id + "\" class=\"plot\"><figcaption>" + html(pair.name) + ": " +
                         html(r.message) + "</figcaption>\n" + inline_svg(r.plot_svg) + "</figure>\n";
                links += "<a href=\"#" + id + "\">plot</a>";
            } else {
                if (!plots_made && !make_plots_folder(plots_dir, error)) {
                    return false;
                }
                plots_made = true;
                const std::string file = "plots/" + std::to_string(i) + ".svg";
                if (!write_file(dir + "/" + file, kOwnFile, r.plot_svg, error)) {
                    return false;
                }
                written[i] = true;
                plots += "<p class=\"plot-file\"><a href=\"" + file + "\">" + html(pair.name) + "</a>: " +
                         html(r.message) + "</p>\n";
                links += "<a href=\"" + file + "\">plot</a>";
            }
            ++plotted;
        }
        if (!r.log_path.empty()) {
            links += std::string(links.empty() ? "" : " ") + "<a href=\"" + file_url(r.log_path) + "\">log</a>";
        }
        std::string text = pair.name + " " + pair.path_a + " " + pair.path_b;
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        page += "<tr data-position=\"" + std::to_string(i) + "\" data-name=\"" + html(pair.name) + "\" data-verdict=\"" +
                word + "\" data-drop=\"" + std::to_string(r.drop) + "\" data-maxdiff=\"" +
                std::to_string(r.compared ? r.max_diff : -1) + "\" data-exceeded=\"" +
                std::to_string(r.exceeded_block) + "\" data-seconds=\"" + number(r.seconds, 4) + "\" data-text=\"" +
                html(text) + "\">";
        page += "<td>" + html(pair.name) + "</td><td class=\"" + word_class + "\">" + word + "</td><td class=\"num\">" +
                (r.end != kPairNotRun && r.check.empty() ? std::to_string(r.drop) : "") + "</td><td class=\"num\">" + (r.compared ? std::to_string(r.max_diff) : "") +
                "</td><td>" + exceeded + "</td><td>" + file_cell("A", pair.path_a) + file_cell("B", pair.path_b) +
                "</td><td>" + file_cell("A", format_text(r, true)) + file_cell("B", format_text(r, false)) +
                "</td><td class=\"num\">" + number(r.seconds, 3) + "</td><td>" + links + "</td></tr>\n";
    }
    page += "</tbody>\n</table>\n</section>\n";
    page += "<section id=\"plots\">\n<h2>Plots of the pairs that failed or erred</h2>\n" +
            (plots.empty() ? std::string("<p>none</p>\n") : plots) + "</section>\n";
    page += std::string("<script>") + kScript + "</script>\n</body>\n</html>\n";
    if (!write_file(dir + "/index.html", kOwnReport, page, error)) {
        return false;
    }
    // Once the new page is in place: the earlier one may have linked them.
    remove_stale_plots(plots_dir, written);
    return true;
}
