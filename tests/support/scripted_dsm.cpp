// The control side of the scripted Data Source Manager: what tests call to
// set the script and read the log.
#include "scripted_dsm.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "scripted_dsm_state.h"

namespace testhost {
namespace detail {

// The message number is set once, with the state. It lies outside the script, so Reset does not
// change it and it can be read without the lock.
State::State() : eventMessage(RegisterWindowMessageA("Korvane.ScriptedDsm.SourceEvent")) {}

State& TheState() {
    // Never deleted, so the state stays usable while static objects are destroyed at exit.
    static State* const state = new State;
    return *state;
}

// Drops the handles whose blocks have been freed, which GlobalFlags reports as
// GMEM_INVALID_HANDLE. It frees nothing itself. Call it with the mutex held, as LiveContainers
// does.
void ForgetFreedContainers(Script& script) {
    auto& handles = script.containers;
    handles.erase(std::remove_if(handles.begin(), handles.end(),
                                 [](HGLOBAL h) { return GlobalFlags(h) == GMEM_INVALID_HANDLE; }),
                  handles.end());
}

}  // namespace detail

using detail::KeyOf;
using detail::TheState;

namespace {

// The mutex stays held for as long as the caller keeps the returned object. It is not recursive,
// so a method holding it must not call another one that locks.
std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(TheState().mutex); }

// Zero-terminated and cut to fit; the rest of `dest` is left as it is.
template <std::size_t N>
void CopyName(char (&dest)[N], const char* text) {
    // The parentheses keep a min macro from windows.h from expanding here. With N 34, a text of 40
    // characters is cut to 33 and the zero goes to index 33.
    const std::size_t length = (std::min)(std::strlen(text), N - 1);
    std::memcpy(dest, text, length);
    dest[length] = '\0';
}

// Copies the raw memory, padding included, so Record has to be trivially copyable.
template <typename Record>
std::vector<unsigned char> BytesOf(const Record& record) {
    std::vector<unsigned char> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

}  // namespace

Dsm::Dsm() = default;

// The object itself holds no data; its methods work on TheState.
Dsm& Dsm::Get() {
    static Dsm dsm;
    return dsm;
}

void Dsm::Reset() {
    auto lock = Lock();
    // Assigning a fresh Script puts log, results, handlers and sources back together, so a field
    // added to Script is reset without a change here.
    TheState().script = detail::Script{};
}

// ---- The log ----------------------------------------------------------------

const std::vector<Call>& Dsm::Calls() const { return TheState().script.calls; }

// Returns a copy made under the lock, which later calls or ClearLog cannot invalidate.
std::vector<Triplet> Dsm::Triplets() const {
    auto lock = Lock();
    std::vector<Triplet> triplets;
    for (const Call& call : TheState().script.calls) {
        triplets.push_back(call.triplet);
    }
    return triplets;
}

std::size_t Dsm::CountOf(const Triplet& t) const {
    auto lock = Lock();
    const auto& calls = TheState().script.calls;
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&t](const Call& c) { return c.triplet == t; }));
}

// Searches from the newest entry back. The pointer leads into the log itself, so it is good until
// the log is cleared, reset or grows; copy the entry to keep it longer.
const Call* Dsm::Last(const Triplet& t) const {
    auto lock = Lock();
    const auto& calls = TheState().script.calls;
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->triplet == t) {
            return &*it;
        }
    }
    return nullptr;
}

// Empties the log and leaves the script alone: sources, results and handlers still apply.
void Dsm::ClearLog() {
    auto lock = Lock();
    TheState().script.calls.clear();
    TheState().script.callSequence.clear();
}

// ---- Return codes -------------------------------------------------------------

void Dsm::QueueResult(const Triplet& t, TW_UINT16 rc) {
    auto lock = Lock();
    TheState().script.queuedResults[KeyOf(t)].push_back(rc);
}

void Dsm::SetResult(const Triplet& t, TW_UINT16 rc) {
    auto lock = Lock();
    TheState().script.setResults[KeyOf(t)] = rc;
}

void Dsm::ClearResult(const Triplet& t) {
    auto lock = Lock();
    // Queued codes and a handler for the triplet stay; erasing a code that was never set does
    // nothing.
    TheState().script.setResults.erase(KeyOf(t));
}

void Dsm::SetHandler(const Triplet& t, Handler handler) {
    auto lock = Lock();
    TheState().script.handlers[KeyOf(t)] = std::move(handler);
}

// ---- Sources ------------------------------------------------------------------

void Dsm::AddSource(const char* productName) {
    // Zeroed first, so the bytes after each copied name are zero and a null productName leaves an
    // empty name.
    TW_IDENTITY identity{};
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    CopyName(identity.Version.Info, "Scripted source");
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyName(identity.Manufacturer, "Korvane Tests");
    CopyName(identity.ProductFamily, "Scripted");
    if (productName != nullptr) {
        CopyName(identity.ProductName, productName);
    }
    auto lock = Lock();
    auto& sources = TheState().script.sources;
    // Taken under the same lock as the push, so two threads cannot get the same position.
    // Identities from AddSourceIdentity count too: after one of them, the next source here gets Id
    // 2.
    identity.Id = static_cast<TW_UINT32>(sources.size() + 1);
    sources.push_back(identity);
}

