/*
 * Walks the search folders and loads each candidate module just long enough to ask which sources
 * it offers. SourceFolders gives the folders, ModulesIn the sorted module paths of one folder, and
 * FindSources asks the questions and gathers the answers. Nothing is cached: a new call reads the
 * environment and the disk again. An entry keeps a path and a copied identity, so it outlives the
 * loaded module.
 */
#include "source_catalog.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "source_module.h"

namespace linuxdsm {
namespace {

constexpr const char* kPathVariable = "KORVANE_TWAIN_PATH";
// Enough for any scanner room; a module that never repeats stops here.
constexpr std::size_t kMaxSourcesPerModule = 64;

std::string ExecutableFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty folder, which SourceFolders leaves out.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return std::string();
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Case does not matter and a bare ".ds" is refused: "a.DS" just passes with its four characters.
bool EndsWithDs(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    const std::string tail = name.substr(name.size() - 3);
    return tail[0] == '.' && (tail[1] == 'd' || tail[1] == 'D') && (tail[2] == 's' || tail[2] == 'S');
}

std::vector<std::string> ModulesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (EndsWithDs(name) && stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order, and the first source listed becomes the default.
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
        name = folder + "/" + name;
    }
    return names;
}

}  // namespace

std::vector<std::string> SourceFolders() {
    std::vector<std::string> folders;
    const std::string exe = ExecutableFolder();
    if (!exe.empty()) {
        folders.push_back(exe + "/twain_32");
    }
    if (const char* list = std::getenv(kPathVariable)) {
        const std::string paths = list;
        std::size_t start = 0;
        // Empty parts are skipped: "::a:b" passes over positions 0 and 1, takes "a" at 2 and "b"
        // at 4, then start becomes 6, past the size of 5, and the loop ends.
        while (start <= paths.size()) {
            std::size_t colon = paths.find(':', start);
            if (colon == std::string::npos) {
                colon = paths.size();
            }
            if (colon > start) {
                folders.push_back(paths.substr(start, colon - start));
            }
            start = colon + 1;
        }
    }
    return folders;
}

std::vector<CatalogEntry> FindSources(TW_IDENTITY& asker) {
    std::vector<CatalogEntry> sources;
    std::set<std::string> seen;  // a folder named twice lists its sources once
    for (const std::string& folder : SourceFolders()) {
        for (const std::string& path : ModulesIn(folder)) {
            char resolved[PATH_MAX];
            // Links are resolved so that one file reached by two paths counts once; the entry
            // still keeps the first path found.
            const std::string key = realpath(path.c_str(), resolved) != nullptr ? resolved : path;
            if (!seen.insert(key).second) {
                continue;
            }
            const SourceModule module(path);
            if (!module.valid()) {
                continue;
            }
            // A module may stand for several sources (one per device it
            // drives): it answers them in turn, then fails or repeats one.
            std::set<std::string> names;
            for (std::size_t n = 0; n < kMaxSourcesPerModule; ++n) {
                CatalogEntry entry{path, TW_IDENTITY{}};
                if (module.entry()(&asker, DG_CONTROL, DAT_IDENTITY, MSG_GET, &entry.identity) != TWRC_SUCCESS) {
                    break;
                }
                entry.identity.Id = 0;
                // The names are the source's; make sure they end inside their fields.
                entry.identity.Manufacturer[sizeof entry.identity.Manufacturer - 1] = '\0';
                entry.identity.ProductFamily[sizeof entry.identity.ProductFamily - 1] = '\0';
                entry.identity.ProductName[sizeof entry.identity.ProductName - 1] = '\0';
                entry.identity.Version.Info[sizeof entry.identity.Version.Info - 1] = '\0';
                // Checked after the zero is in place, since building the set's string reads up to
                // it. A module answering One, Two, One yields two entries. The set is per module,
                // so another module may list the same name.
                if (!names.insert(entry.identity.ProductName).second) {
                    break;
                }
                sources.push_back(entry);
            }
        }
    }
    return sources;
}

}  // namespace linuxdsm
