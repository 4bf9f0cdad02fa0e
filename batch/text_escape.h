#ifndef SPECTCMP_BATCH_TEXT_ESCAPE_H
#define SPECTCMP_BATCH_TEXT_ESCAPE_H

// Text as JSON strings and XML text. Paths can hold any bytes: a byte that
// does not begin a valid UTF-8 sequence comes out as U+FFFD, and so does a
// character XML cannot hold at all (control characters other than tab, line
// feed and carriage return).

#include <cstddef>
#include <string>

// The length of the valid UTF-8 sequence at text[at] (1 to 4), or 0.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at);

bool is_valid_utf8(const std::string& text);

// The number of characters (code points; invalid bytes count one each).
std::size_t character_count(const std::string& text);

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string* out, const std::string& text);

// Appends `text` escaped for XML character data, or for an attribute value
// in double quotes (line breaks and tabs then as character references).
void append_xml_text(std::string* out, const std::string& text, bool attribute);

#endif
