// A module without an ordinal table. It depends on the ordinal module, whose
// table and names must still not be found through it.
#include <cstdint>

extern "C" std::intptr_t NamedOnly();

extern "C" __attribute__((visibility("default"))) std::intptr_t PlainFunction() { return NamedOnly() + 1; }
