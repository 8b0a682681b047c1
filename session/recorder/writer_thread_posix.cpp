/*
 * Runs the writer's threads on pthreads. Start passes the function and its context to the new
 * thread in a heap block that the thread frees, and keeps the thread's id on the heap behind the
 * opaque handle until Join releases it. A null handle means that there is nothing to join.
 */
#include <pthread.h>
#include <sched.h>

#include <new>

#include "writer_thread.h"

namespace session {
namespace {

struct Start {
    void (*run)(void*);
    void* context;
};

void* Run(void* start) {
    // Copied and freed before the long run begins; Start may have returned by then.
    const Start what = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    what.run(what.context);
    return nullptr;
}

}  // namespace

bool WriterThread::Start(void (*run)(void*), void* context) {
    auto* thread = new (std::nothrow) pthread_t;
    auto* start = new (std::nothrow) session::Start{run, context};
    // The new thread owns `start` only if it was created, so both blocks are freed here otherwise.
    if (thread == nullptr || start == nullptr || pthread_create(thread, nullptr, &Run, start) != 0) {
        delete thread;
        delete start;
        return false;
    }
    handle_ = thread;
    return true;
}

void WriterThread::Join() {
    if (handle_ == nullptr) {
        return;
    }
    auto* thread = static_cast<pthread_t*>(handle_);
    pthread_join(*thread, nullptr);
    delete thread;
    handle_ = nullptr;
}

bool WriterThread::IsCurrent() const {
    return handle_ != nullptr && pthread_equal(*static_cast<pthread_t*>(handle_), pthread_self()) != 0;
}

// The affinity, so that a process held to two cores (taskset) starts two.
unsigned UsableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) != 0) {
        return 1;
    }
    // Counts the cores in the mask: a process held to cores 0 and 5 gets 2.
    const int count = CPU_COUNT(&cores);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

void AtFork(void (*prepare)(), void (*parent)(), void (*child)()) { pthread_atfork(prepare, parent, child); }

}  // namespace session
