// The file an image is saved to, which appears only once it is complete.
//
// Everything is written to a temporary file in the destination's own folder
// (so the final rename stays on one file system and is atomic); Commit
// renames it over the destination. Destroyed uncommitted, the temporary
// file is removed, so a failed or cancelled scan leaves nothing behind and
// an existing file of that name untouched.
#ifndef KORVANE_SCAN_OUTPUT_FILE_H
#define KORVANE_SCAN_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace scan {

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
    std::FILE* stream() const { return stream_; }
    // Closes the stream for a writer that opens the temporary file by name.
    void ReleaseStream();
    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& path() const { return path_; }

    // Flushes, closes and renames the temporary file over the destination.
    bool Commit(std::string* error);

private:
    void Discard();

    const std::string path_;
    std::string temporaryPath_;
    std::FILE* stream_ = nullptr;
    bool created_ = false;
    bool committed_ = false;
};

}  // namespace scan

#endif  // KORVANE_SCAN_OUTPUT_FILE_H
