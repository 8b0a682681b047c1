// Which recorded call answers the host's next one. A cursor walks the
// recording as the host walks it; a host that asks the same things in the
// same order is answered call for call. One that asks in another order is
// answered where the recording holds the answer:
//  - a step (an enable, a strip, the end of a page, a setting changed) is
//    the next such recorded step after the cursor, which moves past it;
//  - a question (a capability's value, the image's information, buffer
//    sizes) is the next unanswered one before the recording's next step,
//    else the latest one before the cursor (the state the recording was
//    in), else the first one after it.
#ifndef KORVANE_REPLAY_CALL_MATCHER_H
#define KORVANE_REPLAY_CALL_MATCHER_H

#include <cstddef>
#include <functional>
#include <vector>

#include "recording.h"

namespace replay {

// A step changes what the source holds; a question only reads it.
bool IsStep(const session::Call& call);

class CallMatcher {
public:
    using Same = std::function<bool(const session::Call&)>;

    explicit CallMatcher(std::vector<SourceCall>& calls) : calls_(calls) {}

    // The next recorded step `same` accepts, not past one `stop` accepts
    // (a strip is never taken from the next page). Null when there is none.
    SourceCall* Step(const Same& same, const Same& stop);
    SourceCall* Question(const Same& same);
    // Any recorded call `same` accepts, after the cursor first (a setting
    // made again, or in another order); the cursor stays.
    SourceCall* Anywhere(const Same& same);

    // The last recorded call `same` accepts before the cursor, else the
    // first after it; nothing is taken as answered.
    const SourceCall* Latest(const Same& same) const;

    // The recording's next step not yet given: what the host is expected to
    // do next, or a notification the source is to post. Null at the end.
    const SourceCall* NextStep() const;
    // Takes `call` (one NextStep gave) as answered.
    void Take(const SourceCall& call);

private:
    SourceCall* Answer(std::size_t at, bool moveCursor);

    std::vector<SourceCall>& calls_;
    std::size_t cursor_ = 0;
};

}  // namespace replay

#endif  // KORVANE_REPLAY_CALL_MATCHER_H
