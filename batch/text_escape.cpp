/*
 * Walks byte strings that may not be UTF-8 and writes them out escaped for a terminal, JSON or
 * XML. The walkers share one pattern: utf8_sequence_length validates the sequence at an offset,
 * code_point_at decodes it, and the loop advances by that length, or by one byte when the length
 * is 0. That single-byte step is what guarantees progress on bad input and lets decoding resume at
 * the next valid character.
 */
#include "batch/text_escape.h"

#include <cstdio>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

unsigned byte_at(const std::string& text, std::size_t at)
{
    return static_cast<unsigned char>(text[at]);
}

}  // namespace

// Needs at < text.size(). The lead byte fixes the length and supplies the top bits, and each
// following byte adds six more: E2 82 AC starts at 2, becomes 0x82, then 0x20AC, and gives 3.
// Leads C0 and C1 could only begin overlong forms, and those from F5 up only values past U+10FFFF,
// so they give 0 at once.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at)
{
    const unsigned lead = byte_at(text, at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the following bytes are read, so a sequence cut off by the end of the text
    // counts as invalid instead of being read past the end.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byte_at(text, at + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

bool is_valid_utf8(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// Validates nothing: `length` must come from utf8_sequence_length at the same offset. A length of
// 0 or 1 returns the byte itself.
unsigned code_point_at(const std::string& text, std::size_t at, std::size_t length)
{
    const unsigned lead = byte_at(text, at);
    if (length <= 1) {
        return lead;
    }
    // The shift yields the lead byte's payload mask: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (byte_at(text, at + i) & 0x3F);
    }
    return code;
}

bool is_control_character(unsigned code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

bool is_xml_non_character(unsigned code) { return code == 0xFFFE || code == 0xFFFF; }

std::string first_control_character(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        // Invalid bytes are passed over, not reported; a caller that cares must ask is_valid_utf8
        // as well.
        if (length == 0) {
            ++at;
            continue;
        }
        const unsigned code = code_point_at(text, at, length);
        if (is_control_character(code)) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", code);
            return name;
        }
        at += length;
    }
    return "";
}

namespace {

// visible_text, with line feeds kept as they are or escaped.
std::string visible(const std::string& text, bool keep_line_feeds)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        char escaped[16];
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte_at(text, at));
            out.append(escaped);
            ++at;
            continue;
        }
        const unsigned code = code_point_at(text, at, length);
        // Doubling the backslash keeps the output one to one: a backslash followed by the letter n
        // shows as \\n, a real line feed as \n.
        if (code == '\\') {
            out.append("\\\\");
        } else if (code == '\t') {
            out.append("\\t");
        } else if (code == '\n') {
            out.append(keep_line_feeds ? "\n" : "\\n");
        } else if (code == '\r') {
            out.append("\\r");
        } else if (is_control_character(code) || is_xml_non_character(code)) {
            std::snprintf(escaped, sizeof escaped, code < 0x80 ? "\\x%02x" : "\\u%04x", code);
            out.append(escaped);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

}  // namespace

std::string visible_text(const std::string& text) { return visible(text, false); }

std::string visible_lines(const std::string& text) { return visible(text, true); }

std::size_t character_count(const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        const std::size_t length = utf8_sequence_length(text, at);
        at += length == 0 ? 1 : length;
    }
    return count;
}

void append_json_string(std::string* out, const std::string& text)
{
    out->push_back('"');
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            out->append(kReplacement);
            ++at;
            continue;
        }
        const char c = text[at];
        const unsigned code = code_point_at(text, at, length);
        // Comparing the first byte alone is enough, since the lead of a longer sequence is 0x80 or
        // above and cannot equal an ASCII character.
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(c);
        } else if (c == '\n') {
            out->append("\\n");
        } else if (c == '\t') {
            out->append("\\t");
        } else if (c == '\r') {
            out->append("\\r");
        } else if (is_control_character(code)) {
            // Holds the backslash, the u, four digits and the terminator. Four digits suffice
            // because the highest control character is U+2069, so no surrogate pair is needed.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
            out->append(escaped);
        } else {
            out->append(text, at, length);
        }
        at += length;
    }
    out->push_back('"');
}

void append_xml_text(std::string* out, const std::string& text, bool attribute)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            out->append(kReplacement);
            ++at;
            continue;
        }
        const unsigned code = code_point_at(text, at, length);
        // DEL is named on its own because it is a single byte; the other one-byte controls go on
        // to the switch, where most have no valid XML form.
        if (code == 0x7F || (length > 1 && is_control_character(code))) {
            char reference[16];
            std::snprintf(reference, sizeof reference, "&#x%X;", code);
            out->append(reference);
            at += length;
            continue;
        }
        if (length > 1) {
            if (is_xml_non_character(code)) {
                out->append(kReplacement);
            } else {
                out->append(text, at, length);
            }
            at += length;
            continue;
        }
        // Only one-byte characters get here, so the offset moves by one.
        const char c = text[at++];
        switch (c) {
        case '&':
            out->append("&amp;");
            break;
        case '<':
            out->append("&lt;");
            break;
        case '>':
            out->append("&gt;");
            break;
        case '"':
            out->append(attribute ? "&quot;" : "\"");
            break;
        case '\n':
            // An XML parser turns a raw line feed or tab inside an attribute value into a space; a
            // character reference survives.
            out->append(attribute ? "&#10;" : "\n");
            break;
        case '\r':
            // Written as a reference in plain text too, because parsers normalize a raw carriage
            // return to a line feed.
            out->append("&#13;");
            break;
        case '\t':
            out->append(attribute ? "&#9;" : "\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out->append(kReplacement);
            } else {
                out->push_back(c);
            }
        }
    }
}
