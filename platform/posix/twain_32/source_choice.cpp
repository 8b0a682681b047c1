/*
 * Picks the source to use when none is named: the one whose listed name equals the environment
 * variable exactly, case included, else entry 0; only an empty list gives false.
 */
#include "source_choice.h"

#include <cstdlib>
#include <cstring>

namespace linuxdsm {
namespace {

constexpr const char* kSelectVariable = "KORVANE_TWAIN_SELECT";

}  // namespace

bool ChooseSource(const std::vector<CatalogEntry>& sources, std::size_t& index) {
    if (sources.empty()) {
        return false;
    }
    index = 0;
    const char* wanted = std::getenv(kSelectVariable);
    for (std::size_t i = 0; wanted != nullptr && i < sources.size(); ++i) {
        if (std::strcmp(sources[i].identity.ProductName, wanted) == 0) {
            index = i;
            break;
        }
    }
    return true;
}

}  // namespace linuxdsm