void Dsm::AddSourceIdentity(const TW_IDENTITY& identity) {
    auto lock = Lock();
    TheState().script.sources.push_back(identity);
}

void Dsm::SetUserSelect(TW_UINT16 rc, int sourceIndex) {
    auto lock = Lock();
    TheState().script.userSelectRc = rc;
    TheState().script.userSelectIndex = sourceIndex;
}

bool Dsm::SourceOpen() const {
    auto lock = Lock();
    return !TheState().script.opened.empty();
}

// ---- Enabling -----------------------------------------------------------------

void Dsm::SetModalUI(TW_BOOL modal) {
    auto lock = Lock();
    TheState().script.modalUI = modal;
}

HWND Dsm::EnabledParent() const {
    auto lock = Lock();
    return TheState().script.enabledParent;
}

// ---- Events -------------------------------------------------------------------

UINT Dsm::EventMessage() const { return TheState().eventMessage; }

BOOL Dsm::PostEvent(TW_UINT16 twMessage) {
    HWND parent = nullptr;
    {
        // Held just long enough to read the parent; the posting below runs unlocked. Before any
        // enabling the parent is null and PostEventTo answers FALSE.
        auto lock = Lock();
        parent = TheState().script.enabledParent;
    }
    return PostEventTo(parent, twMessage);
}

BOOL Dsm::PostEventTo(HWND hwnd, TW_UINT16 twMessage) {
    // A null window would make PostMessageA post to the calling thread.
    if (hwnd == nullptr) {
        return FALSE;
    }
    // The TWAIN message travels in wParam.
    return PostMessageA(hwnd, EventMessage(), twMessage, 0) ? TRUE : FALSE;
}

void Dsm::PostEventAfter(const Triplet& t, TW_UINT16 twMessage) {
    auto lock = Lock();
    TheState().script.eventsAfter.emplace_back(KeyOf(t), twMessage);
}

// ---- Pending transfers --------------------------------------------------------

void Dsm::SetPendingCount(TW_UINT16 count) {
    auto lock = Lock();
    TheState().script.pendingCount = count;
}

void Dsm::QueuePendingCounts(const std::vector<TW_UINT16>& counts) {
    auto lock = Lock();
    auto& queued = TheState().script.queuedPendingCounts;
    // Appends to what is still queued: 2, 1 followed by a second call with 0 gives 2, 1, 0.
    queued.insert(queued.end(), counts.begin(), counts.end());
}

// ---- Capabilities -------------------------------------------------------------

void Dsm::SetCapabilityAnswer(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 rc, TW_UINT16 conType,
                              const std::vector<unsigned char>& container) {
    auto lock = Lock();
    // The key joins cap and msg, so MSG_GET and MSG_GETCURRENT of one capability have separate
    // answers. A second answer for the same pair replaces the first.
    TheState().script.capabilityAnswers[detail::CapabilityKey(cap, msg)] = {rc, conType, container};
}

int Dsm::LiveContainers() const {
    auto lock = Lock();
    // Handles freed since the last count are dropped first, so the size is the number still live.
    detail::ForgetFreedContainers(TheState().script);
    return static_cast<int>(TheState().script.containers.size());
}

// ---- Memory transfer ----------------------------------------------------------

void Dsm::SetSetupMemXfer(TW_UINT32 minBufSize, TW_UINT32 maxBufSize, TW_UINT32 preferred,
                          TW_UINT16 rc) {
    auto lock = Lock();
    TheState().script.setupMemXfer = {minBufSize, maxBufSize, preferred, rc};
}

void Dsm::SetImage(const Image& image) {
    auto lock = Lock();
    // A new cursor rather than a new image in the old one, so progress through an earlier image is
    // not carried over.
    detail::ImageCursor cursor;
    cursor.present = true;
    cursor.image = image;
    TheState().script.image = cursor;
}

void Dsm::SetCancelAtStrip(int n) {
    auto lock = Lock();
    TheState().script.cancelAtStrip = n;
}

bool Dsm::SawNullBuffer() const {
    auto lock = Lock();
    return TheState().script.sawNullBuffer;
}

// ---- Image records ------------------------------------------------------------

void Dsm::SetImageInfo(const TW_IMAGEINFO& info, TW_UINT16 rc) {
    auto lock = Lock();
    // The three record setters share this map, one entry per triplet. The bytes are a copy, so the
    // caller's record need not outlive the call.
    TheState().script.recordAnswers[KeyOf(kImageInfo)] = {rc, BytesOf(info)};
}

void Dsm::SetImageLayout(const TW_IMAGELAYOUT& layout, TW_UINT16 rc) {
    auto lock = Lock();
    // Stored for the GET triplet; kImageLayoutSet has a different key and is not affected.
    TheState().script.recordAnswers[KeyOf(kImageLayoutGet)] = {rc, BytesOf(layout)};
}

void Dsm::SetPalette8(const TW_PALETTE8& palette, TW_UINT16 rc) {
    auto lock = Lock();
    TheState().script.recordAnswers[KeyOf(kPalette8)] = {rc, BytesOf(palette)};
}

// ---- Status -------------------------------------------------------------------

void Dsm::SetConditionCode(TW_UINT16 code) {
    auto lock = Lock();
    // Stays in force until set again or Reset.
    TheState().script.conditionCode = code;
}

}  // namespace testhost
