#ifndef SPECTCMP_BATCH_PICTURE_CHECK_H
#define SPECTCMP_BATCH_PICTURE_CHECK_H

// The check of a picture that a shard's results carry into a merged page
// (inline in its HTML, or a plot N.svg of its own): it must read as the
// plots draw them (plot/plot_svg.cpp, plot/explain_svg.cpp), read as XML
// with nothing a browser could read otherwise.
//
// One <svg> element, with the SVG namespace, holding only the elements
// the plots draw (g, rect, line, path, text and title, each where the
// plots put it), each with only the attributes they draw (no event
// handler, link, style or namespace other than SVG's), each value in
// double quotes and of the characters the plots write: no reference to
// anything outside the picture (no URL, no url(...), no ':' or '/'), no
// character reference, no parenthesis but in a transform's translate()
// and rotate(). Texts are valid UTF-8 with no control character but line
// breaks and tabs, and no markup: '<', '>' and '&' only as &lt;, &gt; and
// &amp; (with &quot; and &apos;). No comment, CDATA section, processing
// instruction or document type; a blank is a space, tab, line feed or
// carriage return only (not a form feed); names are as the plots write
// them, in their case.

#include <string>

// Whether `svg` is empty or such a picture; when not, `why` says what is
// wrong where (a byte offset).
bool is_plain_picture(const std::string& svg, std::string* why);

#endif
