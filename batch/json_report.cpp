#include "batch/json_report.h"

#include <cinttypes>

#include <sndfile.h>

#include "batch/text_escape.h"

namespace {

void key(std::string* out, const char* name)
{
    if (out->back() != '{') {
        out->push_back(',');
    }
    out->push_back('"');
    *out += name;
    *out += "\":";
}

void string_field(std::string* out, const char* name, const std::string& value)
{
    key(out, name);
    append_json_string(out, value);
}

void number_field(std::string* out, const char* name, long long value)
{
    key(out, name);
    *out += std::to_string(value);
}

void real_field(std::string* out, const char* name, double value)
{
    key(out, name);
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    *out += text;
}

void null_field(std::string* out, const char* name)
{
    key(out, name);
    *out += "null";
}

void bool_field(std::string* out, const char* name, bool value)
{
    key(out, name);
    *out += value ? "true" : "false";
}


void file_object(std::string* out, const char* name, const std::string& path, bool known, const InputFacts& facts)
{
    key(out, name);
    *out += "{";
    string_field(out, "path", path);
    if (!known) {
        for (const char* field : {"format", "container", "encoding", "rate", "channels", "frames", "seconds"}) {
            null_field(out, field);
        }
        *out += "}";
        return;
    }
    char format[16];
    std::snprintf(format, sizeof format, "0x%06x", static_cast<unsigned>(facts.format));
    string_field(out, "format", format);
    string_field(out, "container", format_name(facts.format & SF_FORMAT_TYPEMASK));
    string_field(out, "encoding", format_name(facts.format & SF_FORMAT_SUBMASK));
    number_field(out, "rate", facts.rate);
    number_field(out, "channels", facts.channels);
    number_field(out, "frames", facts.frames);
    if (facts.rate > 0) {
        real_field(out, "seconds", static_cast<double>(facts.frames) / facts.rate);
    } else {
        null_field(out, "seconds");
    }
    *out += "}";
}

std::string pair_object(std::size_t index, const BatchCase& pair, const CaseResult& r)
{
    std::string out = "{";
    number_field(&out, "index", static_cast<long long>(index));
    if (pair.line > 0) {
        number_field(&out, "line", pair.line);
    } else {
        null_field(&out, "line");
    }
    string_field(&out, "name", pair.name);
    number_field(&out, "margin", pair.margin);
    string_field(&out, "verdict", verdict_word(r));
    if (r.end != kPairNotRun) {
        number_field(&out, "status", r.status);
    } else {
        null_field(&out, "status");
    }
    string_field(&out, "message", r.message);
    const bool ran = was_run(r);
    number_field(&out, "attempts", r.attempts);
    if (ran) {
        number_field(&out, "drop", r.drop);
    } else {
        null_field(&out, "drop");
    }
    if (r.compared) {
        number_field(&out, "max_diff", r.max_diff);
    } else {
        null_field(&out, "max_diff");
    }
    if (r.exceeded_block >= 0) {
        number_field(&out, "exceeded_block", r.exceeded_block);
        real_field(&out, "exceeded_seconds", exceeded_seconds(r));
    } else {
        null_field(&out, "exceeded_block");
        null_field(&out, "exceeded_seconds");
    }
    bool_field(&out, "rate_differs", rate_differs(r));
    bool_field(&out, "channels_differ", channels_differ(r));
    bool_field(&out, "mismatch", is_mismatched(r));
    if (r.error_file != 0) {
        string_field(&out, "error_file", std::string(1, r.error_file));
        string_field(&out, "error", r.reason);
    } else {
        null_field(&out, "error_file");
        null_field(&out, "error");
    }
    number_field(&out, "lines", r.lines);
    real_field(&out, "seconds", r.seconds);
    if (!r.log_path.empty()) {
        string_field(&out, "log", r.log_path);
    } else {
        null_field(&out, "log");
    }
    file_object(&out, "file_a", pair.path_a, r.opened, r.facts_a);
    file_object(&out, "file_b", pair.path_b, r.opened, r.facts_b);
    return out + "}\n";
}

}  // namespace

bool write_json_lines(std::FILE* out, const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
                      const std::vector<CaseResult>& results)
{
    bool ok = true;
    for (std::size_t i = 0; i < selected.size() && ok; ++i) {
        const std::string line = pair_object(selected[i], cases[selected[i]], results[i]);
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    }
    return ok && std::fflush(out) == 0 && std::ferror(out) == 0;
}
