/*
 * Turns the environment setting, read afresh at each call, into a position in the catalog list;
 * index is written only when the answer is Found.
 */
#include "source_choice.h"

#include <cstdlib>
#include <cstring>

namespace linuxdsm {
namespace {

constexpr const char* kSelectVariable = "KORVANE_TWAIN_SELECT";

}  // namespace

Choice ChooseSource(const std::vector<CatalogEntry>& sources, std::size_t& index) {
    if (sources.empty()) {
        return Choice::NoSource;
    }
    const char* wanted = std::getenv(kSelectVariable);
    if (wanted == nullptr || *wanted == '\0') {
        index = 0;
        return Choice::Found;
    }
    // The match is exact, case included, and the first of two equal names wins.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (std::strcmp(sources[i].identity.ProductName, wanted) == 0) {
            index = i;
            return Choice::Found;
        }
    }
    return Choice::NotFound;
}

}  // namespace linuxdsm
