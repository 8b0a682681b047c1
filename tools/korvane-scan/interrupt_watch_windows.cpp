// Windows: the console calls its control handler on a thread of its own.
#include <windows.h>

#include <atomic>

#include "interrupt_watch.h"

namespace scan {

struct InterruptWatch::State {};

namespace {

std::atomic<bool> interruptRequested{false};
DWORD watchedThread = 0;

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    if (!interruptRequested.exchange(true)) {
        PostThreadMessageA(watchedThread, WM_QUIT, 0, 0);
    }
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() : state_(new State) {
    watchedThread = GetCurrentThreadId();
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(&OnConsoleControl, FALSE); }

bool InterruptWatch::requested() const { return interruptRequested; }

}  // namespace scan
