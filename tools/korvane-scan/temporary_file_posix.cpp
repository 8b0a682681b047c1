// POSIX: O_CREAT | O_EXCL | O_NOFOLLOW, and an flock held for the file's
// life, which the kernel drops however the process ends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "temporary_file.h"
#include "temporary_file_posix.h"

namespace scan {

unsigned RandomNameBits() {
    unsigned value = 0;
    if (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) {
        // Only the name's guessability suffers: the exclusive create still
        // refuses whatever is there.
        value = static_cast<unsigned>(std::rand());
    }
    return value;
}

namespace {

std::string FolderOrDot(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

}  // namespace

bool HoldNewFile(int fd, const std::string& path) {
    // Between the create and the lock, another run's cleaning may see an
    // unheld file and remove it. Waiting for the lock outlasts such a
    // cleaning, and the name is then checked to be still this file.
    if (flock(fd, LOCK_EX) != 0) {
        return false;
    }
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

NewFile CreateNewFile(const std::string& path, TemporaryFile* file, std::string* why) {
    // 0666 as fopen would, less the umask.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        *why = std::strerror(error);
        return error == EEXIST ? NewFile::kExists : NewFile::kFailed;
    }
    if (!HoldNewFile(fd, path)) {
        // Another run's cleaning took it before it was held: the caller
        // tries a fresh name.
        close(fd);
        *why = "another run removed it as it was created";
        return NewFile::kExists;
    }
    std::FILE* stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        *why = std::strerror(errno);
        unlink(path.c_str());
        close(fd);
        return NewFile::kFailed;
    }
    file->path = path;
    file->stream = stream;
    return NewFile::kCreated;
}

void RemoveStaleTemporaryFiles(const std::string& folder) {
    DIR* directory = opendir(FolderOrDot(folder).c_str());
    if (directory == nullptr) {
        return;
    }
    const int dirFd = dirfd(directory);
    while (const dirent* entry = readdir(directory)) {
        if (!IsTemporaryFileName(entry->d_name)) {
            continue;
        }
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        // Ours, not held by a live run, and still the file of that name.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            unlinkat(dirFd, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(directory);
}

bool FollowLinks(const std::string& path, std::string* target, std::string* why) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        *target = path;
        return true;
    }
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        *why = errno == ENOENT ? "it is a symbolic link to a file that does not exist" : std::strerror(errno);
        return false;
    }
    *target = resolved;
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

void KeepPermissions(const TemporaryFile& file, const std::string& destination) {
    struct stat existing {};
    if (stat(destination.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
        return;
    }
    const int fd = fileno(file.stream);
    mode_t mode = existing.st_mode & 07777;
    // The set-id bits only stay with the owner they were set by.
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
    }
    fchmod(fd, mode);
}

bool MoveIntoPlace(TemporaryFile* file, const std::string& destination, std::string* why) {
    // Renamed while still open, so the lock covers it until it has its name.
    if (std::rename(file->path.c_str(), destination.c_str()) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    file->path.clear();
    if (file->stream != nullptr) {
        const bool closed = std::fclose(file->stream) == 0;
        file->stream = nullptr;
        if (!closed) {
            *why = std::strerror(errno);
            return false;
        }
    }
    return true;
}

void RemoveTemporaryFile(TemporaryFile* file) {
    if (!file->path.empty()) {
        unlink(file->path.c_str());
        file->path.clear();
    }
    if (file->stream != nullptr) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    return path.back() == '/' ? path : path + "/";
}

}  // namespace scan
