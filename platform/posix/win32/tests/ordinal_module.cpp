// A module that exports functions by ordinal through the ordinal table, and
// one by name only.
#include <win32_module.h>

#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::intptr_t OrdinalOne() { return 1; }
extern "C" __attribute__((visibility("default"))) std::intptr_t OrdinalSeven() { return 7; }
extern "C" __attribute__((visibility("default"))) std::intptr_t NamedOnly() { return 42; }

WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(&OrdinalOne)}, {7, reinterpret_cast<FARPROC>(&OrdinalSeven)});
