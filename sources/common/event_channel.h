// How a source's events reach the application, the way TWAIN 1.x sources
// on Windows deliver them: the source posts a private registered message to
// the window it was given at MSG_ENABLEDS, and recognises that message again
// when the application offers it with MSG_PROCESSEVENT.
//
// Each enable starts a new generation; a message of an earlier one (posted
// before a disable, dispatched after) is still the source's but stale.
#ifndef KORVANE_SOURCE_COMMON_EVENT_CHANNEL_H
#define KORVANE_SOURCE_COMMON_EVENT_CHANNEL_H

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace dskit {

enum class Trigger : WPARAM {
    Scan = 1,          // a page should be announced, if there is one
    CloseRequest = 2,  // the user asked to close the source
};

class EventChannel {
public:
    // `messageName` names the registered message; each source has its own.
    explicit EventChannel(const char* messageName);
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    // The registered message, the same in every process that asks.
    UINT Message() const { return message_; }

    void Open(HWND parent);
    void Close();

    // Posts at once, or after `delayMs` from a helper thread (a newer post
    // replaces a delayed one that has not gone yet). False when an
    // immediate post failed.
    bool Post(Trigger trigger, std::uint32_t delayMs);

    enum class Kind { NotOurs, Stale, Scan, CloseRequest };
    Kind Classify(const MSG& msg) const;

private:
    void CancelDelayed();

    UINT message_;
    HWND parent_ = nullptr;
    std::uint32_t generation_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::thread delayed_;
};

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_EVENT_CHANNEL_H
