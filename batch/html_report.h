#ifndef SPECTCMP_BATCH_HTML_REPORT_H
#define SPECTCMP_BATCH_HTML_REPORT_H

// The report page of a run, DIR/index.html: self-contained (its styles and
// its script inline, nothing fetched from a network), so that it opens from
// a CI artefact store or a local disk. A summary (passed, failed, erred,
// each a link to its rows; the slowest pairs; the pairs whose rates or
// channel counts differ), a table of every pair (its rows rendered a page
// at a time from the pairs' data, failing pairs first by severity, then
// erring, then passing ones) that sorts by a click on a column and filters
// by text and verdict, and the details of every failing or erring pair:
// for a failing pair its explanation in words and pictures (inline for the
// first kInlinePlots in the table's first order, put in as they come into
// view; one image each, DIR/plots/N.svg, for the rest), for an erring one
// its message. A known-bad copy that failed as expected, and a pair a check
// failed before any attempt, have no details. Links to the logs are
// relative to DIR. Every name and path is escaped for HTML. Every file is
// written whole and renamed into place (output_file.h); once the page is,
// the plots N.svg that this run did not write are removed, and the plots
// folder too when that leaves it empty: the folder holds one run.

#include <cstddef>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "batch/case_result.h"
#include "batch/picture_spool.h"

constexpr std::size_t kInlinePlots = 100;

// False, with `error` saying why, when the folder or a file in it cannot be
// written. The pictures of the pairs that `spool` holds are taken from it,
// one pair at a time.
bool write_html_report(const std::string& dir, const Suite& suite, const std::vector<std::size_t>& selected,
                       const std::vector<CaseResult>& results, double seconds, std::string* error,
                       const PictureSpool* spool = nullptr);

#endif
