// Windows: CREATE_NEW, shared for reading only, so no other run can delete
// the file while it is open; ReplaceFile keeps the replaced file's security
// and attributes.
#define _CRT_RAND_S
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdlib>

#include "temporary_file.h"
#include "wide_text.h"

namespace scan {

// Holds an output in a temporary file until it is complete, then moves it over its destination,
// and deletes temporary files that earlier runs left behind. CreateNewFile hands the path and the
// open stream to a TemporaryFile; MoveIntoPlace and RemoveTemporaryFile clear each once it is
// given up, so a removal after a successful move does nothing. The stream is closed before the
// file is renamed or deleted. Names come in narrow and are widened for the system calls.
unsigned RandomNameBits() {
    unsigned value = 0;
    if (rand_s(&value) != 0) {
        // An unseeded rand() gives the same sequence in each process; the tick count and process
        // id set two runs apart.
        value = static_cast<unsigned>(std::rand()) ^ GetTickCount() ^ GetCurrentProcessId();
    }
    return value;
}

namespace {

std::string WindowsError(DWORD error) {
    wchar_t text[256];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof(text) / sizeof(text[0]), nullptr);
    // FormatMessageW returns 0 on failure, which leaves the text empty and selects the plain
    // wording below.
    text[length < 256 ? length : 255] = L'\0';
    std::string message = Narrow(text);
    // System messages end in a full stop and a line break: "Access is denied." and its line break
    // become "Access is denied (error 5)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return (message.empty() ? std::string("Windows error") : message) + " (error " + std::to_string(error) + ")";
}

}  // namespace

NewFile CreateNewFile(const std::string& path, TemporaryFile* file, std::string* why) {
    // CREATE_NEW fails on anything already there, a link included.
    HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read before WindowsError, whose own system calls may overwrite it.
        const DWORD error = GetLastError();
        *why = WindowsError(error);
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::kExists : NewFile::kFailed;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    std::FILE* stream = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (stream == nullptr) {
        // The descriptor owns the handle once there is one, so exactly one of the two is closed.
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(handle);
        }
        DeleteFileW(Widen(path).c_str());
        *why = "cannot open the temporary file";
        return NewFile::kFailed;
    }
    file->path = path;
    file->stream = stream;
    return NewFile::kCreated;
}

void RemoveStaleTemporaryFiles(const std::string& folder) {
    WIN32_FIND_DATAW found{};
    // The folder is joined as it stands, so it must end in a separator or be empty.
    HANDLE search = FindFirstFileW(Widen(folder + ".korvane-scan-*.part").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        // A file still open in a live run refuses to be deleted.
        const std::string name = Narrow(found.cFileName);
        if (IsTemporaryFileName(name) && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW(Widen(folder + name).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool FollowLinks(const std::string& path, std::string* target, std::string*) {
    // Windows resolves links on the rename itself.
    *target = path;
    return true;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first check a missing path
    // would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::FILE* OpenForReading(const std::string& path) { return _wfopen(Widen(path).c_str(), L"rb"); }

void KeepPermissions(const TemporaryFile&, const std::string&) {
    // ReplaceFile in MoveIntoPlace carries them over.
}

bool MoveIntoPlace(TemporaryFile* file, const std::string& destination, std::string* why) {
    // Windows renames no open file.
    if (file->stream != nullptr) {
        const bool closed = std::fclose(file->stream) == 0;
        // fclose ends the stream even when it fails. The path is kept, so RemoveTemporaryFile can
        // still delete the file.
        file->stream = nullptr;
        if (!closed) {
            *why = "cannot close the temporary file";
            return false;
        }
    }
    const std::wstring to = Widen(destination);
    const std::wstring from = Widen(file->path);
    const bool exists = GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists && ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        file->path.clear();
        return true;
    }
    // Also the way for a new destination, since ReplaceFileW needs an existing one.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *why = WindowsError(GetLastError());
        return false;
    }
    file->path.clear();
    return true;
}

void RemoveTemporaryFile(TemporaryFile* file) {
    if (file->stream != nullptr) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    if (!file->path.empty()) {
        DeleteFileW(Widen(file->path).c_str());
        file->path.clear();
    }
}

std::string TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A result above MAX_PATH is the size needed, with nothing usable in the buffer.
    if (length == 0 || length > MAX_PATH) {
        return std::string();
    }
    return Narrow(folder);
}

}  // namespace scan
