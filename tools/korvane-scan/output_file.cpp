#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "standard_streams.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace scan {

namespace {

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Reason(int error) { return std::strerror(error); }

// A page is tens of megabytes and arrives a row at a time: writes of this
// size take a sixty-fourth of the system calls of stdio's usual 4 KiB.
constexpr std::size_t kStreamBufferBytes = 256 * 1024;

}  // namespace

bool IsStandardOutput(const std::string& path) { return path == "-"; }

std::string DisplayName(const std::string& path) { return IsStandardOutput(path) ? "standard output" : path; }

OutputFile::OutputFile(std::string path) : path_(std::move(path)), name_(DisplayName(path_)) {}

OutputFile::~OutputFile() { RemoveTemporaryFile(&temporary_); }

bool OutputFile::Create(std::string* error) {
    std::string folder;
    if (IsStandardOutput(path_)) {
        if (StandardOutputClosed()) {
            *error = "cannot write the image: standard output is closed";
            return false;
        }
        folder = TemporaryFolder();
    } else {
        std::string why;
        if (!FollowLinks(path_, &target_, &why)) {
            *error = "cannot write " + path_ + ": " + why;
            return false;
        }
        if (IsFolder(target_)) {
            *error = "cannot write " + path_ + ": it is a folder";
            return false;
        }
        folder = FolderOf(target_);
    }
    RemoveStaleTemporaryFiles(folder);
    std::string why;
    if (!CreateTemporaryFile(folder, &temporary_, &why)) {
        *error = "cannot write " + name_ + ": " + why +
                 (IsStandardOutput(path_) ? " (creating its temporary file in " + folder + ")" : std::string());
        return false;
    }
    if (!target_.empty()) {
        KeepPermissions(temporary_, target_);
    }
    streamBuffer_.resize(kStreamBufferBytes);
    std::setvbuf(temporary_.stream, streamBuffer_.data(), _IOFBF, streamBuffer_.size());
    return true;
}

void OutputFile::ReleaseStream() {
    if (temporary_.stream != nullptr) {
        std::fclose(temporary_.stream);
        temporary_.stream = nullptr;
    }
}

bool OutputFile::Commit(std::string* error) {
    if (temporary_.stream != nullptr && (std::fflush(temporary_.stream) != 0 || std::ferror(temporary_.stream))) {
        *error = "cannot write " + name_ + ": " + Reason(errno);
        return false;
    }
    if (IsStandardOutput(path_)) {
        return CopyToStandardOutput(error);
    }
    std::string why;
    if (!MoveIntoPlace(&temporary_, target_, &why)) {
        *error = "cannot save " + path_ + ": " + why;
        return false;
    }
    return true;
}

bool OutputFile::CopyToStandardOutput(std::string* error) {
    if (temporary_.stream == nullptr) {
        temporary_.stream = std::fopen(temporary_.path.c_str(), "rb");
    }
    if (temporary_.stream == nullptr || std::fseek(temporary_.stream, 0, SEEK_SET) != 0) {
        *error = "cannot read back the image for standard output: " + Reason(errno);
        return false;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    char buffer[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), temporary_.stream)) > 0) {
        if (std::fwrite(buffer, 1, got, stdout) != got) {
            *error = "cannot write standard output: " + Reason(errno);
            return false;
        }
    }
    if (std::ferror(temporary_.stream)) {
        *error = "cannot read back the image for standard output: " + Reason(errno);
        return false;
    }
    if (std::fflush(stdout) != 0) {
        *error = "cannot write standard output: " + Reason(errno);
        return false;
    }
    RemoveTemporaryFile(&temporary_);
    return true;
}

}  // namespace scan
