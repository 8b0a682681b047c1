#include "recorder.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "record_codec.h"
#include "recorder_entry.h"
#include "recorder_platform.h"
#include "twain2_records.h"

namespace session {
namespace {

std::uint64_t MicrosSince(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point at) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(at - start).count());
}

std::string Product(const TW_IDENTITY& identity) {
    return std::string(identity.ProductName, strnlen(identity.ProductName, sizeof(identity.ProductName)));
}

bool Registers(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return dg == DG_CONTROL && (dat == DAT_CALLBACK || dat == DAT_CALLBACK2) && msg == MSG_REGISTER_CALLBACK &&
           data != nullptr;
}

// Both callback records start with the procedure.
TW_MEMREF SwapCallbackProc(TW_MEMREF data, TW_MEMREF proc) {
    TW_MEMREF old;
    std::memcpy(&old, data, sizeof(old));
    std::memcpy(data, &proc, sizeof(proc));
    return old;
}

TW_MEMREF CallbackEntryAddress() {
    return reinterpret_cast<TW_MEMREF>(&CallbackEntry);
}

// The recorder once made: the fork handlers and the detach must not make
// one.
std::atomic<Recorder*> made{nullptr};

void Report(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

}  // namespace

bool Recorder::Party::Is(const TW_IDENTITY* identity) const {
    return identity != nullptr && identity->Id == id && Product(*identity) == product;
}

Recorder& Recorder::Instance() {
    static Recorder recorder;
    return recorder;
}

Recorder::Recorder() {
    std::string path;
    file_ = OpenSessionFile(path);
    if (file_ == nullptr) {
        std::fprintf(stderr, "korvane recorder: cannot write the session file %s; recording nothing\n",
                     path.empty() ? "(KORVANE_RECORD_FILE is not set)" : path.c_str());
        return;
    }
    writer_ = std::make_unique<RecordingWriter>(
        file_, "Korvane recorder " + std::to_string(sizeof(void*) * 8) + "-bit", path, &Report);
    made.store(this);
    AtFork(&Recorder::LockForFork, &Recorder::UnlockAfterForkInParent, &Recorder::ForgetAfterForkInChild);
}

// At the process's end or the module's unload; on Windows EndAtDetach has
// completed the session before.
Recorder::~Recorder() {
    made.store(nullptr);
    if (writer_ && writer_->abandoned()) {
        // Threads the system stopped may hold the file's lock and the
        // writer's: neither is touched again, and the process ends.
        static_cast<void>(writer_.release());
        return;
    }
    writer_.reset();
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void Recorder::EndAtDetach(bool processEnding) {
    Recorder* recorder = made.load();
    if (recorder == nullptr || !recorder->writer_) {
        return;
    }
    if (processEnding) {
        recorder->writer_->FinishAfterThreadEnded();
    } else if (!recorder->writer_->threadRunning()) {
        // A running thread would hold the module (writer_thread.h), and
        // joining one here would wait for the loader lock held: never.
        recorder->writer_->Finish();
    }
}

// Everything queued is on disk before the fork, under the lock that
// orders the calls, so the child copies no half-written buffer.
void Recorder::LockForFork() {
    if (Recorder* recorder = made.load()) {
        recorder->mutex_.lock();
        recorder->writer_->LockForFork();
    }
}

void Recorder::UnlockAfterForkInParent() {
    if (Recorder* recorder = made.load()) {
        recorder->writer_->UnlockAfterForkInParent();
        recorder->mutex_.unlock();
    }
}

void Recorder::ForgetAfterForkInChild() {
    if (Recorder* recorder = made.load()) {
        recorder->writer_->ForgetAfterForkInChild();
        recorder->mutex_.unlock();
    }
}

DSMENTRYPROC Recorder::RealEntry() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (realTried_) {
        return real_;
    }
    realTried_ = true;
    std::string tried;
    for (const std::string& path : ManagerCandidates()) {
        const DSMENTRYPROC entry = LoadManager(path);
        // A manager that resolves to this module would call itself forever.
        if (entry != nullptr && entry != &ExportedEntry && entry != &DSM_Entry) {
            real_ = entry;
            return real_;
        }
        tried += (tried.empty() ? "" : ", ") + path;
    }
    std::fprintf(stderr, "korvane recorder: cannot load the Data Source Manager (tried %s)\n",
                 tried.empty() ? "nothing" : tried.c_str());
    return nullptr;
}

