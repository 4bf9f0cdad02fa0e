#include "batch/output_checks.h"

#include <sys/stat.h>

#include <filesystem>
#include <unordered_map>

#include "batch/output_file.h"

namespace {

// A file's two keys: its device and inode ("" when it does not exist), and
// its normalised absolute path.
struct FileKeys {
    std::string identity;
    std::string path;
};

std::string identity_of(const struct stat& info)
{
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::string absolute_path(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

// The keys of an input, read through links as the comparison opens it.
FileKeys input_keys(const std::string& path)
{
    FileKeys keys{"", absolute_path(path)};
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        keys.identity = identity_of(info);
    }
    return keys;
}

// The keys of an output: of the name itself, which is replaced (a link
// too, not what it names).
FileKeys output_keys(const PlannedOutput& output)
{
    FileKeys keys{"", absolute_path(output.path)};
    struct stat info {};
    if (lstat(output.path.c_str(), &info) == 0) {
        keys.identity = identity_of(info);
    }
    return keys;
}

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// What the message calls input `index`: -1 the manifest, 2 i file A of pair
// i, 2 i + 1 its file B.
std::string input_text(const Suite& suite, long index)
{
    if (index < 0) {
        return "the manifest";
    }
    const BatchCase& pair = suite.cases[static_cast<std::size_t>(index / 2)];
    return std::string(index % 2 == 0 ? "file A" : "file B") + " of pair '" + pair.name + "'";
}

// Whether the file at `path` lies in the folder with keys `folder`.
bool in_folder(const std::string& path, const FileKeys& folder,
               std::unordered_map<std::string, FileKeys>* parents)
{
    const std::string parent = parent_of(path);
    auto known = parents->find(parent);
    if (known == parents->end()) {
        known = parents->emplace(parent, input_keys(parent)).first;
    }
    const FileKeys& keys = known->second;
    return keys.path == folder.path || (!keys.identity.empty() && keys.identity == folder.identity);
}

}  // namespace

bool is_plot_name(const std::string& name)
{
    if (name.size() < 5) {
        return false;
    }
    const std::size_t digits = name.size() - 4;
    if (name.compare(digits, 4, ".svg") != 0 || (name[0] == '0' && digits > 1)) {
        return false;
    }
    for (std::size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}

bool check_outputs(const std::string& manifest, const Suite& suite, const std::vector<PlannedOutput>& outputs,
                   const std::string& plots_dir, std::string* error)
{
    // Every key of every input, to the input's index (the first one that has it).
    std::unordered_map<std::string, long> inputs;
    std::unordered_map<std::string, FileKeys> known;  // the keys of each path read
    const auto add_input = [&](const std::string& path, long index) {
        auto found = known.find(path);
        if (found == known.end()) {
            found = known.emplace(path, input_keys(path)).first;
        }
        const FileKeys& keys = found->second;
        if (!keys.identity.empty()) {
            inputs.emplace("i" + keys.identity, index);
        }
        inputs.emplace("p" + keys.path, index);
    };
    if (manifest == "-") {
        add_input("/dev/stdin", -1);  // the file or pipe standard input is
    } else if (!manifest.empty()) {
        add_input(manifest, -1);
    }
    for (std::size_t i = 0; i < suite.cases.size(); ++i) {
        add_input(suite.cases[i].path_a, 2 * static_cast<long>(i));
        add_input(suite.cases[i].path_b, 2 * static_cast<long>(i) + 1);
    }

    std::unordered_map<std::string, std::size_t> written;  // every key of every output, to its index
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        struct stat target {};
        if (outputs[i].given && written_in_place(outputs[i].path, &target)) {
            continue;  // a device or a FIFO, written into: nothing is replaced
        }
        const FileKeys keys = output_keys(outputs[i]);
        for (const std::string& key : {keys.identity.empty() ? std::string() : "i" + keys.identity, "p" + keys.path}) {
            if (key.empty()) {
                continue;
            }
            const auto input = inputs.find(key);
            if (input != inputs.end()) {
                *error = outputs[i].label + " is " + input_text(suite, input->second) +
                         ": an output may not replace an input";
                return false;
            }
            const auto other = written.find(key);
            if (other != written.end() && other->second != i) {
                *error = outputs[other->second].label + " and " + outputs[i].label + " are one file";
                return false;
            }
            written.emplace(key, i);
        }
    }

    if (plots_dir.empty()) {
        return true;
    }
    const FileKeys plots = input_keys(plots_dir);
    std::unordered_map<std::string, FileKeys> parents;
    for (std::size_t i = 0; i < suite.cases.size(); ++i) {
        for (const bool a : {true, false}) {
            const std::string& path = a ? suite.cases[i].path_a : suite.cases[i].path_b;
            if (is_plot_name(base_name(path)) && in_folder(path, plots, &parents)) {
                *error = input_text(suite, 2 * static_cast<long>(i) + (a ? 0 : 1)) + ", '" + path +
                         "', is a plot of the report page's folder: an output may not replace an input";
                return false;
            }
        }
    }
    for (const PlannedOutput& output : outputs) {
        if (is_plot_name(base_name(output.path)) && in_folder(output.path, plots, &parents)) {
            *error = output.label + " is a plot of the report page's folder";
            return false;
        }
    }
    return true;
}
