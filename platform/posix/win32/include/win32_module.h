// ELF has no export ordinals. A module that GetProcAddress should resolve by
// ordinal declares its ordinal exports in a table with this exported name:
//
//   WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(&DSM_Entry)});
//
// A module without the table, or without an entry for an ordinal, has no
// such ordinal: GetProcAddress(module, MAKEINTRESOURCEA(n)) returns null.
#ifndef KORVANE_POSIX_WIN32_MODULE_H
#define KORVANE_POSIX_WIN32_MODULE_H

#include <windows.h>

struct Win32OrdinalExport {
    WORD ordinal;  // 0 ends the table
    FARPROC proc;
};

#define WIN32_ORDINAL_TABLE_NAME "Win32OrdinalExports"

// Protected: exported for GetProcAddress, yet the module's own references
// bind to its own table. With default visibility every module's table
// would resolve to the first one in the global scope (under AddressSanitizer
// that is reported as a violation of the one-definition rule).
#define WIN32_ORDINAL_EXPORTS(...)                                                      \
    extern "C" __attribute__((visibility("protected"))) const Win32OrdinalExport        \
        Win32OrdinalExports[] = {__VA_ARGS__, {0, nullptr}}

#endif  // KORVANE_POSIX_WIN32_MODULE_H
