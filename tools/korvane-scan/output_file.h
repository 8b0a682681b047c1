// The file an image is saved to, which appears only once it is complete.
//
// Everything is written to a temporary file in the destination's own folder
// (so the final rename stays on one file system and is atomic); Commit
// renames it over the destination, which keeps its permissions. A
// destination that is a symbolic link is written through, as cp does.
// Destroyed uncommitted, the temporary file is removed, so a failed or
// cancelled scan leaves nothing behind and an existing file of that name
// untouched. A destination that is no regular file (standard output, a
// pipe, a FIFO, a device; see destination.h) is never renamed over: the
// temporary file is in the system's temporary folder and Commit copies it
// into the destination, so nothing reaches it unless the image is
// complete; or, when streaming, the image is written into it as it comes.
// A regular file behind such a descriptor, with nothing after its offset
// (a shell's `>`), is written in place as the image comes, and cut back
// to that offset unless the image is committed: it then holds what it
// held before, unless the process is killed outright.
#ifndef KORVANE_SCAN_OUTPUT_FILE_H
#define KORVANE_SCAN_OUTPUT_FILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "destination.h"
#include "temporary_file.h"

namespace scan {

// The output path that means standard output.
bool IsStandardOutput(const std::string& path);
// The path as messages name it: "standard output" for "-".
std::string DisplayName(const std::string& path);

struct OutputChoices {
    // Into a destination that is no regular file, write as the image comes.
    bool stream = false;
    // A block device may be written onto.
    bool overwriteDevice = false;
    // Where the format lets an image be written in place (see above): at
    // any offset when its offsets count from its own first byte, only at
    // a file's start when they count from the file's (TIFF), or never
    // (a multi-page TIFF, which libtiff reads back, from a descriptor
    // perhaps open only for writing).
    enum class InPlace { kNever, kAtFileStart, kAnywhere };
    InPlace inPlace = InPlace::kNever;
};

class OutputFile {
public:
    explicit OutputFile(std::string path, OutputChoices choices = {});
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file. False, with the reason in `error`, when
    // the destination cannot be written or replaced.
    bool Create(std::string* error);

    // The open temporary file; null once released or closed.
    std::FILE* stream() const { return temporary_.stream; }
    // Closes the stream for a writer that opens the temporary file by name.
    void ReleaseStream();
    const std::string& temporaryPath() const { return temporary_.path; }
    // The destination as the user named it, for messages.
    const std::string& path() const { return name_; }

    // Flushes, closes and renames the temporary file over the destination
    // (or copies it into the destination's descriptor).
    bool Commit(std::string* error);

    // Drops what was written and not committed: removes the temporary
    // file, or cuts a destination written in place back. False, with the
    // reason, when that cut failed: the destination holds part of an image.
    // The destructor does the same, silently.
    bool Discard(std::string* error);

private:
    bool CreateInFolder(const std::string& folder, std::string* error);
    bool OpenOnDescriptor(std::string* error);
    bool CopyIntoDestination(std::string* error);

    const std::string path_;
    const std::string name_;
    const OutputChoices choices_;
    Destination destination_;
    std::string target_;  // the file the rename replaces, links followed
    TemporaryFile temporary_;
    bool inPlace_ = false;  // written in place and not yet committed or cut back
    std::vector<char> streamBuffer_;  // the stream's buffer, kept while it is open
};

}  // namespace scan

#endif  // KORVANE_SCAN_OUTPUT_FILE_H
