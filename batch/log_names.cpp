#include "batch/log_names.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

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
    names.reserve(cases.size());
    std::unordered_set<std::string> taken;  // letter case ignored
    taken.reserve(cases.size());
    // For each stem (letter case ignored), the first n whose "-n" name may
    // still be free: every one below it is taken, and a name once taken
    // stays taken, so the search for a free one starts there. Each taken
    // name is stepped over at most once (it has one stem and one n), and
    // the whole suite's names cost time in proportion to its size.
    std::unordered_map<std::string, int> next_number;
    for (const BatchCase& pair : cases) {
        const std::string stem = safe_log_stem(pair.name);
        std::string name = stem + ".log";
        std::string key = lower(name);
        if (taken.count(key) != 0) {
            int& n = next_number.try_emplace(lower(stem), 2).first->second;
            for (;; ++n) {
                name = stem + "-" + std::to_string(n) + ".log";
                key = lower(name);
                if (taken.count(key) == 0) {
                    break;
                }
            }
            ++n;
        }
        taken.insert(std::move(key));
        names.push_back(std::move(name));
    }
    return names;
}
