/*
 * Reads JSON by recursive descent: one cursor moves forward over the text, and the function that
 * reads a value calls itself for members and elements. parse_json starts it, takes one value and
 * then requires the end of the text. The first failure is recorded with its byte position and
 * passed up as false through the callers. A depth limit bounds the recursion and a budget of
 * values bounds the tree. Numbers are checked for their form here but stay text until json_int64
 * or json_double converts them.
 */
#include "batch/json_value.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Nesting deeper than this is refused (the files read back nest three deep).
constexpr int kDeepest = 64;

struct Reader {
    Reader(const std::string& t, std::size_t most) : text(t), values_left(most) {}

    // A reference, not a copy: the text must outlive the reader.
    const std::string& text;
    std::size_t at = 0;
    std::string error;
    // Shared by all levels of nesting, so it limits the whole tree and not each array. {"a":[1,2]}
    // takes four: the object, the array and two numbers; the name takes none.
    std::size_t values_left;

    // Returns false so that a caller can fail and return in one statement. Only the first message
    // is kept, with the cursor's position at that moment, so the cursor has to stand at the
    // offending byte when this is called.
    bool fail(const std::string& what)
    {
        if (error.empty()) {
            error = what + " at byte " + std::to_string(at);
        }
        return false;
    }

    void skip_blanks()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }

    // On a mismatch the cursor stays at the first byte that differs: "trux" fails at its fourth
    // byte.
    bool literal(const char* word)
    {
        for (const char* c = word; *c != 0; ++c, ++at) {
            if (at >= text.size() || text[at] != *c) {
                return fail("expected '" + std::string(word) + "'");
            }
        }
        return true;
    }

    // Expects a code point up to 0x10ffff that is no surrogate; string() sees to that before the
    // call. The first byte tells the length and each later one carries six bits: 0xe9 becomes 0xc3
    // (0xc0 | 3) and 0xa9 (0x80 | 0x29).
    static void append_utf8(std::string* out, unsigned code)
    {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xc0 | code >> 6);
            *out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xe0 | code >> 12);
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            *out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            *out += static_cast<char>(0xf0 | code >> 18);
            *out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            *out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    bool hex4(unsigned* code)
    {
        // Checked once for all four digits, so the loop can index without a test of its own.
        if (at + 4 > text.size()) {
            return fail("a \\u escape cut short");
        }
        *code = 0;
        for (int i = 0; i < 4; ++i, ++at) {
            const char c = text[at];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return fail("a \\u escape with a character that is no hexadecimal digit");
            }
            *code = *code << 4 | static_cast<unsigned>(digit);
        }
        return true;
    }

    // Entered with the cursor on the opening quote; leaves it after the closing one. The decoded
    // bytes are appended to `out`, which value() passes in empty.
    bool string(std::string* out)
    {
        ++at;  // the opening quote
        for (;;) {
            if (at >= text.size()) {
                return fail("a string without its closing quote");
            }
            // Unsigned, because the bytes of UTF-8 sequences are 0x80 and above and would count as
            // control characters below if char is signed.
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20) {
                return fail("a control character in a string");
            }
            if (c != '\\') {
                *out += static_cast<char>(c);
                ++at;
                continue;
            }
            if (++at >= text.size()) {
                return fail("a string without its closing quote");
            }
            const char e = text[at++];
            switch (e) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(&code)) {
                    return false;
                }
                if (code >= 0xd800 && code < 0xdc00) {  // a high surrogate: its low one follows
                    unsigned low = 0;
                    if (!(at + 2 <= text.size() && text[at] == '\\' && text[at + 1] == 'u')) {
                        return fail("a high surrogate without its low one");
                    }
                    at += 2;
                    if (!hex4(&low)) {
                        return false;
                    }
                    if (low < 0xdc00 || low >= 0xe000) {
                        return fail("a high surrogate without its low one");
                    }
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                } else if (code >= 0xdc00 && code < 0xe000) {
                    return fail("a low surrogate alone");
                }
                append_utf8(out, code);
                break;
            }
            default:
                // The cursor is already past the escape's letter; step back so that the error
                // names its byte.
                --at;
                return fail("an unknown escape");
            }
        }
    }

    // Checks the form and keeps the characters as written. The cursor stops at the first character
    // that cannot continue the number, which is left for the caller to judge: in "12x" the value
    // ends at x.
    bool number(std::string* out)
    {
        const std::size_t start = at;
        if (at < text.size() && text[at] == '-') {
            ++at;
        }
        // Takes a run of digits, and tells whether there was at least one.
        auto digits = [this]() {
            const std::size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
            }
            return at > from;
        };
        if (!digits()) {
            return fail("a number without digits");
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!digits()) {
                return fail("a number without digits after its point");
            }
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                ++at;
            }
            if (!digits()) {
                return fail("a number without digits in its exponent");
            }
        }
        *out = text.substr(start, at - start);
        return true;
    }

    // The outermost value has depth 0 and each container adds one. `out` must be a fresh
    // JsonValue, since members, items and text are added to what it holds. After a failure it
    // keeps the part read so far.
    bool value(JsonValue* out, int depth)
    {
        if (depth > kDeepest) {
            return fail("values nested too deep");
        }
        if (values_left == 0) {
            return fail("more values than a line may hold");
        }
        --values_left;
        skip_blanks();
        if (at >= text.size()) {
            return fail("a value missing");
        }
        const char c = text[at];
        if (c == '{') {
            out->kind = JsonValue::kObject;
            ++at;
            skip_blanks();
            // An empty object is settled before the loop, so inside it a comma must be followed by
            // another name and {"a":1,} is refused.
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            for (;;) {
                skip_blanks();
                if (at >= text.size() || text[at] != '"') {
                    return fail("expected a member's name");
                }
                std::pair<std::string, JsonValue> member;
                if (!string(&member.first)) {
                    return false;
                }
                skip_blanks();
                if (at >= text.size() || text[at] != ':') {
                    return fail("expected ':'");
                }
                ++at;
                if (!value(&member.second, depth + 1)) {
                    return false;
                }
                // Repeated names are all kept, in order; find() returns the first.
                out->members.push_back(std::move(member));
                skip_blanks();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == '}') {
                    ++at;
                    return true;
                }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            out->kind = JsonValue::kArray;
            ++at;
            skip_blanks();
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            for (;;) {
                // The element is read in place. The pointer to it stays valid during the call,
                // because deeper levels add to their own vectors and not to this one.
                out->items.emplace_back();
                if (!value(&out->items.back(), depth + 1)) {
                    return false;
                }
                skip_blanks();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == ']') {
                    ++at;
                    return true;
                }
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            out->kind = JsonValue::kString;
            return string(&out->text);
        }
        if (c == 't' || c == 'f') {
            out->kind = JsonValue::kBool;
            out->boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out->kind = JsonValue::kNull;
            return literal("null");
        }
        // Whatever starts no other kind is tried as a number, so a stray character, or the ] of
        // "[1,]", is reported as a number without digits.
        out->kind = JsonValue::kNumber;
        return number(&out->text);
    }
};

}  // namespace

