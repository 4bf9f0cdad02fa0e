#include "batch/dirs.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "batch/output_file.h"

namespace fs = std::filesystem;

namespace {

// What a file that is not a regular one is, for its pair's message.
std::string kind_of(const fs::directory_entry& entry)
{
    std::error_code ec;
    switch (entry.status(ec).type()) {
    case fs::file_type::fifo:
        return "a FIFO";
    case fs::file_type::socket:
        return "a socket";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    case fs::file_type::not_found:
        return "a symbolic link to nothing";
    default:
        return "of an unknown type";
    }
}

// The relative paths of the files under `root`, with "" for a regular file
// (or a link to one) and what it is for any other file. Folders are entered,
// links to folders are not followed.
bool list_files(const std::string& root, std::map<std::string, std::string>* files, std::string* error)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        *error = "'" + root + "' is not a folder" + (ec ? ": " + ec.message() : "");
        return false;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        const fs::file_status status = it->status(type_error);
        if (type_error && type_error != std::errc::no_such_file_or_directory) {
            // A path the system cannot follow (longer than PATH_MAX, say):
            // nothing under it could be opened, so the suite is refused
            // rather than its folders listed as pairs that err.
            const std::string path = it->path().string();
            *error = "cannot list '" + root + "': " +
                     (path.size() > 200 ? "a path of " + std::to_string(path.size()) + " bytes under it ('" +
                                              path.substr(0, 80) + "...')"
                                        : "'" + path + "'") +
                     ": " + type_error.message();
            return false;
        }
        if (fs::is_directory(status)) {
            continue;  // a folder, entered; or a link to one, not followed
        }
        std::string base;
        long pid = 0;
        if (is_temporary_name(it->path().filename().string(), &base, &pid)) {
            continue;  // a file of this program's, never a pair's
        }
        const std::string relative = it->path().lexically_relative(root).generic_string();
        (*files)[relative] = fs::is_regular_file(status) ? "" : kind_of(*it);
    }
    if (ec) {
        *error = "cannot list '" + root + "': " + ec.message();
        return false;
    }
    return true;
}

std::string join(const std::string& folder, const std::string& relative)
{
    return !folder.empty() && folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

// The relative path without its file name's extension.
std::string stem(const std::string& relative)
{
    const std::size_t slash = relative.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = relative.rfind('.');
    return dot != std::string::npos && dot > name ? relative.substr(0, dot) : relative;
}

// Each file's stem, to its relative path; false when two files of `folder`
// have one.
bool stems_of(const std::map<std::string, std::string>& files, const std::string& folder,
              std::map<std::string, std::string>* stems, std::string* error)
{
    for (const auto& file : files) {
        const auto [at, added] = stems->emplace(stem(file.first), file.first);
        if (!added) {
            *error = "--match-stem: '" + join(folder, at->second) + "' and '" + join(folder, file.first) +
                     "' have one stem, '" + at->first + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

bool suite_from_dirs(const std::string& ref_dir, const std::string& out_dir, int margin,
                     Suite* suite, std::string* error, bool match_stem,
                     const std::vector<std::string>& expect_fail)
{
    std::map<std::string, std::string> references;
    std::map<std::string, std::string> outputs;
    if (!list_files(ref_dir, &references, error) || !list_files(out_dir, &outputs, error)) {
        return false;
    }
    // The key each file pairs by: its relative path, or its stem.
    std::map<std::string, std::string> reference_keys;
    std::map<std::string, std::string> output_keys;
    if (match_stem) {
        if (!stems_of(references, ref_dir, &reference_keys, error) ||
            !stems_of(outputs, out_dir, &output_keys, error)) {
            return false;
        }
    } else {
        for (const auto& file : references) {
            reference_keys.emplace(file.first, file.first);
        }
        for (const auto& file : outputs) {
            output_keys.emplace(file.first, file.first);
        }
    }
    std::vector<bool> pattern_used(expect_fail.size(), false);
    for (const auto& [relative, kind] : references) {
        BatchCase pair;
        pair.name = relative;
        pair.margin = margin;
        pair.path_a = join(ref_dir, relative);
        pair.line = 0;
        const auto key = output_keys.find(match_stem ? stem(relative) : relative);
        const auto output = key == output_keys.end() ? outputs.end() : outputs.find(key->second);
        pair.path_b = join(out_dir, output != outputs.end() ? output->first : relative);
        pair.missing_b = kind.empty() && output == outputs.end();
        for (std::size_t i = 0; i < expect_fail.size(); ++i) {
            if (fnmatch(expect_fail[i].c_str(), relative.c_str(), 0) == 0) {
                pair.expect_fail = true;
                pattern_used[i] = true;
            }
        }
        // File A first, as spectcmp opens it first.
        if (!kind.empty()) {
            pair.not_regular = 'A';
            pair.kind = kind;
        } else if (!pair.missing_b && !output->second.empty()) {
            pair.not_regular = 'B';
            pair.kind = output->second;
        }
        suite->cases.push_back(pair);
    }
    for (const auto& output : outputs) {
        if (reference_keys.count(match_stem ? stem(output.first) : output.first) == 0) {
            suite->unmatched.push_back(join(out_dir, output.first));
        }
    }
    for (std::size_t i = 0; i < expect_fail.size(); ++i) {
        if (!pattern_used[i]) {
            *error = "--expect-fail '" + expect_fail[i] + "' matches no file under '" + ref_dir + "'";
            return false;
        }
    }
    return true;
}
