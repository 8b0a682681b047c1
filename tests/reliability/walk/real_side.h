// The library side of the walk: real managers on real host windows, the
// scripted Data Source Manager answering every call from the model's plan,
// and the same operations the model ran, performed on the managers.
#ifndef KORVANE_RELIABILITY_REAL_SIDE_H
#define KORVANE_RELIABILITY_REAL_SIDE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KorvaneC.h"
#include "model.h"
#include "test_host.h"

namespace testhost {
namespace walk {

using BaseProbe = testhost::Probe<CDSManager>;
using MemProbe = testhost::MemProbe<CMemBufDSManager>;

// What the model and the library are compared on, per manager.
struct Observed {
    TW_UINT16 status = 0;
    BOOL open = 0, ready = 0, enabled = 0, xferActive = 0, xferDone = 0, waiting = 0;
    BOOL uiModal = 0;
    bool notify = false;
    TW_UINT16 pendingCount = 0;
    bool memBuf = false;
    bool held = false;
    bool batchKept = false;
    bool foreignMemory = false;  // Memory.TheMem is where a hostile source pointed it
    bool blockKnown = false;
    TW_IMAGEMEMXFER block{};  // TheMem left out

    // Differences, empty when equal.
    std::string Diff(const Observed& expected) const;
};

Observed Expected(const testhost::model::ManagerState& s);

class RealSide {
public:
    RealSide();
    ~RealSide();
    RealSide(const RealSide&) = delete;
    RealSide& operator=(const RealSide&) = delete;

    // The plan the scripted Data Source Manager answers from until the next
    // call of Follow.
    void Follow(const testhost::model::StepPlan* plan);

    // Host windows and managers of an episode.
    void AddHost(const std::string& title);
    // A manager on the host window of manager `other`.
    void ShareHost(int other);
    // Destroys every host window (and with it the event windows it owns).
    void DestroyHosts();
    // false: the constructor threw, or korvane_manager_create failed.
    bool Construct(int mgr, bool memBuf, bool cHandle = false, bool python = false);
    // korvane_manager_destroy's status for a C handle, else 0 (and for a
    // Python manager, whose close() does not show it).
    std::int32_t Destroy(int mgr);
    bool IsPython(int mgr) const { return slots_[static_cast<std::size_t>(mgr)].python; }
    bool Exists(int mgr) const;
    HWND EventWindow(int mgr) const;
    HWND HostWindow(int mgr) const;
    void Clear();  // destroys managers and host windows

    testhost::model::OpResult Exec(const testhost::model::Op& op);
    Observed Observe(int mgr) const;

    // What the step did besides its result.
    struct Log {
        std::vector<testhost::model::Notification> notifications;  // mgr and code only
        std::vector<testhost::model::OpResult> nestedResults;
        std::vector<std::string> problems;  // calls the plan did not foresee
    };
    const Log& StepLog() const { return log_; }

private:
    friend struct RealSideAccess;
    TW_UINT16 Answer(const testhost::Call& call, TW_IDENTITY* origin, TW_MEMREF data);
    testhost::model::OpResult Run(const testhost::model::Op& op);
    testhost::model::OpResult RunC(const testhost::model::Op& op);
    testhost::model::OpResult CallC(const testhost::model::Op& op);
    testhost::model::OpResult RunPython(const testhost::model::Op& op);
    static bool IsTheSourcesStrip(const void* self, int mgr, const unsigned char* data, std::size_t size);
    CMemBufDSManager* MemBase(int mgr) const;
    bool HoldsTheSourcesStrip(const TW_IMAGEMEMXFER& block) const;
    template <typename Wait>
    testhost::model::OpResult WithSender(const testhost::model::Op& op, Wait wait);
    TW_UINT16 OnNotify(CDSManager* manager, TW_UINT16 code);
    static TW_UINT16 NotifyProc(CDSManager* manager, TW_UINT16 code);
    CDSManager* Get(int mgr) const;
    int IndexOf(const CDSManager* manager) const;

    struct Slot {
        std::unique_ptr<testhost::HostWindow> host;
        int hostOf = -1;  // the slot whose host window this manager shares
        std::unique_ptr<BaseProbe> base;
        std::unique_ptr<MemProbe> mem;
        korvane_manager* c = nullptr;  // made by the C interface
        bool python = false;           // ... for a korvane.Manager
    };
    std::vector<Slot> slots_;
    const testhost::model::StepPlan* plan_ = nullptr;
    std::size_t nextCall_ = 0;
    std::size_t nextNotification_ = 0;
    Log log_;
    HGLOBAL lastContainer_ = nullptr;
    const testhost::model::Answer* lastCapability_ = nullptr;
    // The last strip written into each buffer: a fetch of another manager
    // nested in this one's (during its source's call) fills its own buffer,
    // and leaves this one's strip as it was.
    std::map<const void*, const testhost::model::Answer*> lastStripIn_;
};

}  // namespace walk
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_REAL_SIDE_H
