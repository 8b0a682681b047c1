/*
 * Gives a test a folder of its own, which the constructor makes and the destructor empties and
 * removes, along with small helpers to look at the files in it. An empty path_ marks a folder that
 * could not be made.
 */
#include "scratch_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scantest {

// mkdtemp() replaces the six X characters in place with a unique ending, so `pattern` holds the
// real path afterwards. An unset or empty TMPDIR falls back to /tmp.
ScratchFolder::ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/korvane-scan-test-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) {
        path_ = pattern;
    }
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) {
        return;
    }
    // rmdir() removes only an empty folder, so the entries go first.
    for (const std::string& entry : Entries()) {
        std::remove(File(entry).c_str());
    }
    rmdir(path_.c_str());
}

std::vector<std::string> ScratchFolder::Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    // readdir() promises no order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace scantest
