// An executable model of the managers' state tables: the states of a source
// (open, enabled, transfer ready, image outstanding), the memory-transfer
// block, the status word, the wait loops and the thread's message queue.
// It runs an operation and records what the library must do: the calls of
// the Data Source Manager in order, with the source's answers, which a
// Drawer chooses; the notification procedure's calls; and every result.
#ifndef KORVANE_RELIABILITY_MODEL_H
#define KORVANE_RELIABILITY_MODEL_H

#include <deque>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "op.h"
#include "plan.h"

namespace testhost {
namespace model {

class Model;

// The platform operations that can fail, in the places the library makes
// them; the failure sweep makes each fail in turn.
enum class Fallible : std::uint8_t {
    LoadLibrary,    // LoadLibraryA of the Data Source Manager
    RegisterClass,  // RegisterClassA of the event window class
    CreateWindow,   // CreateWindowExA of the event window
    SetWindowLong,  // SetWindowLongA linking the manager to its window
    LibraryGlobalAlloc,  // a one-value capability object's container
    LibraryNew,          // a capability object, or an image buffer
    SourceGlobalAlloc,   // the container a source answers a capability get with
    kCount
};
const char* FallibleName(Fallible f);

// Chooses what the source answers and what notification procedures do.
class Drawer {
public:
    virtual ~Drawer() = default;
    // Whether this use of a fallible platform operation fails.
    virtual bool Fails(Fallible) { return false; }
    virtual Answer DrawAnswer(const Model& model, int mgr, const testhost::Triplet& t, const Fields& in) = 0;
    // The next operation a notification procedure runs; false to return.
    virtual bool DrawReaction(const Model& model, int mgr, TW_UINT16 code, int depth, int index, Op& op) = 0;
};

struct ManagerState {
    bool memBuf = false;
    std::string title;  // the host window's title, as the identity holds it
    std::uintptr_t eventWnd = 0;
    std::uintptr_t hostWnd = 0;

    TW_IDENTITY ds{};  // the library's dsIdentity
    TW_UINT16 status = 0;
    bool enabled = false;
    bool ready = false;
    bool xferActive = false;
    bool xferDone = false;
    bool waiting = false;
    TW_UINT32 uiModal = 0;
    bool notify = false;
    TW_UINT16 pendingCount = 0;  // GetPendingCount

    // CMemBufDSManager's block: known once PrepareImageBlock filled it.
    bool blockKnown = false;
    TW_IMAGEMEMXFER block{};
    bool held = false;  // Memory.TheMem not null
    bool batchKept = false;  // NextImage kept the buffer for the next page
    // Advanced whenever the buffer is released or prepared.
    std::uint32_t generation = 0;

    // A manager made by the C interface: its own notification procedure
    // records a close request and ends the wait; the C record of the last
    // call's outcome.
    bool cHandle = false;
    bool closeRequested = false;
    std::int32_t cStatus = 0;
    bool conditionKnown = true;
    TW_UINT16 condition = 0;
    bool conditionOfSource = false;  // else of the Data Source Manager

    // Made by the Python binding (a korvane.Manager): what its objects
    // hold besides the handle.
    bool python = false;
    struct PyPage {
        bool exists = false;
        int ownTurn = 0;
        bool started = false;
        bool ended = false;
        bool strips = false;           // its strips() generator is suspended at a strip
        bool doneAfterStrip = false;   // ... and ends when resumed (that strip came with XFER_DONE)
    };
    struct PyObjects {
        bool pages = false;  // an iteration over pages suspended at a page
        int turn = 0;        // the source's turn counter
        PyPage page[2];      // the latest page yielded, and the one before
    } py;

    bool Open() const { return ds.Id != 0; }
};

struct QueuedMessage {
    enum Target { Quit = -2, Host = -1 };
    int target = Host;  // a manager index, Host or Quit
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A one-value capability object's constructor threw (its container could
// not be had); the exception passes to the host.
struct CapabilityThrow {};

// The model cannot go on: the step it was given would hang the library.
class ModelError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Model {
public:
    Model(Drawer& drawer, StepPlan& plan) : drawer_(drawer), plan_(plan) {}

    std::vector<ManagerState> managers;
    std::deque<QueuedMessage> queue;
    // PostQuitMessage's flag: taken as a WM_QUIT once the queue is empty.
    // A wait loop that a WM_QUIT ended sets it again.
    bool quitFlag = false;
    // What the thread's queue holds: the messages and the flag.
    int QueuedCount() const { return static_cast<int>(queue.size()) + (quitFlag ? 1 : 0); }
    // Process-wide: the Data Source Manager loaded, the window class registered.
    bool dsmLoaded = true;
    bool classRegistered = true;

    // A manager's construction: MSG_OPENDSM. False when it throws.
    bool Construct(int mgr);
    // Its destruction: MSG_CLOSEDSM.
    void Destroy(int mgr);
    // korvane_manager_destroy: the image, the source's enabling and the
    // source ended first; the first failure's status.
    std::int32_t DestroyCHandle(int mgr);