// A linear search. A value that is no object has no members, so it gives null too.
const JsonValue* JsonValue::find(const std::string& key) const
{
    for (const auto& member : members) {
        if (member.first == key) {
            return &member.second;
        }
    }
    return nullptr;
}

bool parse_json(const std::string& text, JsonValue* out, std::string* error, std::size_t most_values)
{
    Reader reader(text, most_values);
    *out = JsonValue{};
    if (!reader.value(out, 0)) {
        *error = reader.error;
        return false;
    }
    reader.skip_blanks();
    // Without this test "1 2" would be read as 1.
    if (reader.at != text.size()) {
        reader.fail("text after the value");
        *error = reader.error;
        return false;
    }
    return true;
}

bool json_int64(const JsonValue& v, std::int64_t* out)
{
    // Decided by the text and not the value: 1.0 and 1e3 are refused although they are whole.
    if (v.kind != JsonValue::kNumber || v.text.find_first_of(".eE") != std::string::npos) {
        return false;
    }
    // strtoll reports overflow through errno but does not clear it on success, so an earlier error
    // would be taken for one here. 9223372036854775808, one above the largest, is refused and
    // `out` is left as it was.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(v.text.c_str(), &end, 10);
    if (errno != 0 || *end != 0) {
        return false;
    }
    *out = value;
    return true;
}

bool json_double(const JsonValue& v, double* out)
{
    // The null that JsonWriter::exact() writes for a value that is not finite is refused here, so
    // a caller that expects one has to look at the kind first.
    if (v.kind != JsonValue::kNumber) {
        return false;
    }
    char* end = nullptr;
    *out = std::strtod(v.text.c_str(), &end);
    return *end == 0;
}
