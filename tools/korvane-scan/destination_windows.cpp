// Windows: standard output is the only destination written into; every
// named one is a file, replaced as a whole.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "destination.h"
#include "standard_streams.h"

namespace scan {

bool FindDestination(const std::string& path, bool, Destination* destination, std::string* why) {
    *destination = Destination{};
    if (path != "-") {
        return true;
    }
    if (StandardOutputClosed()) {
        *why = "standard output is closed";
        return false;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    *destination = Destination{true, _fileno(stdout), false, -1};
    return true;
}

void CloseDestination(Destination* destination) { *destination = Destination{}; }

bool CopyIntoDestination(std::FILE* spool, const Destination& destination, std::string* why) {
    if (std::fseek(spool, 0, SEEK_SET) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    char buffer[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), spool)) > 0) {
        for (std::size_t done = 0; done < got;) {
            const int put = _write(destination.fd, buffer + done, static_cast<unsigned>(got - done));
            if (put <= 0) {
                *why = std::strerror(errno);
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
    }
    if (std::ferror(spool)) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

// Standard output is never written in place here (FindDestination leaves
// inPlaceAt at -1): a handle does not tell whether it only appends.
bool CutBack(const Destination&, std::string*) { return true; }

void DropUnwritten(std::FILE*) {}

bool CanReplace(const std::string&, std::string*) {
    // ReplaceFile decides, with the file's own security.
    return true;
}

}  // namespace scan
