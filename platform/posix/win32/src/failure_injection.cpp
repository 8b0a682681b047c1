// Failures and call counts that tests ask for, per operation.
#include "failure_injection.h"

#include <array>
#include <cstddef>
#include <mutex>

namespace win32layer {
namespace {

// One operation's counters and pending failures. The two kinds of failure are independent and can
// be pending together.
struct OpControl {
    int calls = 0;             // since the last ResetCounts
    long long callsEver = 0;   // never reset: FailNth counts from its own call
    int failNext = 0;
    long long failAtCall = 0;  // callsEver value of the call to fail; 0: none
};

constexpr std::size_t kOpCount = static_cast<std::size_t>(win32layer::test::Op::kCount);

struct Controls {
    std::mutex mutex;
    std::array<OpControl, kOpCount> ops{};
};

Controls& TheControls() {
    static Controls controls;
    return controls;
}

// Null for kCount or a value out of range; the callers then do nothing, or report no failure and a
// count of 0.
OpControl* ControlOf(Controls& controls, win32layer::test::Op op) {
    const auto index = static_cast<std::size_t>(op);
    return index < kOpCount ? &controls.ops[index] : nullptr;
}

}  // namespace

// Has side effects: each call advances the counters and may use up a pending failure, so an
// operation must ask exactly once per call.
bool ShouldFail(win32layer::test::Op op) {
    Controls& controls = TheControls();
    std::lock_guard<std::mutex> lock(controls.mutex);
    OpControl* control = ControlOf(controls, op);
    if (control == nullptr) {
        return false;
    }
    // Counted before the decision, so that failed calls are included and the next call is number 1
    // for FailNth.
    ++control->calls;
    ++control->callsEver;
    if (control->failNext > 0) {
        --control->failNext;
        return true;
    }
    if (control->failAtCall != 0 && control->callsEver == control->failAtCall) {
        // Fires once, then disarms itself.
        control->failAtCall = 0;
        return true;
    }
    return false;
}

}  // namespace win32layer

namespace win32layer {
namespace test {

using win32layer::ControlOf;
using win32layer::TheControls;

void FailNext(Op op, int count) {
    auto& controls = TheControls();
    std::lock_guard<std::mutex> lock(controls.mutex);
    if (auto* control = ControlOf(controls, op)) {
        // Replaces what was pending instead of adding to it; zero or a negative count cancels it.
        control->failNext = count > 0 ? count : 0;
    }
}

void FailNth(Op op, int n) {
    auto& controls = TheControls();
    std::lock_guard<std::mutex> lock(controls.mutex);
    if (auto* control = ControlOf(controls, op)) {
        // Turns a relative number into an absolute one: with 7 calls so far, n = 2 stores 9, and
        // the second call from now fails.
        control->failAtCall = n > 0 ? control->callsEver + n : 0;
    }
}

int CallCount(Op op) {
    auto& controls = TheControls();
    std::lock_guard<std::mutex> lock(controls.mutex);
    const auto* control = ControlOf(controls, op);
    return control != nullptr ? control->calls : 0;
}

void ResetCounts() {
    auto& controls = TheControls();
    std::lock_guard<std::mutex> lock(controls.mutex);
    for (auto& control : controls.ops) {
        // callsEver is left alone, so a pending FailNth still hits the intended call.
        control.calls = 0;
    }
}

// Leaves both call counters untouched; only ResetCounts clears the visible one.
void ClearFailures() {
    auto& controls = TheControls();
    std::lock_guard<std::mutex> lock(controls.mutex);
    for (auto& control : controls.ops) {
        control.failNext = 0;
        control.failAtCall = 0;
    }
}

}  // namespace test
}  // namespace win32layer
