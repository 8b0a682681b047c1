// The Python binding as its documentation describes it, on the model's
// managers: which C functions each use of its objects calls, which statuses
// it takes and which it raises (KorvaneError with the condition code it asks
// for), the binding's own refusals (a page past its turn, a second thread:
// nothing sent), and the generators' states between steps.
//
// A step's result: {kPyReturned, what it returned...}, {kPyRaised, status,
// condition or kPyNoCondition}, {kPyStopped} or {kPyValueError}.

#include "KorvaneC.h"
#include "model.h"

namespace testhost {
namespace model {
namespace {

// The binding's KorvaneError.
struct PyRaise {
    std::int32_t status;
    std::uint64_t condition;
};

OpResult Raised(const PyRaise& e) {
    return OpResult{{kPyRaised, static_cast<std::uint32_t>(e.status), e.condition}};
}

// Refused by the binding itself: no call, no condition.
[[noreturn]] void WrongState() { throw PyRaise{KORVANE_WRONG_STATE, kPyNoCondition}; }

constexpr int kStripLoopLimit = 100000;

}  // namespace

std::int32_t Model::PyC(const Op& step, CFunction f, std::initializer_list<std::int32_t> accept, OpResult* result,
                        Op call) {
    if (step.otherThread) {
        WrongState();
    }
    call.kind = OpKind::CCall;
    call.mgr = step.mgr;
    call.which = static_cast<int>(f);
    const OpResult r = CCall(call);
    const auto status = static_cast<std::int32_t>(r.values.at(0));
    for (const std::int32_t ok : accept) {
        if (status == ok) {
            if (result != nullptr) {
                *result = r;
            }
            return status;
        }
    }
    const OpResult condition = CConditionCode(step.mgr);
    if (condition.values.at(0) != KORVANE_SUCCESS) {
        throw PyRaise{status, kPyNoCondition};
    }
    throw PyRaise{status, condition.values.at(1)};
}

OpResult Model::PyCall(const Op& op) {
    ManagerState& m = managers[static_cast<std::size_t>(op.mgr)];
    if (op.postQuitFirst) {
        queue.push_back(QueuedMessage{QueuedMessage::Quit, WM_QUIT, 0, 0});
    }
    try {
        switch (static_cast<PyStep>(op.which)) {
        case PyStep::Open: {
            Op call;
            call.nullName = op.nullName;
            call.name = op.name;
            PyC(op, CFunction::OpenSource, {KORVANE_SUCCESS}, nullptr, call);
            return OpResult{{kPyReturned}};
        }
        case PyStep::CloseSource:
            PyC(op, CFunction::CloseSource, {KORVANE_SUCCESS, KORVANE_WRONG_STATE});
            return OpResult{{kPyReturned}};
        case PyStep::NextPage: return PyNextPage(op);
        case PyStep::ClosePages: return PyClosePages(op);
        case PyStep::NextStrip: return PyNextStrip(op);
        case PyStep::EndPage: PyEndPage(op, m.py.page[op.page]); return OpResult{{kPyReturned}};
        case PyStep::kCount: break;
        }
    } catch (const PyRaise& e) {
        return Raised(e);
    }
    return {};
}

// next() of the iteration over pages: enabling and the wait when it begins,
// the next page when it resumes, a page's information, and the disabling in
// its finally when it ends (whose error replaces any other).
OpResult Model::PyNextPage(const Op& op) {
    ManagerState::PyObjects& py = managers[static_cast<std::size_t>(op.mgr)].py;
    bool more = false;
    std::optional<PyRaise> error;
    if (!py.pages) {
        if (op.timeout == PyTimeout::Negative || op.timeout == PyTimeout::TooLong) {
            return OpResult{{kPyValueError}};
        }
        Op enable;
        enable.showUI = op.showUI != 0 ? 1 : 0;
        // Raised before the iteration's try: nothing to disable.
        PyC(op, CFunction::Enable, {KORVANE_SUCCESS}, nullptr, enable);
    }
    try {
        if (!py.pages) {
            Op wait;
            wait.limit = op.timeout == PyTimeout::Zero ? 0 : INFINITE;
            more = PyC(op, op.timeout == PyTimeout::None ? CFunction::WaitReady : CFunction::WaitReadyFor,
                       {KORVANE_SUCCESS, KORVANE_CANCEL}, nullptr, wait) == KORVANE_SUCCESS;
        } else {
            // Resumed at the page it yielded, which now leaves its turn.
            ++py.turn;
            more = !py.page[0].ended && PyC(op, CFunction::NextImage, {KORVANE_SUCCESS, KORVANE_END_OF_LIST,
                                                                       KORVANE_CANCEL}) == KORVANE_SUCCESS;
        }
        if (more) {
            OpResult info;
            PyC(op, CFunction::GetImageInfo, {KORVANE_SUCCESS}, &info);
            py.pages = true;
            py.page[1] = py.page[0];
            py.page[0] = ManagerState::PyPage{};
            py.page[0].exists = true;
            py.page[0].ownTurn = py.turn;
            return OpResult{{kPyReturned, info.values.at(1)}};
        }
    } catch (const PyRaise& e) {
        error = e;
    }
    py.pages = false;
    try {
        PyC(op, CFunction::Disable, {KORVANE_SUCCESS, KORVANE_WRONG_STATE});
    } catch (const PyRaise& e) {
        error = e;
    }
    return error ? Raised(*error) : OpResult{{kPyStopped}};
}

// close() of the iteration: the page abandoned at its yield is ended (the
// rest of the batch discarded), its turn passes unless that raised, and the
// source is disabled.
OpResult Model::PyClosePages(const Op& op) {
    ManagerState::PyObjects& py = managers[static_cast<std::size_t>(op.mgr)].py;
    std::optional<PyRaise> error;
    py.pages = false;
    try {
        PyEndPage(op, py.page[0]);
        ++py.turn;
    } catch (const PyRaise& e) {
        error = e;
    }
    try {
        PyC(op, CFunction::Disable, {KORVANE_SUCCESS, KORVANE_WRONG_STATE});
    } catch (const PyRaise& e) {
        error = e;
    }
    return error ? Raised(*error) : OpResult{{kPyReturned}};
}

void Model::PyEndPage(const Op& op, ManagerState::PyPage& page) {
    const ManagerState::PyObjects& py = managers[static_cast<std::size_t>(op.mgr)].py;
    if (!page.ended && page.ownTurn == py.turn) {
        page.ended = true;
        PyC(op, CFunction::EndImage, {KORVANE_SUCCESS, KORVANE_WRONG_STATE});
    }
}

// next() of a page's strips(): the transfer started when it begins, then
// strips read until one has rows (yielded) or the image is done.
OpResult Model::PyNextStrip(const Op& op) {
    ManagerState::PyObjects& py = managers[static_cast<std::size_t>(op.mgr)].py;
    ManagerState::PyPage& page = py.page[op.page];
    const bool resumed = page.strips;
    page.strips = false;
    if (resumed && page.doneAfterStrip) {
        return OpResult{{kPyStopped}};
    }
    if (!resumed) {
        if (page.ownTurn != py.turn || page.started) {
            WrongState();
        }
        PyC(op, CFunction::StartImage, {KORVANE_SUCCESS});
        page.started = true;
    }
    for (int i = 0; i < kStripLoopLimit; ++i) {
        if (page.ownTurn != py.turn) {
            WrongState();
        }
        OpResult strip;
        const std::int32_t status = PyC(op, CFunction::ReadStrip, {KORVANE_SUCCESS, KORVANE_XFER_DONE}, &strip);
        if (strip.values.at(4) != 0) {
            page.strips = true;
            page.doneAfterStrip = status == KORVANE_XFER_DONE;
            // The fields, the data's length and whether it is the source's.
            return OpResult{{kPyReturned, strip.values[1], strip.values[2], strip.values[3], strip.values[4],
                             strip.values[5], strip.values[6], strip.values[8] != 0 ? strip.values[7] : 0u,
                             strip.values[8]}};
        }
        if (status == KORVANE_XFER_DONE) {
            return OpResult{{kPyStopped}};
        }
    }
    throw ModelError("strips() read a hundred thousand strips without rows");
}

}  // namespace model
}  // namespace testhost
