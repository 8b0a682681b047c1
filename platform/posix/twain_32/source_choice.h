// Which source the manager offers when the application names none, for
// MSG_GETDEFAULT, MSG_USERSELECT and MSG_OPENDS with an empty name alike.
// Linux has no selection dialog: KORVANE_TWAIN_SELECT names the product to
// pick, and without it, or when it names none installed, the first source
// listed is the choice (the host names the source it opened).
#ifndef KORVANE_LINUX_DSM_SOURCE_CHOICE_H
#define KORVANE_LINUX_DSM_SOURCE_CHOICE_H

#include <cstddef>
#include <vector>

#include "source_catalog.h"

namespace linuxdsm {

// The chosen source's index; false when none is installed.
bool ChooseSource(const std::vector<CatalogEntry>& sources, std::size_t& index);

}  // namespace linuxdsm

#endif  // KORVANE_LINUX_DSM_SOURCE_CHOICE_H
