// The atom table and the registered window messages drawn from it.
#include "atoms.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace win32layer {
namespace {

constexpr unsigned kFirstAtom = 0xC000;
// The range holds 0xFFFF - 0xC000 + 1 = 16384 names.
constexpr unsigned kLastAtom = 0xFFFF;
constexpr std::size_t kMaxAtomNameLength = 255;

// Both containers grow together under the mutex and entries are never removed, so an atom keeps
// its meaning for the life of the process.
struct AtomTable {
    std::mutex mutex;
    std::unordered_map<std::string, ATOM> byName;  // folded name
    std::vector<std::string> names;                // index: atom - kFirstAtom
};

AtomTable& Atoms() {
    // Never deleted, so the table can still be used while other static objects are being
    // destroyed.
    static AtomTable* table = new AtomTable();
    return *table;
}

}  // namespace

// `text` must not be null. Bytes outside A to Z stay as they are, whatever the locale.
std::string FoldCase(LPCSTR text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

ATOM AddAtomName(LPCSTR name) {
    if (name == nullptr || name[0] == '\0' || lstrlenA(name) > static_cast<int>(kMaxAtomNameLength)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    AtomTable& table = Atoms();
    std::lock_guard<std::mutex> lock(table.mutex);
    const std::string key = FoldCase(name);
    const auto found = table.byName.find(key);
    if (found != table.byName.end()) {
        return found->second;
    }
    // Full at 16384 names: the last one added had index 16383 and atom 0xFFFF.
    if (table.names.size() > kLastAtom - kFirstAtom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const auto atom = static_cast<ATOM>(kFirstAtom + table.names.size());
    // Keeps the first spelling: after "Foo", adding "FOO" returns the same atom, and AtomName
    // still gives "Foo".
    table.names.emplace_back(name);
    table.byName.emplace(key, atom);
    return atom;
}

bool AtomName(ATOM atom, std::string& name) {
    AtomTable& table = Atoms();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (atom < kFirstAtom || atom - kFirstAtom >= table.names.size()) {
        return false;
    }
    name = table.names[atom - kFirstAtom];
    return true;
}

}  // namespace win32layer

extern "C" UINT WINAPI RegisterWindowMessageA(LPCSTR name) { return win32layer::AddAtomName(name); }
