#include "recorder.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "record_codec.h"

namespace session {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The manager the host would have loaded: beside its executable.
std::string DefaultManager() {
    char path[MAX_PATH];
    const DWORD size = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string exe(path, size < sizeof(path) ? size : 0);
    const std::size_t slash = exe.find_last_of("/\\");
    return slash == std::string::npos ? "" : exe.substr(0, slash + 1) + "twain_32.dll";
}

std::uint64_t MicrosSince(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point at) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(at - start).count());
}

}  // namespace

Recorder& Recorder::Instance() {
    static Recorder recorder;
    return recorder;
}

Recorder::Recorder() {
    const std::string path = Environment("KORVANE_RECORD_FILE");
    file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        std::fprintf(stderr, "korvane recorder: cannot write the session file %s; recording nothing\n",
                     path.empty() ? "(KORVANE_RECORD_FILE is not set)" : path.c_str());
        return;
    }
    writer_ = std::make_unique<SessionWriter>(file_, "Korvane recorder " + std::to_string(sizeof(void*) * 8) + "-bit");
}

Recorder::~Recorder() {
    if (writer_) {
        writer_->Finish();
    }
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

DSMENTRYPROC Recorder::RealEntry() {
    if (!realTried_) {
        realTried_ = true;
        std::string path = Environment("KORVANE_RECORD_DSM");
        if (path.empty()) {
            path = DefaultManager();
        }
        HMODULE module = path.empty() ? nullptr : LoadLibraryA(path.c_str());
        FARPROC entry = module != nullptr ? GetProcAddress(module, MAKEINTRESOURCEA(1)) : nullptr;
        if (entry == nullptr) {
            std::fprintf(stderr, "korvane recorder: cannot load the Data Source Manager %s\n", path.c_str());
        }
        real_ = reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(entry));
    }
    return real_;
}

TW_UINT16 Recorder::Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                          TW_UINT16 msg, TW_MEMREF data) {
    DSMENTRYPROC real;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        real = RealEntry();
    }
    if (real == nullptr) {
        return TWRC_FAILURE;
    }
    if (!writer_) {
        return real(origin, destination, dg, dat, msg, data);
    }
    Call call;
    call.hasOrigin = origin != nullptr;
    if (origin != nullptr) {
        std::memcpy(&call.origin, origin, sizeof(call.origin));
    }
    call.dg = dg;
    call.dat = dat;
    call.msg = msg;
    call.before = EncodeRecord(dat, data, Moment::kBefore);
    const auto started = std::chrono::steady_clock::now();
    // The call itself runs unlocked: a source may call back into the
    // manager (and so into the recorder) while it is answered.
    call.returnCode = real(origin, destination, dg, dat, msg, data);
    const auto ended = std::chrono::steady_clock::now();
    call.after = EncodeRecord(dat, data, Moment::kAfter);
    // The manager may fill in identities (an Id at MSG_OPENDSM, a source at
    // MSG_OPENDS): the record shows them as they were after the call.
    if (origin != nullptr) {
        std::memcpy(&call.origin, origin, sizeof(call.origin));
    }
    call.hasDestination = destination != nullptr;
    if (destination != nullptr) {
        std::memcpy(&call.destination, destination, sizeof(call.destination));
    }
    call.startMicros = MicrosSince(start_, started);
    call.durationMicros = static_cast<std::uint32_t>(MicrosSince(started, ended));
    std::lock_guard<std::mutex> lock(mutex_);
    call.sequence = ++sequence_;
    writer_->WriteCall(call);
    return call.returnCode;
}

}  // namespace session
