// Window classes. A class is known by its name (without case) or its atom.
// Unlike Windows, a name is one class for the whole process whatever the
// instance handle: registering it again fails.
#include <windows.h>
#include <win32_test.h>

#include <string>

#include "atoms.h"
#include "failure_injection.h"
#include "user_state.h"

namespace {

// A class name given as an atom stands for the atom's name.
bool ClassNameOf(LPCSTR nameOrAtom, std::string& name) {
    if (nameOrAtom == nullptr) {
        return false;
    }
    if (IS_INTRESOURCE(nameOrAtom)) {
        return win32layer::AtomName(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(nameOrAtom)), name);
    }
    name = nameOrAtom;
    return !name.empty();
}

}  // namespace

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass) {
    using namespace win32layer;
    if (ShouldFail(win32layer::test::Op::RegisterClassA)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::string name;
    if (wndClass == nullptr || wndClass->cbWndExtra < 0 || !ClassNameOf(wndClass->lpszClassName, name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UserState& user = User();
    std::lock_guard<std::mutex> lock(user.mutex);
    const std::string key = FoldCase(name.c_str());
    if (user.classes.count(key) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM atom = AddAtomName(name.c_str());
    if (atom == 0) {
        return 0;
    }
    WindowClass& added = user.classes[key];
    added.atom = atom;
    added.name = name;
    added.proc = wndClass->lpfnWndProc;
    added.instance = wndClass->hInstance;
    added.windowExtraBytes = wndClass->cbWndExtra;
    return atom;
}

// The instance handle is not checked: classes are known by name alone.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    using namespace win32layer;
    UserState& user = User();
    std::lock_guard<std::mutex> lock(user.mutex);
    WindowClass* found = FindClassLocked(className);
    if (found == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (found->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    user.classes.erase(FoldCase(found->name.c_str()));
    return TRUE;
}

}  // extern "C"

namespace win32layer {
namespace test {

BOOL IsClassRegistered(LPCSTR className) {
    using namespace win32layer;
    std::lock_guard<std::mutex> lock(User().mutex);
    return FindClassLocked(className) != nullptr ? TRUE : FALSE;
}

int RegisteredClassCount() {
    using namespace win32layer;
    std::lock_guard<std::mutex> lock(User().mutex);
    return static_cast<int>(User().classes.size());
}

}  // namespace test
}  // namespace win32layer
