/*
 * Appends JSON to a string the caller owns, with no stack of open objects and arrays: whether a
 * comma is due is read off the last character written. Names go through key(), values through
 * element(), and closing brackets through neither. Nesting is not checked, so the caller must pair
 * each begin with its end.
 */
#include "batch/json_writer.h"

#include <cmath>
#include <cstdio>

#include "batch/text_escape.h"

JsonWriter& JsonWriter::key(const char* name)
{
    if (!out_->empty() && out_->back() != '{') {
        out_->push_back(',');
    }
    out_->push_back('"');
    *out_ += name;
    *out_ += "\":";
    return *this;
}

// After key() the last character is ':', so a member's value gets no comma. In an array, "[" takes
// 1 directly and "[1" becomes "[1,2".
void JsonWriter::element()
{
    // Not after a comma or a line break the caller wrote between elements.
    if (!out_->empty() && std::string("[{:,\n").find(out_->back()) == std::string::npos) {
        out_->push_back(',');
    }
}

JsonWriter& JsonWriter::integer(long long value)
{
    element();
    *out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::flag(bool value)
{
    element();
    *out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null()
{
    element();
    *out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::fixed(double value, int decimals)
{
    element();
    char digits[48];
    std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
    *out_ += digits;
    return *this;
}

JsonWriter& JsonWriter::exact(double value)
{
    element();
    // JSON has no notation for infinities or NaN.
    if (!std::isfinite(value)) {
        *out_ += "null";
        return *this;
    }
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.17g", value);
    *out_ += digits;
    return *this;
}

JsonWriter& JsonWriter::number(const std::string& digits)
{
    element();
    *out_ += digits;
    return *this;
}

JsonWriter& JsonWriter::text(const std::string& value)
{
    element();
    switch (texts_) {
    case kVisible:
        append_json_string(out_, visible_text(value));
        break;
    case kPage: {
        std::string json;
        append_json_string(&json, visible_text(value));
        for (const char c : json) {
            if (c == '<') {
                *out_ += "\\u003c";
            } else if (c == '>') {
                *out_ += "\\u003e";
            } else if (c == '&') {
                *out_ += "\\u0026";
            } else {
                out_->push_back(c);
            }
        }
        break;
    }
    case kExact:
        if (is_valid_utf8(value)) {
            append_json_string(out_, value);
            break;
        }
        *out_ += "{\"hex\":\"";
        static const char kHex[] = "0123456789abcdef";
        for (const char c : value) {
            // Through unsigned char, since a negative char would index outside kHex. The byte 0xff
            // gives "ff".
            const unsigned byte = static_cast<unsigned char>(c);
            out_->push_back(kHex[byte >> 4]);
            out_->push_back(kHex[byte & 15]);
        }
        *out_ += "\"}";
        break;
    }
    return *this;
}

JsonWriter& JsonWriter::begin_object()
{
    element();
    out_->push_back('{');
    return *this;
}

JsonWriter& JsonWriter::end_object()
{
    // No element() here: a closing brace takes no comma before it.
    out_->push_back('}');
    return *this;
}

JsonWriter& JsonWriter::begin_array()
{
    element();
    out_->push_back('[');
    return *this;
}

JsonWriter& JsonWriter::end_array()
{
    out_->push_back(']');
    return *this;
}
