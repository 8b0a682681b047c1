#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace scan {

namespace {

int ProcessId() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

bool IsFolder(const std::string& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// Empty on success, else why not.
std::string RenameOver(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return std::string();
    }
    return "Windows error " + std::to_string(GetLastError());
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return std::string();
    }
    return std::strerror(errno);
#endif
}

// "dir/.name.png.korvane-scan-1234.part" beside "dir/name.png".
std::string TemporaryPathFor(const std::string& path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".korvane-scan-" + std::to_string(ProcessId()) + ".part";
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
    if (!committed_) {
        Discard();
    }
}

bool OutputFile::Create(std::string* error) {
    if (IsFolder(path_)) {
        *error = "cannot write " + path_ + ": it is a folder";
        return false;
    }
    temporaryPath_ = TemporaryPathFor(path_);
    stream_ = std::fopen(temporaryPath_.c_str(), "wb");
    if (stream_ == nullptr) {
        *error = "cannot write " + path_ + ": " + Reason(errno);
        return false;
    }
    created_ = true;
    return true;
}

void OutputFile::ReleaseStream() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

bool OutputFile::Commit(std::string* error) {
    if (stream_ != nullptr) {
        const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
        const int flushError = errno;
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        if (!flushed || !closed) {
            *error = "cannot write " + path_ + ": " + Reason(flushed ? errno : flushError);
            return false;
        }
    }
    const std::string renameError = RenameOver(temporaryPath_, path_);
    if (!renameError.empty()) {
        *error = "cannot save " + path_ + ": " + renameError;
        return false;
    }
    committed_ = true;
    return true;
}

void OutputFile::Discard() {
    ReleaseStream();
    if (created_) {
        std::remove(temporaryPath_.c_str());
    }
}

}  // namespace scan
