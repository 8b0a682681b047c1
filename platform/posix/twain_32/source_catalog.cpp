/*
 * Builds the list of sources that an application sees. It works out the folders to search,
 * collects the module files in each, loads each module to ask which sources it drives, and drops
 * identities already listed. A module is unloaded again after the questions, so an entry keeps the
 * path for loading it later. Making the names distinct comes last, because copies are recognised
 * by the identity as the module gave it.
 */
#include "source_catalog.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "source_module.h"

namespace linuxdsm {
namespace {

constexpr const char* kPathVariable = "KORVANE_TWAIN_PATH";

std::string ExecutableFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return std::string();
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool EndsWithDs(const std::string& name) {
    // At least one character must stand before the ending: "a.ds" passes, ".ds" does not. FileStem
    // relies on the ending being there.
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
        // stat follows symbolic links, so a link to a regular file counts as a module, while a
        // folder named like one does not.
        if (EndsWithDs(name) && stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order. Sorting goes by byte value, so "B.ds" comes before "a.ds".
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
        name = folder + "/" + name;
    }
    return names;
}

// The names are the source's: make sure they end inside their fields.
TW_IDENTITY Terminated(TW_IDENTITY identity) {
    identity.Id = 0;
    identity.Manufacturer[sizeof identity.Manufacturer - 1] = '\0';
    identity.ProductFamily[sizeof identity.ProductFamily - 1] = '\0';
    identity.ProductName[sizeof identity.ProductName - 1] = '\0';
    identity.Version.Info[sizeof identity.Version.Info - 1] = '\0';
    return identity;
}

// Stops at the first null, so leftover bytes behind the end of a name do not make two identities
// differ.
bool SameText(const char* a, const char* b, std::size_t size) { return std::strncmp(a, b, size) == 0; }

// Two copies of one module give the same identity; other sources differ
// in something, if only the version.
bool SameIdentity(const TW_IDENTITY& a, const TW_IDENTITY& b) {
    return a.Version.MajorNum == b.Version.MajorNum && a.Version.MinorNum == b.Version.MinorNum &&
           a.Version.Language == b.Version.Language && a.Version.Country == b.Version.Country &&
           SameText(a.Version.Info, b.Version.Info, sizeof a.Version.Info) && a.ProtocolMajor == b.ProtocolMajor &&
           a.ProtocolMinor == b.ProtocolMinor && a.SupportedGroups == b.SupportedGroups &&
           SameText(a.Manufacturer, b.Manufacturer, sizeof a.Manufacturer) &&
           SameText(a.ProductFamily, b.ProductFamily, sizeof a.ProductFamily) &&
           SameText(a.ProductName, b.ProductName, sizeof a.ProductName);
}

// The sources of one module: a round of MSG_GETFIRST and MSG_GETNEXT,
// begun afresh on every listing; a module that knows no rounds answers
// MSG_GET with its one identity.
std::vector<TW_IDENTITY> ModuleSources(SourceEntry entry, TW_IDENTITY& asker) {
    std::vector<TW_IDENTITY> found;
    TW_IDENTITY identity{};
    TW_UINT16 rc = entry(&asker, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
    // TWRC_ENDOFLIST at once means a module with no sources at present, which gives an empty list;
    // only another refusal leads to the MSG_GET question.
    if (rc != TWRC_SUCCESS && rc != TWRC_ENDOFLIST) {
        identity = TW_IDENTITY{};
        if (entry(&asker, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) == TWRC_SUCCESS) {
            found.push_back(Terminated(identity));
        }
        return found;
    }
    // A module that answers every question alike would list itself for ever.
    std::set<std::string> names;
    while (rc == TWRC_SUCCESS) {
        identity = Terminated(identity);
        // A module that keeps answering "X" is thus listed once, and the loop ends at the second
        // "X".
        if (!names.insert(identity.ProductName).second) {
            break;
        }
        found.push_back(identity);
        identity = TW_IDENTITY{};
        rc = entry(&asker, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
    }
    return found;
}

std::string FileStem(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // For example "/a/nameless.ds" gives "nameless".
    return file.substr(0, file.size() - 3);  // every module's name ends in .ds
}

// Hosts open sources by product name, so each listed name opens one.
void NameEachOnce(std::vector<CatalogEntry>& sources) {
    constexpr std::size_t kRoom = sizeof(TW_STR32) - 1;
    std::set<std::string> taken;
    for (CatalogEntry& entry : sources) {
        const std::string wanted = (entry.ownName.empty() ? FileStem(entry.path) : entry.ownName).substr(0, kRoom);
        std::string name = wanted;
        // Three sources named "Scanner" become "Scanner", "Scanner #2" and "Scanner #3", the last
        // after finding #2 taken. A long name is shortened by the length of the number, so that
        // the number still fits in the field.
        for (int n = 2; !taken.insert(name).second; ++n) {
            const std::string number = " #" + std::to_string(n);
            name = wanted.substr(0, kRoom - number.size()) + number;
        }
        // Only the listed identity changes; ownName keeps the module's own name, which OpenDs
        // hands back to it.
        SetProductName(entry.identity, name);
    }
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
        // Empty parts are skipped: "::/a:/b" gives "/a" and "/b". The last part ends at the size
        // of the string, which puts start past it and ends the loop.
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
            // The resolved path makes links to one file count as the same module. If it cannot be
            // resolved, the path as found serves as the key.
            const std::string key = realpath(path.c_str(), resolved) != nullptr ? resolved : path;
            if (!seen.insert(key).second) {
                continue;
            }
            // Lives for one round of the loop, so each module is unloaded before the next is
            // loaded; the identities kept are copies.
            const SourceModule module(path);
            if (!module.valid()) {
                continue;
            }
            for (const TW_IDENTITY& identity : ModuleSources(module.entry(), asker)) {
                const bool again = std::any_of(sources.begin(), sources.end(), [&](const CatalogEntry& listed) {
                    return SameIdentity(listed.identity, identity);
                });
                if (!again) {
                    sources.push_back(CatalogEntry{path, identity, identity.ProductName});
                }
            }
        }
    }
    NameEachOnce(sources);
    return sources;
}

void SetProductName(TW_IDENTITY& identity, const std::string& name) {
    // Clearing the whole field first removes the old name and ends the new one, as at most size -
    // 1 bytes are copied.
    std::memset(identity.ProductName, 0, sizeof identity.ProductName);
    std::memcpy(identity.ProductName, name.data(), std::min(name.size(), sizeof identity.ProductName - 1));
}

}  // namespace linuxdsm
