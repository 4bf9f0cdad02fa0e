#ifndef SPECTCMP_BATCH_JSON_WRITER_H
#define SPECTCMP_BATCH_JSON_WRITER_H

// The one JSON writer of spectcmp-batch's outputs (its JSON Lines report,
// results.jsonl, the page's data, calibration's report): members and
// elements appended to a string, the commas put in where they go.
//
// Texts come out in one of three forms, chosen for the writer:
//   kVisible  as every output shows a name or a message (visible_text);
//   kPage     the same, and without <, > or &, to stand in a script element;
//   kExact    the bytes themselves: valid UTF-8 as a string, any other as
//             {"hex":"..."}, to be read back as they were (results.jsonl).
// Reals: fixed() with a number of decimals ("%.6f"); exact() with 17
// significant digits, to be read back as they were, null when not finite.

#include <string>

class JsonWriter {
public:
    enum Texts { kVisible, kPage, kExact };

    explicit JsonWriter(std::string* out, Texts texts = kVisible) : out_(out), texts_(texts) {}

    std::string* out() const { return out_; }

    // A member's name, after a comma unless it is the object's first. The
    // value follows: one of the calls below, or what the caller appends.
    JsonWriter& key(const char* name);

    // Values: each after key(), or an element of an array, after a comma
    // unless it is the array's first (or follows a comma or a line break
    // the caller put between elements).
    JsonWriter& integer(long long value);
    JsonWriter& flag(bool value);
    JsonWriter& null();
    JsonWriter& fixed(double value, int decimals = 6);
    JsonWriter& exact(double value);
    JsonWriter& number(const std::string& digits);  // a number as the caller wrote it
    JsonWriter& text(const std::string& value);
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();

    // Members: key(name) and the value.
    JsonWriter& integer(const char* name, long long value) { return key(name).integer(value); }
    JsonWriter& flag(const char* name, bool value) { return key(name).flag(value); }
    JsonWriter& null(const char* name) { return key(name).null(); }
    JsonWriter& fixed(const char* name, double value, int decimals = 6) { return key(name).fixed(value, decimals); }
    JsonWriter& exact(const char* name, double value) { return key(name).exact(value); }
    JsonWriter& number(const char* name, const std::string& digits) { return key(name).number(digits); }
    JsonWriter& text(const char* name, const std::string& value) { return key(name).text(value); }
    // A fixed real, or null when it is not known.
    JsonWriter& fixed_or_null(const char* name, bool known, double value, int decimals = 6)
    {
        return known ? fixed(name, value, decimals) : null(name);
    }
    // A text, or null when it is empty.
    JsonWriter& text_or_null(const char* name, const std::string& value)
    {
        return value.empty() ? null(name) : text(name, value);
    }

    // An array of integers.
    template <typename T>
    JsonWriter& integers(const T* values, std::size_t n)
    {
        begin_array();
        for (std::size_t i = 0; i < n; ++i) {
            integer(static_cast<long long>(values[i]));
        }
        return end_array();
    }

private:
    void element();

    std::string* out_;
    Texts texts_;
};

#endif
