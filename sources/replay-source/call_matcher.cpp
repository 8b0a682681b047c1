#include "call_matcher.h"

#include "twain2_records.h"

namespace replay {

bool IsStep(const session::Call& call) {
    switch (call.dat) {
        case DAT_USERINTERFACE:
        case DAT_EVENT:
        case DAT_NULL:  // the source's own notification
        case DAT_CALLBACK:
        case DAT_CALLBACK2:
        case DAT_IMAGEMEMXFER:
            return true;
        case DAT_PENDINGXFERS:
            return call.msg != MSG_GET;
        case DAT_CAPABILITY:
        case DAT_IMAGELAYOUT:
            return call.msg == MSG_SET || call.msg == MSG_RESET;
        default:
            return false;
    }
}

SourceCall* CallMatcher::Answer(std::size_t at, bool moveCursor) {
    calls_[at].answered = true;
    if (moveCursor && at >= cursor_) {
        cursor_ = at + 1;
    }
    return &calls_[at];
}

SourceCall* CallMatcher::Step(const Same& same, const Same& stop) {
    for (std::size_t i = cursor_; i < calls_.size(); ++i) {
        const session::Call& call = calls_[i].call;
        if (!calls_[i].answered && same(call)) {
            return Answer(i, true);
        }
        if (stop(call)) {
            break;
        }
    }
    return nullptr;
}

SourceCall* CallMatcher::Question(const Same& same) {
    for (std::size_t i = cursor_; i < calls_.size() && !IsStep(calls_[i].call); ++i) {
        if (!calls_[i].answered && same(calls_[i].call)) {
            return Answer(i, true);
        }
    }
    for (std::size_t i = cursor_ < calls_.size() ? cursor_ : calls_.size(); i-- > 0;) {
        if (same(calls_[i].call)) {
            return Answer(i, false);
        }
    }
    return Anywhere(same);
}

SourceCall* CallMatcher::Anywhere(const Same& same) {
    for (std::size_t i = cursor_; i < calls_.size(); ++i) {
        if (same(calls_[i].call)) {
            return Answer(i, false);
        }
    }
    for (std::size_t i = 0; i < cursor_ && i < calls_.size(); ++i) {
        if (same(calls_[i].call)) {
            return Answer(i, false);
        }
    }
    return nullptr;
}

const SourceCall* CallMatcher::Latest(const Same& same) const {
    for (std::size_t i = cursor_ < calls_.size() ? cursor_ : calls_.size(); i-- > 0;) {
        if (same(calls_[i].call)) {
            return &calls_[i];
        }
    }
    for (std::size_t i = cursor_; i < calls_.size(); ++i) {
        if (same(calls_[i].call)) {
            return &calls_[i];
        }
    }
    return nullptr;
}

const SourceCall* CallMatcher::NextStep() const {
    for (std::size_t i = cursor_; i < calls_.size(); ++i) {
        if (!calls_[i].answered && IsStep(calls_[i].call)) {
            return &calls_[i];
        }
    }
    return nullptr;
}

void CallMatcher::Take(const SourceCall& call) {
    const std::size_t at = static_cast<std::size_t>(&call - calls_.data());
    if (at < calls_.size()) {
        Answer(at, true);
    }
}

}  // namespace replay
