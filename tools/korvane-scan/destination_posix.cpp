// POSIX: O_PATH gives the descriptor whose fstat decides, without opening
// a device or a FIFO for anything; only what is then written into is
// opened for writing, and checked to be the same file.
#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "destination.h"
#include "standard_streams.h"

namespace scan {

namespace {

// "-", /dev/stdout, /dev/fd/N, /proc/self/fd/N: a descriptor the tool was
// given, written at its own offset (a shell's >> appends).
bool DescriptorNamed(const std::string& path, int* fd) {
    if (path == "-" || path == "/dev/stdout") {
        *fd = 1;
        return true;
    }
    if (path == "/dev/stderr") {
        *fd = 2;
        return true;
    }
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (path.compare(0, length, prefix) != 0 || path.size() == length || path.size() > length + 6) {
            continue;
        }
        if (path.find_first_not_of("0123456789", length) != std::string::npos) {
            return false;
        }
        *fd = std::atoi(path.c_str() + length);
        return true;
    }
    return false;
}

std::string BlockDeviceRefusal() {
    return "it is a block device (a disk or a partition); add --overwrite-device to write the image onto it";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The offset an image can be written at in place, or -1. Appending, the
// kernel would put every write at the end, wherever the cut left the
// offset; with bytes after the offset, cutting back would lose them; and
// a standard error into the same file would write messages into the image.
long long InPlaceOffset(int given, int flags, const struct stat& info) {
    if (!S_ISREG(info.st_mode) || (flags & O_APPEND) != 0) {
        return -1;
    }
    struct stat errors {};
    if (fstat(2, &errors) == 0 && SameFile(errors, info)) {
        return -1;
    }
    const off_t offset = lseek(given, 0, SEEK_CUR);
    return offset >= 0 && offset == info.st_size ? static_cast<long long>(offset) : -1;
}

bool UseDescriptor(int given, bool overwriteDevice, Destination* destination, std::string* why) {
    const int flags = fcntl(given, F_GETFL);
    if (flags == -1 || (given == 1 && StandardOutputClosed())) {
        *why = given == 1 ? "standard output is closed" : "descriptor " + std::to_string(given) + " is not open";
        return false;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        *why = "descriptor " + std::to_string(given) + " is open only for reading";
        return false;
    }
    struct stat info {};
    if (fstat(given, &info) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (S_ISBLK(info.st_mode) && !overwriteDevice) {
        *why = BlockDeviceRefusal();
        return false;
    }
    const int fd = fcntl(given, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    *destination = Destination{true, fd, S_ISREG(info.st_mode), InPlaceOffset(given, flags, info)};
    return true;
}

// Waits until a descriptor that said EAGAIN (a non-blocking pipe a parent
// handed over) takes more.
bool WaitWritable(int fd) {
    pollfd watched{fd, POLLOUT, 0};
    return poll(&watched, 1, -1) >= 0 || errno == EINTR;
}

enum class Copied { kDone, kUnsupported, kFailed };

// One kernel copy from offset 0 to the end; kUnsupported before the first
// byte when this kind of descriptor cannot take it.
Copied KernelCopy(int from, int to, off_t size, bool useCopyRange, std::string* why) {
    off_t offset = 0;
    while (offset < size) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<off_t>(size - offset, 1 << 30));
        const ssize_t moved = useCopyRange ? copy_file_range(from, &offset, to, nullptr, chunk, 0)
                                           : sendfile(to, from, &offset, chunk);
        if (moved > 0) {
            continue;
        }
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved < 0 && errno == EAGAIN && WaitWritable(to)) {
            continue;
        }
        if (offset == 0 && (moved == 0 || errno == EINVAL || errno == ENOSYS || errno == EXDEV ||
                            errno == EOPNOTSUPP || errno == EBADF)) {
            return Copied::kUnsupported;
        }
        *why = moved == 0 ? "the copy ended early" : std::strerror(errno);
        return Copied::kFailed;
    }
    return Copied::kDone;
}

bool UserSpaceCopy(int from, int to, std::string* why) {
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(from, buffer, sizeof(buffer), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            *why = got < 0 ? std::strerror(errno) : std::string();
            return got == 0;
        }
        offset += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put > 0) {
                done += put;
            } else if (!(put < 0 && (errno == EINTR || (errno == EAGAIN && WaitWritable(to))))) {
                *why = std::strerror(put < 0 ? errno : EIO);
                return false;
            }
        }
    }
}

}  // namespace

bool FindDestination(const std::string& path, bool overwriteDevice, Destination* destination, std::string* why) {
    *destination = Destination{};
    int given = -1;
    if (DescriptorNamed(path, &given)) {
        return UseDescriptor(given, overwriteDevice, destination, why);
    }
    const int named = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (named < 0) {
        // Nothing there yet, or a folder that cannot be reached: the
        // temporary file's creation names the reason.
        return true;
    }
    struct stat info {};
    const bool statted = fstat(named, &info) == 0;
    close(named);
    if (!statted || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return true;
    }
    if (S_ISBLK(info.st_mode) && !overwriteDevice) {
        *why = BlockDeviceRefusal();
        return false;
    }
    // Non-blocking, so that a FIFO without a reader is refused at once
    // instead of holding the tool where Ctrl+C cannot reach it.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *why = error == ENXIO && S_ISFIFO(info.st_mode) ? "it is a FIFO that no process reads: start its reader first"
               : error == ENXIO && S_ISSOCK(info.st_mode) ? "it is a socket, which cannot be written as a file"
                                                           : std::strerror(error);
        return false;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !SameFile(info, opened) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        *why = "it changed while it was being opened";
        return false;
    }
    *destination = Destination{true, fd, false, -1};
    return true;
}

void CloseDestination(Destination* destination) {
    if (destination->fd >= 0) {
        close(destination->fd);
    }
    *destination = Destination{};
}

bool CopyIntoDestination(std::FILE* spool, const Destination& destination, std::string* why) {
    const int from = fileno(spool);
    struct stat info {};
    if (fstat(from, &info) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    // copy_file_range only between regular files; sendfile into anything.
    for (const bool useCopyRange : {true, false}) {
        if (useCopyRange && !destination.regular) {
            continue;
        }
        const Copied copied = KernelCopy(from, destination.fd, info.st_size, useCopyRange, why);
        if (copied != Copied::kUnsupported) {
            return copied == Copied::kDone;
        }
    }
    return UserSpaceCopy(from, destination.fd, why);
}

bool CutBack(const Destination& destination, std::string* why) {
    const off_t start = static_cast<off_t>(destination.inPlaceAt);
    int result = 0;
    while ((result = ftruncate(destination.fd, start)) != 0 && errno == EINTR) {
    }
    if (result != 0 || lseek(destination.fd, start, SEEK_SET) != start) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

void DropUnwritten(std::FILE* stream) { __fpurge(stream); }

bool CanReplace(const std::string& target, std::string* why) {
    struct stat file {};
    if (lstat(target.c_str(), &file) != 0 || geteuid() == 0) {
        return true;
    }
    const std::string::size_type slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0 || !(dir.st_mode & S_ISVTX) || file.st_uid == geteuid() ||
        dir.st_uid == geteuid()) {
        return true;
    }
    *why = "it belongs to another user, in a folder (" + folder +
           ") where only a file's owner may replace it; choose another name";
    return false;
}

}  // namespace scan
