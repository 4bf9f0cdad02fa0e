#ifndef SPECTCMP_BATCH_PAGE_PAGE_FILES_H
#define SPECTCMP_BATCH_PAGE_PAGE_FILES_H

// The report page's style and script, each the whole text of its file in
// batch/page/, put into the program when it is built (cmake/embed_text.cmake).

// report.css.
extern const char kReportCss[];

// report.js, the table: rendered a page of rows at a time from the pairs'
// data, sorted by a click on a column (numbers as numbers), filtered by text
// and by verdict ("failing" and "erring" stand for several); the state can
// also come from the address:
// index.html#sort=maxdiff&order=descending&verdict=failing&filter=text&page=2.
// Until a column is chosen, failing pairs come first, the worst first, then
// erring ones, then passing ones. A pair's pictures are put in as its
// details come into view.
extern const char kReportJs[];

#endif
