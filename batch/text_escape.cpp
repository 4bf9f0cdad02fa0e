#include "batch/text_escape.h"

#include <cstdio>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

unsigned byte_at(const std::string& text, std::size_t at)
{
    return static_cast<unsigned char>(text[at]);
}

}  // namespace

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
        if (length > 1) {
            out->append(text, at, length);
        } else if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(c);
        } else if (c == '\n') {
            out->append("\\n");
        } else if (c == '\t') {
            out->append("\\t");
        } else if (c == '\r') {
            out->append("\\r");
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out->append(escaped);
        } else {
            out->push_back(c);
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
        if (length > 1) {
            // U+FFFE and U+FFFF are not XML characters either.
            const bool non_character = length == 3 && byte_at(text, at) == 0xEF &&
                                       byte_at(text, at + 1) == 0xBF && byte_at(text, at + 2) >= 0xBE;
            if (non_character) {
                out->append(kReplacement);
            } else {
                out->append(text, at, length);
            }
            at += length;
            continue;
        }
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
            out->append(attribute ? "&#10;" : "\n");
            break;
        case '\r':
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
