#ifndef SPECTCMP_BATCH_OUTPUT_FILE_H
#define SPECTCMP_BATCH_OUTPUT_FILE_H

// Every file spectcmp-batch writes (the reports, the page and its plots,
// the logs) is written whole or not at all: into a new file in the folder
// of its name (never anything that was there; with the mode a new file
// gets), which gets the name once complete. The new file has no name while
// it is written (O_TMPFILE), so that a run killed outright leaves nothing
// behind; it takes the name at once where nothing is there. Where
// something is, a report (the JUnit and JSON files, the page) takes a name
// of its own beside it, ".NAME.tmp-PID-N", renamed over the name: the
// earlier report stays whole until the new one replaces it. A log or a
// plot, of which a run writes thousands, takes the name after what is
// there is removed (renaming over a file makes ext4 write the new file's
// data out at once: minutes for 100,000 logs). (Where the file system has
// no unnamed files, the file is made as ".NAME.tmp-PID-N" from the start,
// with O_CREAT | O_EXCL.) Either way a symbolic link at the name is
// replaced, never followed, and no file at the name is ever cut short.
//
// A name given on the command line (--junit, --json) that is, or links to,
// something other than a regular file (/dev/null, /dev/stdout, a FIFO, a
// process substitution's /dev/fd/63) is written in place, as asked.

#include <sys/stat.h>

#include <cstdio>
#include <string>

enum OutputKind {
    kGivenReport,  // --junit, --json: replaced whole at once, or written in place
    kOwnReport,    // the page, index.html: replaced whole at once
    kOwnFile,      // a log, a plot: what is at the name is removed, then the new file named
};

struct OutputFile {
    std::string path;       // the name it gets
    std::string temporary;  // the name of the file being written, or "" (unnamed, or in place)
    std::FILE* file = nullptr;
    OutputKind kind = kOwnFile;
    bool in_place = false;  // written into the name itself
};

// Whether the given name `path` is written in place; `target` is then what
// it names (the link followed).
bool written_in_place(const std::string& path, struct stat* target);

// Makes the temporary file of `path`. False, with `error` saying why (the
// system's text), when it cannot be made or a given `path` is a folder
// (for another name, output_commit finds that).
bool output_begin(const std::string& path, OutputKind kind, OutputFile* out, std::string* error);

// Gives the finished file its name and closes it. False, with `error`
// saying why, when a write, the naming or the close failed; the new file
// is gone then (and for a report the name left as it was).
bool output_commit(OutputFile* out, std::string* error);

// Closes and removes the new file: the name is left as it was.
void output_discard(OutputFile* out);

// `text` as the whole file `path`, the same way.
bool write_whole_file(const std::string& path, OutputKind kind, const std::string& text, std::string* error);

// Replaces the file `path` (a reference: the caller has made sure it is a
// regular file, and no link) whole with everything the descriptor `from`
// holds: a new file in its folder, as a report's is made, given the mode,
// owner and group of `keep` (the owner where the process may) and the
// extended attributes of `path` (its ACLs among them), written, flushed to
// the disk, then renamed over `path`, and the folder flushed.
// A process killed at any point leaves at `path` the old file or the new
// one, whole. False, with `error` saying why, when a step fails: `path` is
// then as it was.
bool replace_with_copy(const std::string& path, int from, const struct stat& keep, std::string* error);

// Whether the file name `name` (no folder) is one this program gives a
// file while it writes it, ".BASE.tmp-PID-N" (see above); `base` and `pid`
// are set then. Only a process killed in the instant between naming such a
// file and renaming it leaves one behind.
bool is_temporary_name(const std::string& name, std::string* base, long* pid);

// Removes from `folder` the temporary files of this program's naming that
// stand beside the regular file they were made for and whose process is
// gone.
void remove_leftovers(const std::string& folder);

#endif
