// A SANE call that may never return (a backend joining a reader thread
// that cannot end): run on a thread of its own and waited for a while.
#ifndef KORVANE_SANE_BRIDGE_TIMED_CALL_H
#define KORVANE_SANE_BRIDGE_TIMED_CALL_H

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace sanebridge {

// True when `call` returned within `limit`; otherwise its thread is left
// to it, and the caller must not touch what the call uses again.
inline bool ReturnsWithin(std::chrono::seconds limit, std::function<void()> call) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread running([call = std::move(call), finished] {
        call();
        finished->set_value();
    });
    if (done.wait_for(limit) == std::future_status::ready) {
        running.join();
        return true;
    }
    running.detach();
    return false;
}

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_TIMED_CALL_H