    // Runs an operation; a capability constructor's exception becomes the
    // result kThrew.
    OpResult Exec(const Op& op);

    bool QueueHasQuit() const;
    int LoopDepth() const { return loopDepth_; }
    int ReactionDepth() const { return reactionDepth_; }

    // The application identity the library fills for a manager.
    TW_IDENTITY AppIdentity(int mgr) const;

private:
    Answer Call(int mgr, const testhost::Triplet& t, const unsigned char* record, std::size_t size,
                const std::vector<unsigned char>* container = nullptr);
    template <typename T>
    Answer CallWith(int mgr, const testhost::Triplet& t, const T& record,
                    const std::vector<unsigned char>* container = nullptr) {
        return Call(mgr, t, reinterpret_cast<const unsigned char*>(&record), sizeof(T), container);
    }

    bool OpenDS(int mgr, const Op& op);
    bool BaseOpenDS(int mgr, const Op& op);
    bool CloseDS(int mgr);
    bool StartTransfer(int mgr, int showUI);
    bool EndTransfer(int mgr);
    bool EndImage(int mgr);
    bool BaseEndImage(int mgr);
    // MSG_ENDXFER of the outstanding transfer; true when it succeeded, with
    // the Count it reported.
    bool EndXfer(int mgr, TW_UINT16& count);
    bool StartImage(int mgr);
    bool StartBatchPage(int mgr);
    bool NextImage(int mgr);
    OpResult FeederSetting(const Op& op);
    bool PrepareImageBlock(int mgr);
    int FetchData(int mgr);  // 0 null, 1 the block
    OpResult Run(const Op& op);
    OpResult WaitLoop(const Op& op);
    // CTW_OneValue_Capability(cap): its container, or the exception.
    void NewOneValue();
    void Pump();
    void Dispatch(const QueuedMessage& msg);
    void ProcessMessage(int mgr, const QueuedMessage& msg);
    void Notify(int mgr, TW_UINT16 code);
    static void WriteStrip(TW_IMAGEMEMXFER& block, const Answer& a);
    static bool StripInsideBuffer(const TW_IMAGEMEMXFER& block);

    // A capability request: the object's kind, or 0 for none.
    struct Got {
        bool object = false;
        Answer answer;
    };
    Got GetCapability(int mgr, TW_UINT16 cap, TW_UINT16 msg);
    bool SetCapability(int mgr, TW_UINT16 cap, TW_UINT16 conType, const std::vector<unsigned char>& bytes);
    void ClearIdentity(int mgr);

    // The C interface (c_calls.cpp).
    OpResult CCall(const Op& op);
    OpResult RunCFunction(const Op& op);
    enum class CKind { Plain, Allocating };
    // A member's BOOL result as the C function reports it.
    std::int32_t CResult(int mgr, bool ok, bool ofSource, CKind kind = CKind::Plain);
    std::int32_t CRecord(int mgr, std::int32_t status, TW_UINT16 condition);
    OpResult CConditionCode(int mgr);
    std::int32_t CCloseSource(int mgr);
    OpResult CReadStrip(int mgr);
    OpResult CImageInfo(int mgr);
    OpResult CWait(const Op& op);

    // The Python binding (python_calls.cpp).
    OpResult PyCall(const Op& op);
    OpResult PyNextPage(const Op& op);
    OpResult PyClosePages(const Op& op);
    OpResult PyNextStrip(const Op& op);
    void PyEndPage(const Op& op, ManagerState::PyPage& page);
    // One C function as the binding calls it: its status when accepted,
    // else the binding's error (with the condition code it asked for).
    std::int32_t PyC(const Op& step, CFunction f, std::initializer_list<std::int32_t> accept,
                     OpResult* result = nullptr, Op call = Op{});

    Drawer& drawer_;
    StepPlan& plan_;
    // The party the last call went to (a source, or the manager), and
    // whether FetchData's last refusal was the library's own strip check.
    bool lastCallToSource_ = false;
    bool ownStripCheck_ = false;
    bool statusToSource_ = true;
    int loopDepth_ = 0;
    int reactionDepth_ = 0;
    int getMessageFailAt_ = 0;
    int getMessageCalls_ = 0;
};

// Results are lists of numbers: a BOOL, a TW_UINT16, a packed TW_FIX32,
// and for capability objects their kind, identifier and values.
inline OpResult Result(std::uint64_t v) { return OpResult{{v}}; }
constexpr std::uint64_t kThrew = 0x7448524F57ull;  // the operation threw
// How a Python step ended: it returned, raised KorvaneError, ended its
// generator (StopIteration) or raised ValueError; a KorvaneError's
// condition when it had none.
constexpr std::uint64_t kPyReturned = 0, kPyRaised = 1, kPyStopped = 2, kPyValueError = 3;
constexpr std::uint64_t kPyNoCondition = 0x10000;

}  // namespace model
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_MODEL_H
