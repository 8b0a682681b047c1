/*
 * Decides whether a numbered fault counts as mended, from a table built at the first query out of
 * the compiled-in list and the environment. Later changes to the environment have no effect.
 */
#include "mended.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace testhost {
namespace model {
namespace {

constexpr int kFaults = 32;

// The faults the library has mended so far.
constexpr int kMendedInTree[] = {0};

struct MendedSet {
    bool fault[kFaults] = {};
    MendedSet() {
        for (int f : kMendedInTree) {
            // An entry of 0 marks nothing, so it can fill a list that has no fault to name.
            fault[f] = f != 0;
        }
        const char* env = std::getenv("KORVANE_MODEL_MENDED");
        if (env == nullptr) {
            return;
        }
        if (std::strcmp(env, "all") == 0) {
            for (bool& b : fault) {
                b = true;
            }
            return;
        }
        const std::string list(env);
        std::size_t at = 0;
        while (at < list.size()) {
            // atoi stops at the comma and gives 0 where no number starts, so "4,x,9" sets 4 and 9
            // and skips the middle.
            const int n = std::atoi(list.c_str() + at);
            if (n > 0 && n < kFaults) {
                fault[n] = true;
            }
            const std::size_t comma = list.find(',', at);
            at = comma == std::string::npos ? list.size() : comma + 1;
        }
    }
};

}  // namespace

bool Mended(int fault) {
    static const MendedSet set;
    return fault > 0 && fault < kFaults && set.fault[fault];
}

}  // namespace model
}  // namespace testhost
