#ifndef SPECTCMP_BATCH_JSON_VALUE_H
#define SPECTCMP_BATCH_JSON_VALUE_H

// A JSON text read into a tree, for the files spectcmp-batch writes and
// reads back (a shard's results). Numbers keep their text, so that an
// integer of 64 bits and a double written with 17 digits come back exactly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = kNull;
    bool boolean = false;
    std::string text;  // a string's value (UTF-8), or a number as written
    std::vector<JsonValue> items;                             // an array's
    std::vector<std::pair<std::string, JsonValue>> members;   // an object's, in order

    // The member named `key` of an object, or null.
    const JsonValue* find(const std::string& key) const;
};

// Reads one JSON value that is all of `text` (blanks around it allowed).
// False, with `error` saying what and at which byte, when it is not one,
// or when it holds more than `most_values` values (arrays, objects and
// their members all count).
bool parse_json(const std::string& text, JsonValue* out, std::string* error,
                std::size_t most_values = static_cast<std::size_t>(-1));

// A number's value, when it is one of that type and in range.
bool json_int64(const JsonValue& v, std::int64_t* out);
bool json_double(const JsonValue& v, double* out);

#endif
