#ifndef SPECTCMP_BATCH_TEXT_ESCAPE_H
#define SPECTCMP_BATCH_TEXT_ESCAPE_H

// Text as JSON strings, XML text and lines for a terminal. Paths can hold
// any bytes. Every output shows a name, a path or a message as
// visible_text has it, which is valid UTF-8 with no control character, and
// one to one: two names that differ show as two. Below that, as a last
// guard, in JSON and XML a byte that does not begin a valid UTF-8 sequence
// comes out as U+FFFD, and so does a character XML cannot hold at all
// (control characters other than tab, line feed and carriage return, and
// U+FFFE and U+FFFF).
//
// The control characters, which names may not hold and which no output
// holds raw: the C0 controls (U+0000 to U+001F), DEL and the C1 controls
// (U+007F to U+009F), the line and paragraph separators (U+2028, U+2029),
// and the bidirectional controls (U+202A to U+202E, U+2066 to U+2069),
// which would reorder the text around them.

#include <cstddef>
#include <string>

// The length of the valid UTF-8 sequence at text[at] (1 to 4), or 0.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at);

bool is_valid_utf8(const std::string& text);

// The code point of the valid UTF-8 sequence of `length` bytes at text[at].
unsigned code_point_at(const std::string& text, std::size_t at, std::size_t length);

// Whether `code` is one of the control characters above.
bool is_control_character(unsigned code);

// The first control character of valid UTF-8 `text` as "U+0085", or "".
std::string first_control_character(const std::string& text);

// Whether `code` is one of the two characters of Unicode's that XML can
// not hold, U+FFFE and U+FFFF.
bool is_xml_non_character(unsigned code);

// `text` as every output of spectcmp-batch shows it: a backslash as \\,
// tab, line feed and carriage return as \t, \n and \r, the other controls
// as \x1b (below U+0080) or \u0085, \u202e (above), U+FFFE and U+FFFF as
// \ufffe and \uffff, and a byte that does not begin a valid UTF-8 sequence
// as \xe9. Anything else is itself, so the text can be read back without
// doubt.
std::string visible_text(const std::string& text);

// The same with line feeds kept, for text of many lines (JUnit's
// system-out).
std::string visible_lines(const std::string& text);

// The number of characters (code points; invalid bytes count one each).
std::size_t character_count(const std::string& text);

// Appends `text` as a JSON string, quotes included; the control characters
// as \u escapes.
void append_json_string(std::string* out, const std::string& text);

// Appends `text` escaped for XML character data, or for an attribute value
// in double quotes (line breaks and tabs then as character references). The
// control characters XML can hold come out as character references
// (&#x85;), those it cannot as U+FFFD.
void append_xml_text(std::string* out, const std::string& text, bool attribute);

#endif
