// The recorder's writer thread, started and joined through the platform.
//
// On Windows the thread holds this module loaded while it runs and leaves
// through FreeLibraryAndExitThread: a host's FreeLibrary can then never
// unload the code it runs, so the module's detach (under the loader lock,
// where no thread may be joined) never finds it running. It is joined only
// from a host's call (MSG_CLOSEDSM) or at a process's end outside the
// loader lock, never from the detach.
#ifndef KORVANE_SESSION_WRITER_THREAD_H
#define KORVANE_SESSION_WRITER_THREAD_H

namespace session {

class WriterThread {
public:
    // False when no thread could start (the caller then works without).
    bool Start(void (*run)(void*), void* context);
    // Waits until the thread has ended; nothing when none runs.
    void Join();
    // After a fork, in the child: the thread is not there, and is never
    // joined.
    void Forget() { handle_ = nullptr; }
    bool running() const { return handle_ != nullptr; }
    bool IsCurrent() const;

private:
    void* handle_ = nullptr;
};

// The cores this process may run on (at least 1).
unsigned UsableCores();

// Calls `prepare` in the process before it forks and `parent`, `child` in
// each after (nothing on Windows, which does not fork).
void AtFork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace session

#endif  // KORVANE_SESSION_WRITER_THREAD_H
