#include "batch/dirs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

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
        if (fs::is_directory(it->status(type_error))) {
            continue;  // a folder, entered; or a link to one, not followed
        }
        const std::string relative = it->path().lexically_relative(root).generic_string();
        (*files)[relative] = fs::is_regular_file(it->status(type_error)) ? "" : kind_of(*it);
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

}  // namespace

bool suite_from_dirs(const std::string& ref_dir, const std::string& out_dir, int margin,
                     Suite* suite, std::string* error)
{
    std::map<std::string, std::string> references;
    std::map<std::string, std::string> outputs;
    if (!list_files(ref_dir, &references, error) || !list_files(out_dir, &outputs, error)) {
        return false;
    }
    for (const auto& [relative, kind] : references) {
        BatchCase pair;
        pair.name = relative;
        pair.margin = margin;
        pair.path_a = join(ref_dir, relative);
        pair.path_b = join(out_dir, relative);
        pair.line = 0;
        const auto output = outputs.find(relative);
        pair.missing_b = kind.empty() && output == outputs.end();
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
        if (references.count(output.first) == 0) {
            suite->unmatched.push_back(join(out_dir, output.first));
        }
    }
    return true;
}
