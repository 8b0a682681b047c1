// The data sources installed for this process: every module named *.ds in
// the `twain_32` folder beside the running executable, then in each folder
// of KORVANE_TWAIN_PATH (colon-separated), each folder in file-name order.
// A module is listed with the identity it gives for DAT_IDENTITY/MSG_GET;
// one that does not load, lacks DS_Entry or refuses is left out. A module
// that drives several devices lists them as the manager lists its
// sources, afresh on every listing: it answers MSG_GETFIRST with the first,
// MSG_GETNEXT with each next one and TWRC_ENDOFLIST after the last (a
// product name it repeats ends its list too); each becomes a source of its
// own, opened by its product name.
//
// Every listed name opens one source. A source found again on the path
// (a copy of a module: the same identity) is listed once, where it was
// found first. A source named like one listed before it, but another,
// gets a number after its name ("Scanner #2"), and a source with no name
// its module's file name: the module is still told the name it gave.
#ifndef KORVANE_LINUX_DSM_SOURCE_CATALOG_H
#define KORVANE_LINUX_DSM_SOURCE_CATALOG_H

#include <string>
#include <vector>

#include "KorvaneTwain.h"

namespace linuxdsm {

struct CatalogEntry {
    std::string path;
    TW_IDENTITY identity;  // as listed; Id 0: only an opened source has one
    std::string ownName;   // the product name the module gave
};

// The folders searched, in order.
std::vector<std::string> SourceFolders();

// Loads each module in turn to ask its identity; `asker` is the origin of
// the question.
std::vector<CatalogEntry> FindSources(TW_IDENTITY& asker);

// Writes `name` into a product name field, cut to fit.
void SetProductName(TW_IDENTITY& identity, const std::string& name);

}  // namespace linuxdsm

#endif  // KORVANE_LINUX_DSM_SOURCE_CATALOG_H
