/*
 * Writes an image so that a scan that fails can be taken back where the destination allows it.
 * Create picks the route: straight onto an open descriptor, through a temporary file copied into a
 * descriptor, or through a temporary file moved onto the target. The image goes through
 * temporary_.stream; Commit finishes it and Discard takes it back, which the destructor also does.
 * inPlace_ tells them that the destination itself was written and has to be cut back on failure.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>


#if defined(_WIN32)
#include <io.h>
#define KORVANE_DUP _dup
#define KORVANE_FDOPEN _fdopen
#else
#include <unistd.h>
#define KORVANE_DUP dup
#define KORVANE_FDOPEN fdopen
#endif

namespace scan {

namespace {

// Keeps the slash, so a file name can be appended as it is: "out/scan.png" gives "out/", and a
// bare "scan.png" gives an empty string.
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

OutputFile::OutputFile(std::string path, OutputChoices choices)
    : path_(std::move(path)), name_(DisplayName(path_)), choices_(choices) {}

OutputFile::~OutputFile() {
    std::string ignored;
    // Has to come before CloseDestination, since cutting back still uses destination_. After a
    // successful Commit in place inPlace_ is false, so nothing is cut.
    Discard(&ignored);
    CloseDestination(&destination_);
}

bool OutputFile::Create(std::string* error) {
    std::string why;
    if (!FindDestination(path_, choices_.overwriteDevice, &destination_, &why)) {
        *error = "cannot write " + (why == "standard output is closed" ? std::string("the image") : name_) + ": " + why;
        return false;
    }
    const long long at = destination_.inPlaceAt;
    // A negative inPlaceAt rules out writing in place. At 120, kAnywhere allows it but
    // kAtFileStart, which asks for 0, does not; the image then goes to the streaming or temporary
    // file route.
    const bool inPlace = at >= 0 && (choices_.inPlace == OutputChoices::InPlace::kAnywhere ||
                                     (choices_.inPlace == OutputChoices::InPlace::kAtFileStart && at == 0));
    if (destination_.descriptor && inPlace) {
        if (!OpenOnDescriptor(error)) {
            return false;
        }
        // Set only once the stream is open, so a failed open leaves Discard nothing to cut.
        inPlace_ = true;
        // setvbuf has to come before the first write, and the stream goes on using this memory, so
        // streamBuffer_ must stay untouched until the stream is closed.
        streamBuffer_.resize(kStreamBufferBytes);
        std::setvbuf(temporary_.stream, streamBuffer_.data(), _IOFBF, streamBuffer_.size());
        return true;
    }
    if (destination_.descriptor && choices_.stream) {
        return OpenOnDescriptor(error);
    }
    if (destination_.descriptor) {
        return CreateInFolder(TemporaryFolder(), error);
    }
    if (!FollowLinks(path_, &target_, &why)) {
        *error = "cannot write " + path_ + ": " + why;
        return false;
    }
    if (IsFolder(target_)) {
        *error = "cannot write " + path_ + ": it is a folder";
        return false;
    }
    if (!CanReplace(target_, &why)) {
        *error = "cannot replace " + path_ + ": " + why;
        return false;
    }
    // In the target's own folder, so the final move need not cross file systems.
    return CreateInFolder(FolderOf(target_), error);
}

bool OutputFile::OpenOnDescriptor(std::string* error) {
    // Duplicated so that closing the stream leaves destination_.fd open, which is needed for
    // cutting back.
    const int fd = KORVANE_DUP(destination_.fd);
    temporary_.stream = fd >= 0 ? KORVANE_FDOPEN(fd, "wb") : nullptr;
    if (temporary_.stream == nullptr) {
        *error = "cannot write " + name_ + ": " + Reason(errno);
        return false;
    }
    return true;
}

bool OutputFile::CreateInFolder(const std::string& folder, std::string* error) {
    RemoveStaleTemporaryFiles(folder);
    std::string why;
    if (!CreateTemporaryFile(folder, &temporary_, &why)) {
        *error = "cannot write " + name_ + ": " + why +
                 (destination_.descriptor ? " (creating its temporary file in " + folder + ")" : std::string());
        return false;
    }
    // Empty on the descriptor route, where there is no file to take permissions from.
    if (!target_.empty()) {
        KeepPermissions(temporary_, target_);
    }
    streamBuffer_.resize(kStreamBufferBytes);
    std::setvbuf(temporary_.stream, streamBuffer_.data(), _IOFBF, streamBuffer_.size());
    return true;
}

// Keeps temporary_.path, so CopyIntoDestination can open the file again by name.
void OutputFile::ReleaseStream() {
    if (temporary_.stream != nullptr) {
        std::fclose(temporary_.stream);
        temporary_.stream = nullptr;
    }
}

bool OutputFile::Commit(std::string* error) {
    // A full disk may show only when the buffer is flushed, and a short file must not replace the
    // old one.
    if (temporary_.stream != nullptr && (std::fflush(temporary_.stream) != 0 || std::ferror(temporary_.stream))) {
        *error = "cannot write " + name_ + ": " + Reason(errno);
        return false;
    }
    if (destination_.descriptor) {
        const bool copied = CopyIntoDestination(error);
        // Once every byte is in, nothing is taken back; until then, all.
        inPlace_ = inPlace_ && !copied;
        return copied;
    }
    std::string why;
    if (!MoveIntoPlace(&temporary_, target_, &why)) {
        *error = "cannot save " + path_ + ": " + why;
        return false;
    }
    return true;
}

bool OutputFile::CopyIntoDestination(std::string* error) {
    if (temporary_.path.empty()) {
        // Streamed or written in place: every byte is there once the
        // stream is closed.
        const bool closed = std::fclose(temporary_.stream) == 0;
        // Cleared even when fclose failed: the stream is gone either way, and Discard must not
        // close it again.
        temporary_.stream = nullptr;
        if (!closed) {
            *error = "cannot write " + name_ + ": " + Reason(errno);
        }
        return closed;
    }
    if (temporary_.stream == nullptr) {
        temporary_.stream = OpenForReading(temporary_.path);
    }
    std::string why;
    if (temporary_.stream == nullptr) {
        *error = "cannot read back the image for " + name_ + ": " + Reason(errno);
        return false;
    }
    // The scan:: is needed, since inside the class the plain name finds this method.
    if (!scan::CopyIntoDestination(temporary_.stream, destination_, &why)) {
        *error = "cannot write " + name_ + ": " + why;
        return false;
    }
    RemoveTemporaryFile(&temporary_);
    return true;
}

bool OutputFile::Discard(std::string* error) {
    if (!inPlace_) {
        RemoveTemporaryFile(&temporary_);
        return true;
    }
    // Cleared first, so the destructor's call does not cut a second time, even when this one
    // fails.
    inPlace_ = false;
    if (temporary_.stream != nullptr) {
        // What the buffer holds would land after the cut.
        DropUnwritten(temporary_.stream);
        std::fclose(temporary_.stream);
        temporary_.stream = nullptr;
    }
    std::string why;
    if (!CutBack(destination_, &why)) {
        *error = "cannot cut " + name_ + " back to the " + std::to_string(destination_.inPlaceAt) +
                 " bytes it held before the scan: " + why + "; it holds part of an image";
        return false;
    }
    return true;
}

}  // namespace scan
