// Test controls of the POSIX Win32 layer: inject failures, count calls and
// inspect global memory. Only tests include this header; the library never
// does.
#ifndef KORVANE_POSIX_WIN32_TEST_H
#define KORVANE_POSIX_WIN32_TEST_H

#include <windows.h>

namespace win32layer {
namespace test {

// The layer's operations that tests can make fail or count.
enum class Op {
    RegisterClassA,
    CreateWindowExA,
    SetWindowLongA,  // also SetWindowLongPtrA
    GlobalAlloc,     // also GlobalReAlloc
    LoadLibraryA,
    GetProcAddress,
    DefWindowProcA,
    GetMessageA,
    DispatchMessageA,
    DestroyWindow,
    MsgWaitForMultipleObjectsEx,
    GlobalLock,
    GlobalSize,
    GetWindowLongA,  // also GetWindowLongPtrA
    kCount
};

// The next `count` calls of `op` fail as Win32 reports failure (null, 0,
// FALSE), setting a plausible last error; later calls succeed again.
WIN32_API void FailNext(Op op, int count = 1);
// The call numbered `n` (1-based, counted from now) of `op` fails; 0 clears.
WIN32_API void FailNth(Op op, int n);
// Number of calls of `op` since the last ResetCounts (failed calls included).
WIN32_API int CallCount(Op op);
WIN32_API void ResetCounts();
// Clears all pending failures.
WIN32_API void ClearFailures();

// Global memory accounting: blocks allocated and not yet freed.
WIN32_API int LiveGlobalBlocks();
WIN32_API SIZE_T LiveGlobalBytes();
// TRUE when `mem` is a live global block handle.
WIN32_API BOOL IsLiveGlobal(HGLOBAL mem);

// Windows that exist, over all threads.
WIN32_API int LiveWindows();
// Registered window classes.
WIN32_API BOOL IsClassRegistered(LPCSTR className);
WIN32_API int RegisteredClassCount();
// Messages queued for the calling thread.
WIN32_API int QueuedMessages();

}  // namespace test
}  // namespace win32layer

#endif  // KORVANE_POSIX_WIN32_TEST_H
