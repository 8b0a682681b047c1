// Which source the manager offers when the application names none. Linux
// has no selection dialog: KORVANE_TWAIN_SELECT names the product to pick,
// and without it the first source listed is the choice.
#ifndef KORVANE_LINUX_DSM_SOURCE_CHOICE_H
#define KORVANE_LINUX_DSM_SOURCE_CHOICE_H

#include <cstddef>
#include <vector>

#include "source_catalog.h"

namespace linuxdsm {

enum class Choice {
    Found,     // `index` is the source
    NoSource,  // none is installed
    NotFound,  // the setting names a product that is not installed
};

Choice ChooseSource(const std::vector<CatalogEntry>& sources, std::size_t& index);

}  // namespace linuxdsm

#endif  // KORVANE_LINUX_DSM_SOURCE_CHOICE_H