TW_UINT16 Recorder::Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                          TW_UINT16 msg, TW_MEMREF data) {
    return Through(RealEntry(), origin, destination, dg, dat, msg, data);
}

TW_UINT16 Recorder::EntryHandedOut(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                                   TW_UINT16 msg, TW_MEMREF data) {
    DSMENTRYPROC handedOut;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handedOut = handedOut_;
    }
    return Through(handedOut != nullptr ? handedOut : RealEntry(), origin, destination, dg, dat, msg, data);
}

TW_UINT16 Recorder::Callback(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                             TW_UINT16 msg, TW_MEMREF data) {
    const DSMENTRYPROC host = reinterpret_cast<DSMENTRYPROC>(CallbackFor(origin));
    if (host == nullptr) {
        return TWRC_FAILURE;
    }
    if (!Recording()) {
        return host(origin, destination, dg, dat, msg, data);
    }
    return Record(Side::kCallback, host, origin, destination, dg, dat, msg, data, [](bool) {});
}

TW_UINT16 Recorder::Through(DSMENTRYPROC manager, pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg,
                            TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (manager == nullptr) {
        return TWRC_FAILURE;
    }
    if (!Recording()) {
        return manager(origin, destination, dg, dat, msg, data);
    }
    const Side side = SideOf(origin);
    TW_UINT16 result = TWRC_FAILURE;
    // The manager is given the recorder's callback, so every call of it is
    // recorded; the host finds its own back in its record after the call.
    TW_MEMREF hostProc = nullptr;
    const bool registers = Registers(dg, dat, msg, data);
    result = Record(side, manager, origin, destination, dg, dat, msg, data, [&](bool before) {
        if (!registers) {
            return;
        }
        if (before) {
            hostProc = SwapCallbackProc(data, CallbackEntryAddress());
        } else {
            SwapCallbackProc(data, hostProc);
        }
    });
    if (result != TWRC_SUCCESS || data == nullptr) {
        return result;
    }
    if (registers) {
        NoteCallback(destination, hostProc);
    } else if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_GET) {
        // Calls through the entry point handed out pass the recorder too.
        // Only that field is touched, and only when the host's Size says
        // its record holds it.
        TW_UINT32 size;
        std::memcpy(&size, data, sizeof(size));
        if (size < offsetof(TW_ENTRYPOINT, DSM_Entry) + sizeof(DSMENTRYPROC)) {
            return result;
        }
        auto* field = static_cast<std::uint8_t*>(data) + offsetof(TW_ENTRYPOINT, DSM_Entry);
        DSMENTRYPROC given;
        std::memcpy(&given, field, sizeof(given));
        if (given != nullptr && given != &HandedOutEntry) {
            std::lock_guard<std::mutex> lock(mutex_);
            handedOut_ = given;
        }
        const DSMENTRYPROC ours = &HandedOutEntry;
        std::memcpy(field, &ours, sizeof(ours));
    } else if (side == Side::kHost && dg == DG_CONTROL && dat == DAT_IDENTITY) {
        NoteSource(msg, static_cast<const TW_IDENTITY*>(data));
    }
    return result;
}

