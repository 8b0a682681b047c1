// The Win32 layer's operations that can fail, by name, for the tool's
// fault sweep and its test build.
#ifndef KORVANE_TESTS_KORVANE_SCAN_FAULT_NAMES_H
#define KORVANE_TESTS_KORVANE_SCAN_FAULT_NAMES_H

#include <win32_test.h>

#include <string>

namespace testhost {

// Ties the spelling used in the fault plan and in the counts file to the Win32 layer's value for
// the same operation.
struct NamedOp {
    const char* name;
    win32layer::test::Op op;
};

// An operation missing from this table can neither be made to fail by name nor appear in the
// counts. The counts file lists the operations in this order.
inline constexpr NamedOp kNamedOps[] = {
    {"RegisterClassA", win32layer::test::Op::RegisterClassA},
    {"CreateWindowExA", win32layer::test::Op::CreateWindowExA},
    {"SetWindowLongA", win32layer::test::Op::SetWindowLongA},
    {"GetWindowLongA", win32layer::test::Op::GetWindowLongA},
    {"GlobalAlloc", win32layer::test::Op::GlobalAlloc},
    {"GlobalLock", win32layer::test::Op::GlobalLock},
    {"GlobalSize", win32layer::test::Op::GlobalSize},
    {"LoadLibraryA", win32layer::test::Op::LoadLibraryA},
    {"GetProcAddress", win32layer::test::Op::GetProcAddress},
    {"DefWindowProcA", win32layer::test::Op::DefWindowProcA},
    {"GetMessageA", win32layer::test::Op::GetMessageA},
    {"DispatchMessageA", win32layer::test::Op::DispatchMessageA},
    {"DestroyWindow", win32layer::test::Op::DestroyWindow},
    {"MsgWaitForMultipleObjectsEx", win32layer::test::Op::MsgWaitForMultipleObjectsEx},
};

// Compares whole names, case included: "GlobalAlloc" is found and "globalalloc" is not. When it
// returns false *op is left unset, so the caller must check the result before using it.
inline bool OpByName(const std::string& name, win32layer::test::Op* op) {
    for (const NamedOp& named : kNamedOps) {
        if (name == named.name) {
            *op = named.op;
            return true;
        }
    }
    return false;
}

}  // namespace testhost

#endif  // KORVANE_TESTS_KORVANE_SCAN_FAULT_NAMES_H
