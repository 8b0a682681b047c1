// The data sources installed for this process: every module named *.ds in
// the `twain_32` folder beside the running executable, then in each folder
// of KORVANE_TWAIN_PATH (colon-separated), each folder in file-name order.
// A module is listed with the identity it gives for DAT_IDENTITY/MSG_GET;
// one that does not load, lacks DS_Entry or refuses is left out. A module
// that drives several devices answers MSG_GET once for each, in turn, and
// ends its list by failing or by repeating a product name; each becomes a
// source of its own, opened by its product name.
#ifndef KORVANE_LINUX_DSM_SOURCE_CATALOG_H
#define KORVANE_LINUX_DSM_SOURCE_CATALOG_H

#include <string>
#include <vector>

#include "KorvaneTwain.h"

namespace linuxdsm {

struct CatalogEntry {
    std::string path;
    TW_IDENTITY identity;  // Id 0: only an opened source has one
};

// The folders searched, in order.
std::vector<std::string> SourceFolders();

// Loads each module in turn to ask its identity; `asker` is the origin of
// the question.
std::vector<CatalogEntry> FindSources(TW_IDENTITY& asker);

}  // namespace linuxdsm

#endif  // KORVANE_LINUX_DSM_SOURCE_CATALOG_H