template <typename Around>
TW_UINT16 Recorder::Record(Side side, DSMENTRYPROC target, pTW_IDENTITY origin, pTW_IDENTITY destination,
                           TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, Around around) {
    PendingCall pending;
    Call& call = pending.call;
    call.side = side;
    call.dg = dg;
    call.dat = dat;
    call.msg = msg;
    call.before = EncodeRecord(dat, data, Moment::kBefore);
    around(true);
    const auto started = std::chrono::steady_clock::now();
    // The call itself runs unlocked: a source may call back into the
    // manager (and so into the recorder) while it is answered.
    call.returnCode = target(origin, destination, dg, dat, msg, data);
    const auto ended = std::chrono::steady_clock::now();
    around(false);
    // A strip's bytes are only copied here; the writer deflates them.
    if (dat == DAT_IMAGEMEMXFER && data != nullptr) {
        if (!writer_->TakeBuffer(pending.bytes)) {
            return call.returnCode;
        }
        pending.strip = true;
        pending.deflate = CopyStrip(data, pending.stripRecord, pending.bytes);
    } else {
        call.after = EncodeRecord(dat, data, Moment::kAfter);
    }
    // The manager may fill in identities (an Id at MSG_OPENDSM, a source at
    // MSG_OPENDS): the record shows them as they were after the call.
    call.hasOrigin = origin != nullptr;
    if (origin != nullptr) {
        std::memcpy(&call.origin, origin, sizeof(call.origin));
    }
    call.hasDestination = destination != nullptr;
    if (destination != nullptr) {
        std::memcpy(&call.destination, destination, sizeof(call.destination));
    }
    call.startMicros = MicrosSince(start_, started);
    call.durationMicros = static_cast<std::uint32_t>(MicrosSince(started, ended));
    const bool strip = pending.strip;
    const TW_UINT16 returnCode = call.returnCode;
    std::unique_lock<std::mutex> lock(mutex_);
    call.sequence = ++sequence_;
    writer_->Submit(std::move(pending));
    // The host may unload the manager next, or end the process: what it
    // said is on disk, and no thread of this module runs.
    if (dg == DG_CONTROL && dat == DAT_PARENT && msg == MSG_CLOSEDSM) {
        writer_->Flush();
    } else if (!strip) {
        // Only a page's strips run ahead of the file: a host that ends the
        // process after any other call leaves nothing in flight, which on
        // Windows, where the system stops the writer's threads first, is
        // what lets the session be completed (RecordingWriter).
        lock.unlock();
        writer_->Drain();
    }
    return returnCode;
}

// A source calls the manager in its own name: its identity, as the host
// opened it.
Side Recorder::SideOf(const TW_IDENTITY* origin) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool source = std::any_of(openSources_.begin(), openSources_.end(),
                                    [&](const Party& party) { return party.Is(origin); });
    return source ? Side::kSource : Side::kHost;
}

void Recorder::NoteSource(TW_UINT16 msg, const TW_IDENTITY* source) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto opened = std::find_if(openSources_.begin(), openSources_.end(),
                               [&](const Party& party) { return party.Is(source); });
    if (msg == MSG_OPENDS && opened == openSources_.end()) {
        openSources_.push_back(Party{source->Id, Product(*source)});
    } else if (msg == MSG_CLOSEDS && opened != openSources_.end()) {
        openSources_.erase(opened);
        callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(),
                                        [&](const RegisteredCallback& c) { return c.source.Is(source); }),
                         callbacks_.end());
    }
}

void Recorder::NoteCallback(const TW_IDENTITY* source, TW_MEMREF proc) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Party party{source != nullptr ? source->Id : 0, source != nullptr ? Product(*source) : ""};
    callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(),
                                    [&](const RegisteredCallback& c) { return c.source.Is(source); }),
                     callbacks_.end());
    if (proc != nullptr) {
        callbacks_.push_back(RegisteredCallback{party, proc});
    }
}

// The manager calls with the source as origin; a manager that names no
// source has only one host's callback to mean.
TW_MEMREF Recorder::CallbackFor(const TW_IDENTITY* source) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const RegisteredCallback& callback : callbacks_) {
        if (callback.source.Is(source)) {
            return callback.proc;
        }
    }
    return callbacks_.size() == 1 ? callbacks_.front().proc : nullptr;
}

}  // namespace session
