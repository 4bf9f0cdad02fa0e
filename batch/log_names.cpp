#include "batch/log_names.h"

#include <set>

#include "batch/text_escape.h"

namespace {

constexpr std::size_t kMaxStem = 200;  // room for "-N.log" within a file name's 255 bytes

bool is_kept(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

std::string safe_log_stem(const std::string& name)
{
    std::string stem;
    for (std::size_t at = 0; at < name.size() && stem.size() < kMaxStem;) {
        const std::size_t length = utf8_sequence_length(name, at);
        stem.push_back(length == 1 && is_kept(name[at]) ? name[at] : '_');  // one '_' per character
        at += length == 0 ? 1 : length;
    }
    // No hidden files, and so no "." or "..": leading dots are replaced too.
    for (std::size_t i = 0; i < stem.size() && stem[i] == '.'; ++i) {
        stem[i] = '_';
    }
    return stem.empty() ? "_" : stem;
}

std::vector<std::string> log_file_names(const std::vector<BatchCase>& cases)
{
    std::vector<std::string> names;
    std::set<std::string> taken;  // letter case ignored
    for (const BatchCase& pair : cases) {
        const std::string stem = safe_log_stem(pair.name);
        std::string name = stem + ".log";
        for (int n = 2; taken.count(lower(name)) != 0; ++n) {
            name = stem + "-" + std::to_string(n) + ".log";
        }
        taken.insert(lower(name));
        names.push_back(name);
    }
    return names;
}
