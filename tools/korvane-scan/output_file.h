// The file an image is saved to, which appears only once it is complete.
//
// Everything is written to a temporary file in the destination's own folder
// (so the final rename stays on one file system and is atomic); Commit
// renames it over the destination, which keeps its permissions. A
// destination that is a symbolic link is written through, as cp does.
// Destroyed uncommitted, the temporary file is removed, so a failed or
// cancelled scan leaves nothing behind and an existing file of that name
// untouched. For standard output ("-") the temporary file is in the
// system's temporary folder and Commit copies it out, so nothing reaches
// the pipe unless the image is complete.
#ifndef KORVANE_SCAN_OUTPUT_FILE_H
#define KORVANE_SCAN_OUTPUT_FILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "temporary_file.h"

namespace scan {

// The output path that means standard output.
bool IsStandardOutput(const std::string& path);
// The path as messages name it: "standard output" for "-".
std::string DisplayName(const std::string& path);

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file. False, with the reason in `error`, when
    // the destination's folder cannot be written.
    bool Create(std::string* error);

    // The open temporary file; null once released or closed.
    std::FILE* stream() const { return temporary_.stream; }
    // Closes the stream for a writer that opens the temporary file by name.
    void ReleaseStream();
    const std::string& temporaryPath() const { return temporary_.path; }
    // The destination as the user named it, for messages.
    const std::string& path() const { return name_; }

    // Flushes, closes and renames the temporary file over the destination.
    bool Commit(std::string* error);

private:
    bool CopyToStandardOutput(std::string* error);

    const std::string path_;
    const std::string name_;
    std::string target_;  // the file the rename replaces, links followed
    TemporaryFile temporary_;
    std::vector<char> streamBuffer_;  // the stream's buffer, kept while it is open
};

}  // namespace scan

#endif  // KORVANE_SCAN_OUTPUT_FILE_H
