// Windows: CREATE_NEW, shared for reading only, so no other run can delete
// the file while it is open; ReplaceFile keeps the replaced file's security
// and attributes.
#define _CRT_RAND_S
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdlib>

#include "temporary_file.h"

namespace scan {

unsigned RandomNameBits() {
    unsigned value = 0;
    // rand_s is declared only because _CRT_RAND_S is defined before any include. If it fails, the
    // name is merely easier to guess: CREATE_NEW still refuses one that is taken.
    if (rand_s(&value) != 0) {
        value = static_cast<unsigned>(std::rand()) ^ GetTickCount() ^ GetCurrentProcessId();
    }
    return value;
}

namespace {

std::string WindowsError(DWORD error) {
    char text[256];
    // Without FORMAT_MESSAGE_IGNORE_INSERTS, a system text containing %1 would look for arguments
    // that are not passed. On failure the length is 0, and the result is "Windows error" with the
    // number.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof(text), nullptr);
    std::string message(text, length);
    // System texts end in a full stop and a line break, which would split the message from the
    // error number added after it.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return (message.empty() ? std::string("Windows error") : message) + " (error " + std::to_string(error) + ")";
}

}  // namespace

NewFile CreateNewFile(const std::string& path, TemporaryFile* file, std::string* why) {
    // CREATE_NEW fails on anything already there, a link included.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *why = WindowsError(error);
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::kExists : NewFile::kFailed;
    }
    // Ownership moves outwards: the descriptor takes over the handle, then the stream takes over
    // the descriptor. On failure only the outermost one that exists is closed, or the handle would
    // be closed twice.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    std::FILE* stream = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (stream == nullptr) {
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(handle);
        }
        // Deleted only after the close, because the handle was opened without delete sharing.
        DeleteFileA(path.c_str());
        *why = "cannot open the temporary file";
        return NewFile::kFailed;
    }
    file->path = path;
    file->stream = stream;
    return NewFile::kCreated;
}

void RemoveStaleTemporaryFiles(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + ".korvane-scan-*.part").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        // A file still open in a live run refuses to be deleted.
        if (IsTemporaryFileName(found.cFileName) && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            // The wildcard accepts any text between prefix and suffix, so the exact name check
            // decides what is deleted.
            DeleteFileA((folder + found.cFileName).c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool FollowLinks(const std::string& path, std::string* target, std::string*) {
    // Windows resolves links on the rename itself.
    *target = path;
    return true;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void KeepPermissions(const TemporaryFile&, const std::string&) {
    // ReplaceFile in MoveIntoPlace carries them over.
}

bool MoveIntoPlace(TemporaryFile* file, const std::string& destination, std::string* why) {
    // Windows renames no open file.
    if (file->stream != nullptr) {
        // The close writes out what is still buffered, so its failure must stop the move before
        // the destination is touched. The path stays set, and RemoveTemporaryFile can still delete
        // the file.
        const bool closed = std::fclose(file->stream) == 0;
        file->stream = nullptr;
        if (!closed) {
            *why = "cannot close the temporary file";
            return false;
        }
    }
    // ReplaceFile needs an existing destination. A new name, or a replace that failed, goes on to
    // MoveFileEx, whose error is the one reported.
    const bool exists = GetFileAttributesA(destination.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists && ReplaceFileA(destination.c_str(), file->path.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr)) {
        file->path.clear();
        return true;
    }
    if (!MoveFileExA(file->path.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *why = WindowsError(GetLastError());
        return false;
    }
    // An empty path tells RemoveTemporaryFile that there is nothing left to delete.
    file->path.clear();
    return true;
}

void RemoveTemporaryFile(TemporaryFile* file) {
    // Closed before the delete, which Windows refuses while this stream holds the file.
    if (file->stream != nullptr) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    if (!file->path.empty()) {
        DeleteFileA(file->path.c_str());
        file->path.clear();
    }
}

std::string TemporaryFolder() {
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof(folder), folder);
    // 0 means failure, and a length above MAX_PATH is the size that would have been needed, with
    // no path in the buffer. The empty result makes the temporary name relative to the current
    // folder.
    if (length == 0 || length > MAX_PATH) {
        return std::string();
    }
    return std::string(folder, length);
}

}  // namespace scan
