// What an output path names, decided on the descriptor it opens to and
// never on a name looked up before: a regular file (or none yet), which
// is replaced by renaming a finished temporary file over it; or something
// that cannot be replaced (standard output, a pipe, a FIFO, a character
// device, /dev/fd/N, a block device the user allowed), which is written
// into through its descriptor.
#ifndef KORVANE_SCAN_DESTINATION_H
#define KORVANE_SCAN_DESTINATION_H

#include <cstdio>
#include <string>

namespace scan {

struct Destination {
    // False for a regular file or a name with nothing there yet.
    bool descriptor = false;
    int fd = -1;  // open for writing, owned, when `descriptor`
    bool regular = false;  // the descriptor is a regular file's (/dev/fd/N)
    // Where an image can be written in place and cut off again: the offset
    // of a regular file given as a descriptor (a shell's `>`) when nothing
    // follows it, the descriptor does not append, and standard error is
    // not the same file; -1 otherwise.
    long long inPlaceAt = -1;
};

// False, with the reason, for a destination that is refused as it is: a
// block device unless `overwriteDevice`, a FIFO that no process reads, a
// descriptor that is not open for writing.
bool FindDestination(const std::string& path, bool overwriteDevice, Destination* destination, std::string* why);

void CloseDestination(Destination* destination);

// Copies the whole of `spool` into the destination's descriptor, in the
// kernel where it can (copy_file_range, sendfile).
bool CopyIntoDestination(std::FILE* spool, const Destination& destination, std::string* why);

// Cuts a destination written in place back to `inPlaceAt` and leaves its
// offset there, so that it holds what it held before the image.
bool CutBack(const Destination& destination, std::string* why);

// Drops what `stream` holds unwritten: the end of an image taken back.
void DropUnwritten(std::FILE* stream);

// False, with the reason, when the existing regular file `target` could
// not be replaced by a rename in its folder, so that the scan need not
// start: a file of another user in a sticky folder such as /tmp.
bool CanReplace(const std::string& target, std::string* why);

}  // namespace scan

#endif  // KORVANE_SCAN_DESTINATION_H
