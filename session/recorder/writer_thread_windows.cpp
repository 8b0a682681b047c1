/*
 * Runs the writer's threads on Win32 threads. Start takes a reference to this module and passes it
 * to the new thread in a heap block; the thread frees the block, does its work and gives up the
 * reference as it exits. Join waits for that exit and then closes the handle.
 */
#include <windows.h>

#include <new>

#include "writer_thread.h"

namespace session {
namespace {

struct Start {
    void (*run)(void*);
    void* context;
    HMODULE self;
};

DWORD WINAPI Run(LPVOID start) {
    const Start what = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    what.run(what.context);
    // The module's last instruction this thread runs is in the system's
    // FreeLibraryAndExitThread, so the module may go with the reference.
    FreeLibraryAndExitThread(what.self, 0);
}

}  // namespace

bool WriterThread::Start(void (*run)(void*), void* context) {
    HMODULE self = nullptr;
    // Looked up by the address of code in this module, and without the flag that leaves the count
    // unchanged, so the module's count goes up.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Run), &self)) {
        return false;
    }
    auto* start = new (std::nothrow) session::Start{run, context, self};
    HANDLE thread = start != nullptr ? CreateThread(nullptr, 0, &Run, start, 0, nullptr) : nullptr;
    if (thread == nullptr) {
        delete start;
        // No thread exists to give the reference back, so it is dropped here; otherwise the module
        // could never unload.
        FreeLibrary(self);
        return false;
    }
    handle_ = thread;
    return true;
}

void WriterThread::Join() {
    if (handle_ == nullptr) {
        return;
    }
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
}

bool WriterThread::IsCurrent() const {
    return handle_ != nullptr && GetThreadId(handle_) == GetCurrentThreadId();
}

unsigned UsableCores() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        return 1;
    }
    unsigned count = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3 cores.
    for (; process != 0; process &= process - 1) {
        ++count;
    }
    return count > 0 ? count : 1;
}

void AtFork(void (*)(), void (*)(), void (*)()) {}

}  // namespace session
