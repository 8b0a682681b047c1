/*
 * Posts a source's events to its parent window and sorts them when they come back. Open and Close
 * both drop a waiting post and advance the generation, which Post stores in lParam and Classify
 * compares. At most one helper thread exists, and CancelDelayed joins it before its state is
 * reused.
 */
#include "event_channel.h"

#include <chrono>

namespace dskit {

EventChannel::EventChannel(const char* messageName) : message_(RegisterWindowMessageA(messageName)) {}

EventChannel::~EventChannel() { CancelDelayed(); }

void EventChannel::Open(HWND parent) {
    CancelDelayed();
    parent_ = parent;
    ++generation_;
}

void EventChannel::Close() {
    CancelDelayed();
    parent_ = nullptr;
    ++generation_;
}

bool EventChannel::Post(Trigger trigger, std::uint32_t delayMs) {
    CancelDelayed();
    const HWND parent = parent_;
    const UINT message = Message();
    const auto wParam = static_cast<WPARAM>(trigger);
    const auto lParam = static_cast<LPARAM>(generation_);
    if (delayMs == 0) {
        return PostMessageA(parent, message, wParam, lParam) != FALSE;
    }
    // No lock is needed, because CancelDelayed has already joined any earlier helper. The new one
    // gets copies of the window and generation, not the members.
    cancelled_ = false;
    delayed_ = std::thread([this, parent, message, wParam, lParam, delayMs] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate catches a cancel that comes before the wait begins; only a full timeout
        // posts.
        if (!wake_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return cancelled_; })) {
            PostMessageA(parent, message, wParam, lParam);
        }
    });
    return true;
}

EventChannel::Kind EventChannel::Classify(const MSG& msg) const {
    if (msg.message != Message() || parent_ == nullptr || msg.hwnd != parent_) {
        return Kind::NotOurs;
    }
    // After a post in generation 3, a Close makes it 4, and the late message is Stale.
    if (static_cast<std::uint32_t>(msg.lParam) != generation_) {
        return Kind::Stale;
    }
    switch (static_cast<Trigger>(msg.wParam)) {
        case Trigger::Scan:
            return Kind::Scan;
        case Trigger::CloseRequest:
            return Kind::CloseRequest;
        default:
            return Kind::Stale;
    }
}

void EventChannel::CancelDelayed() {
    if (!delayed_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    delayed_.join();
}

}  // namespace dskit
