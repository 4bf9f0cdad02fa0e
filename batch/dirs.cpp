#include "batch/dirs.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The relative paths of the files under `root`, sorted.
bool list_files(const std::string& root, std::vector<std::string>* files, std::string* error)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        *error = "'" + root + "' is not a folder" + (ec ? ": " + ec.message() : "");
        return false;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        if (fs::is_regular_file(it->path(), type_error)) {  // follows a link to a file
            files->push_back(it->path().lexically_relative(root).generic_string());
        }
    }
    if (ec) {
        *error = "cannot list '" + root + "': " + ec.message();
        return false;
    }
    std::sort(files->begin(), files->end());
    return true;
}

std::string join(const std::string& folder, const std::string& relative)
{
    return !folder.empty() && folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

}  // namespace

bool suite_from_dirs(const std::string& ref_dir, const std::string& out_dir, const std::string& margin,
                     Suite* suite, std::string* error)
{
    std::vector<std::string> references;
    std::vector<std::string> outputs;
    if (!list_files(ref_dir, &references, error) || !list_files(out_dir, &outputs, error)) {
        return false;
    }
    const std::set<std::string> output_set(outputs.begin(), outputs.end());
    for (const std::string& relative : references) {
        BatchCase pair;
        pair.name = relative;
        pair.margin = margin;
        pair.path_a = join(ref_dir, relative);
        pair.path_b = join(out_dir, relative);
        pair.line = 0;
        pair.missing_b = output_set.count(relative) == 0;
        suite->cases.push_back(pair);
    }
    const std::set<std::string> reference_set(references.begin(), references.end());
    for (const std::string& relative : outputs) {
        if (reference_set.count(relative) == 0) {
            suite->unmatched.push_back(join(out_dir, relative));
        }
    }
    return true;
}
