// The temporary file an image is written to before it takes the
// destination's name, and what the platform must do for it to be safe in a
// folder that others can write: the name is random and the file is created
// exclusively, never through a link planted at that name; a file that a
// killed run left behind is recognised by its name and removed by a later
// run once no process holds it.
#ifndef KORVANE_SCAN_TEMPORARY_FILE_H
#define KORVANE_SCAN_TEMPORARY_FILE_H

#include <cstdio>
#include <string>

namespace scan {

// Every temporary file is named ".korvane-scan-" + 12 random letters and
// digits + ".part": short, so a destination name of any valid length fits
// beside it.
bool IsTemporaryFileName(const std::string& name);

struct TemporaryFile {
    std::string path;
    std::FILE* stream = nullptr;  // open for reading and writing
};

// Creates a new temporary file in `folder` ("" or ending in a separator).
// While open it is held, so that no other run takes it for stale.
bool CreateTemporaryFile(const std::string& folder, TemporaryFile* file, std::string* why);

// Creates the file at exactly `path`, which must not exist in any form (a
// link there, even one that leads nowhere, is refused: kExists).
enum class NewFile { kCreated, kExists, kFailed };
NewFile CreateNewFile(const std::string& path, TemporaryFile* file, std::string* why);

// Removes the temporary files in `folder` that belong to this user and that
// no process holds any more: what a run killed outright left behind.
void RemoveStaleTemporaryFiles(const std::string& folder);

// The file a write to `path` lands in, through symbolic links as cp
// follows them; `path` itself when it is no link. False when the link
// leads nowhere.
bool FollowLinks(const std::string& path, std::string* target, std::string* why);

// True when `path` names an existing folder.
bool IsFolder(const std::string& path);

// Opens the file at `path` (UTF-8, on Windows too) for reading.
std::FILE* OpenForReading(const std::string& path);

// Gives the open temporary file the permissions (and, where allowed, the
// owner) of an existing `destination`; nothing when there is none.
void KeepPermissions(const TemporaryFile& file, const std::string& destination);

// Renames the temporary file over `destination`, closing its stream
// (if still open) on the way. The file is held until it has its new name.
bool MoveIntoPlace(TemporaryFile* file, const std::string& destination, std::string* why);

// Closes the stream and removes the file.
void RemoveTemporaryFile(TemporaryFile* file);

// Where the temporary file goes when the image is for standard output.
std::string TemporaryFolder();

// For the platform files: unpredictable bits for a fresh name.
unsigned RandomNameBits();

}  // namespace scan

#endif  // KORVANE_SCAN_TEMPORARY_FILE_H
