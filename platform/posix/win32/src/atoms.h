// The process's atom table. As on Windows, window class names and
// registered window messages share it, and names compare without case.
#ifndef KORVANE_WIN32_ATOMS_H
#define KORVANE_WIN32_ATOMS_H

#include <windows.h>

#include <string>

namespace win32layer {

// The atom of `name`, added if new; 0 (with the last error set) for an empty
// or overlong name or a full table.
ATOM AddAtomName(LPCSTR name);
// The name an atom stands for; false for an unknown atom.
bool AtomName(ATOM atom, std::string& name);
// ASCII lower case: the key under which names compare without case.
std::string FoldCase(LPCSTR text);

}  // namespace win32layer

#endif  // KORVANE_WIN32_ATOMS_H
