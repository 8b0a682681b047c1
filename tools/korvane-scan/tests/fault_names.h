// The Win32 layer's operations that can fail, by name, for the tool's
// fault sweep and its test build.
#ifndef KORVANE_TESTS_KORVANE_SCAN_FAULT_NAMES_H
#define KORVANE_TESTS_KORVANE_SCAN_FAULT_NAMES_H

#include <win32_test.h>

#include <string>

namespace testhost {

struct NamedOp {
    const char* name;
    win32test::Op op;
};

inline constexpr NamedOp kNamedOps[] = {
    {"RegisterClassA", win32test::Op::RegisterClassA},
    {"CreateWindowExA", win32test::Op::CreateWindowExA},
    {"SetWindowLongA", win32test::Op::SetWindowLongA},
    {"GetWindowLongA", win32test::Op::GetWindowLongA},
    {"GlobalAlloc", win32test::Op::GlobalAlloc},
    {"GlobalLock", win32test::Op::GlobalLock},
    {"GlobalSize", win32test::Op::GlobalSize},
    {"LoadLibraryA", win32test::Op::LoadLibraryA},
    {"GetProcAddress", win32test::Op::GetProcAddress},
    {"DefWindowProcA", win32test::Op::DefWindowProcA},
    {"GetMessageA", win32test::Op::GetMessageA},
    {"DispatchMessageA", win32test::Op::DispatchMessageA},
    {"DestroyWindow", win32test::Op::DestroyWindow},
    {"MsgWaitForMultipleObjectsEx", win32test::Op::MsgWaitForMultipleObjectsEx},
};

inline bool OpByName(const std::string& name, win32test::Op* op) {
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
