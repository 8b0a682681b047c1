// The object behind the C interface's opaque handle: a memory-buffered
// manager, plus what the C interface adds around it (the status of the last
// call, where its condition code can be asked for, a request of the source
// to be closed). Derived, so that it reaches the Data Source Manager through
// the entry the classes give their subclasses; no TWAIN behaviour of the
// classes is repeated here.
#ifndef KORVANE_SRC_C_INTERFACE_C_MANAGER_H
#define KORVANE_SRC_C_INTERFACE_C_MANAGER_H

#include <string>
#include <vector>

#include "Korvane.h"
#include "KorvaneC.h"

struct korvane_source_list {
    std::vector<std::string> names;
};

struct korvane_manager : public CMemBufDSManager {
    // Where a failing TWAIN call went: the condition code is asked of the
    // same party.
    enum class Target { Manager, Source };
    // Which of the library's own condition codes a failed call can leave in
    // GetTWStatus() besides a TWAIN return code of the same number.
    enum class Kind {
        Plain,           // 11 only
        Allocating,      // 11, and 2: no memory for the call's buffer or answer
        CapabilityRead,  // 11, 2, and 6: an answer of an unknown container kind
    };

    explicit korvane_manager(void* hostWindow);

    // One C call running on the manager, nested ones included.
    class CallScope {
    public:
        explicit CallScope(korvane_manager& manager) : manager_(manager) { ++manager_.callDepth_; }
        ~CallScope() { --manager_.callDepth_; }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        korvane_manager& manager_;
    };

    bool OnOwnerThread() const { return GetCurrentThreadId() == ownerThread_; }
    bool InCall() const { return callDepth_ > 0; }
    // Destroyed from inside one of its own calls: the outermost call ends
    // first (a wait at once), and the manager goes when it has returned.
    void RequestDestroy() {
        destroyRequested_ = true;
        EndWait();
    }
    bool DestroyRequested() const { return destroyRequested_; }
    bool DestroyIsDue() const { return destroyRequested_ && callDepth_ == 0; }

    // Records the outcome of the call now returning, and returns its status.
    korvane_status Succeed();
    korvane_status Fail(korvane_status status, TW_UINT16 condition);
    // From a member's BOOL result and GetTWStatus().
    korvane_status FromResult(BOOL ok, Target target, Kind kind = Kind::Plain);
    // A bounded wait that ended without its image: a failed message queue
    // is the library's own failure, any other end (WM_QUIT, the source no
    // longer enabled) a cancel.
    korvane_status WaitEndedWithoutImage();
    korvane_status Condition(TW_UINT16& condition);

    bool SourceOpen() const { return dsIdentity.Id != 0; }
    bool Enabled() const { return dsEnabled != FALSE; }
    bool Ready() const { return dsReady != FALSE; }
    bool ImageActive() const { return xferActive != FALSE; }
    // The last strip failed the library's own check, not the source.
    bool StripRefused() const { return stripRefused != FALSE; }
    bool CloseRequested() const { return closeRequested_; }
    void ForgetCloseRequest() { closeRequested_ = false; }
    const TW_IDENTITY& Source() const { return dsIdentity; }
    // After a failed CloseDS: still enabled, the source refused to end the
    // image or to be disabled; otherwise the Data Source Manager refused
    // to close it.
    Target WhereCloseFailed() const { return Enabled() ? Target::Source : Target::Manager; }

    // The Data Source Manager's source list and default source, which the
    // classes leave to their hosts.
    TW_UINT16 ListSources(std::vector<std::string>& names);
    TW_UINT16 DefaultSource(TW_IDENTITY& source);

private:
    // Installed as the manager's notification procedure: without it a wait
    // would never end when the source asks to be closed.
    static TW_UINT16 OnSourceEvent(CDSManager* manager, TW_UINT16 twMessage);

    korvane_status last_ = KORVANE_SUCCESS;
    bool conditionKnown_ = true;
    TW_UINT16 condition_ = TWCC_SUCCESS;
    Target target_ = Target::Manager;
    bool closeRequested_ = false;
    DWORD ownerThread_;
    int callDepth_ = 0;
    bool destroyRequested_ = false;
};

#endif  // KORVANE_SRC_C_INTERFACE_C_MANAGER_H
