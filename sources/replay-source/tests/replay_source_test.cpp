// The replay source driven through its DS_Entry, as a Data Source Manager
// drives it, replaying a session recorded on 64-bit Linux (korvane-scan,
// the virtual scanner, a 30 x 20 mm gray area at 50 dpi): natively, and in
// the Windows builds under Wine, where the same file gives the same bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "KorvaneTwain.h"
#include "host_window.h"
#include "record_codec.h"
#include "scoped_env.h"
#include "session_file.h"
#include "test_host.h"
#include "twain2_records.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

typedef TW_UINT16(TWAIN_CALL* SourceEntry)(pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

const std::string kSession = KORVANE_REPLAY_TEST_SESSIONS "/gray-area-linux64.korvane-session";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The strips' bytes as the recorder kept them.
std::string RecordedPixels() {
    std::string pixels;
    std::FILE* file = std::fopen(kSession.c_str(), "rb");
    if (file == nullptr) {
        return pixels;
    }
    session::SessionReader reader(file);
    EXPECT_TRUE(reader.Open()) << reader.error();
    session::Call call;
    while (reader.Next(call) == session::SessionReader::Step::kCall) {
        session::StripRecord strip;
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (call.dat == DAT_IMAGEMEMXFER && session::DecodeStrip(call.after, strip, error) &&
            session::InflateStrip(strip, bytes, error)) {
            pixels.append(bytes.begin(), bytes.end());
        }
    }
    std::fclose(file);
    return pixels;
}

TW_UINT16 EventOf(const session::Call& call) {
    const std::vector<std::uint8_t>& after = call.after.bytes;
    return after.size() < 2 ? TW_UINT16{0} : static_cast<TW_UINT16>(after[after.size() - 2] | (after.back() << 8));
}

// The recorded session as a TWAIN 2 host and source would have made it: the
// host registers a callback after the open, and each event the host was
// answered with is the source's own notification instead, passed to the
// host's callback by the manager (numbered first, as the recorder numbers
// a callback made during the source's call); after the page the source
// asks to be closed.
std::string CallbackSession(const std::string& path) {
    std::FILE* in = std::fopen(kSession.c_str(), "rb");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(in != nullptr && out != nullptr);
    if (in == nullptr || out == nullptr) {
        return path;
    }
    session::SessionReader reader(in);
    EXPECT_TRUE(reader.Open()) << reader.error();
    session::SessionWriter writer(out, "callback session made from " + kSession);
    std::uint64_t sequence = 0;
    const auto write = [&](session::Call call) {
        call.sequence = ++sequence;
        EXPECT_TRUE(writer.WriteCall(call));
    };
    session::Call call;
    while (reader.Next(call) == session::SessionReader::Step::kCall) {
        const bool event = call.dat == DAT_EVENT && call.returnCode == TWRC_DSEVENT;
        if (!event) {
            write(call);
        }
        if (call.dat == DAT_IDENTITY && call.msg == MSG_OPENDS) {
            session::Call registering = call;
            registering.hasDestination = true;
            TW_CALLBACK callback{&writer, 7, 0};
            registering.dat = DAT_CALLBACK;
            registering.msg = MSG_REGISTER_CALLBACK;
            std::memcpy(&registering.destination, call.after.bytes.data(), sizeof(TW_IDENTITY));
            registering.before = session::EncodeRecord(DAT_CALLBACK, &callback, session::Moment::kBefore);
            registering.after = session::EncodeRecord(DAT_CALLBACK, &callback, session::Moment::kAfter);
            write(registering);
        }
        // After the last page, the source asks to be closed.
        const bool lastPage = call.dat == DAT_PENDINGXFERS && call.msg == MSG_ENDXFER;
        if (event || lastPage) {
            session::Call notification = call;
            notification.dat = DAT_NULL;
            notification.msg = lastPage ? MSG_CLOSEDSREQ : EventOf(call);
            notification.startMicros += lastPage ? call.durationMicros + 1 : 0;
            notification.returnCode = TWRC_SUCCESS;
            std::swap(notification.origin, notification.destination);
            notification.before = session::RecordData{};
            notification.after = session::RecordData{};
            notification.side = session::Side::kCallback;
            write(notification);
            notification.side = session::Side::kSource;
            write(notification);
        }
    }
    EXPECT_TRUE(writer.Finish());
    std::fclose(out);
    std::fclose(in);
    return path;
}

TW_HANDLE OneValue(TW_UINT16 itemType, TW_UINT32 item) {
    TW_HANDLE handle = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* value = static_cast<TW_ONEVALUE*>(GlobalLock(handle));
    value->ItemType = itemType;
    value->Item = item;
    GlobalUnlock(handle);
    return handle;
}

class ReplaySource : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(_WIN32)
        module_ = LoadLibraryA(KORVANE_REPLAY_MODULE_PATH);
        entry_ = module_ != nullptr ? reinterpret_cast<SourceEntry>(reinterpret_cast<void (*)()>(
                                          GetProcAddress(static_cast<HMODULE>(module_), "DS_Entry")))
                                    : nullptr;
        const unsigned long process = GetCurrentProcessId();
#else
        module_ = dlopen(KORVANE_REPLAY_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        entry_ = module_ != nullptr ? reinterpret_cast<SourceEntry>(dlsym(module_, "DS_Entry")) : nullptr;
        const unsigned long process = static_cast<unsigned long>(getpid());
#endif
        ASSERT_NE(entry_, nullptr) << "cannot load " << KORVANE_REPLAY_MODULE_PATH;
        report_ = std::string(KORVANE_REPLAY_TEST_DIR) + "/replay-report-" + std::to_string(process) + ".txt";
        std::remove(report_.c_str());
        env_.Set("KORVANE_REPLAY_FILE", kSession);
        env_.Set("KORVANE_REPLAY_REPORT", report_);
        // An application of its own per test: a session a test leaves in a
        // transfer (the recording holds no way out) stays its own.
        static TW_UINT32 lastApp = 6;
        app_.Id = ++lastApp;
        app_.ProtocolMajor = 1;
        app_.ProtocolMinor = 6;
        std::strcpy(app_.ProductName, "Replay Driver");
    }
    void TearDown() override {
        if (entry_ != nullptr) {
            TW_USERINTERFACE ui{};
            Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
            TW_IDENTITY source{};
            Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        }
        testhost::PumpPending();
        if (module_ != nullptr) {
#if defined(_WIN32)
            FreeLibrary(static_cast<HMODULE>(module_));
#else
            dlclose(module_);
#endif
        }
        std::remove(report_.c_str());
    }

    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) { return entry_(&app_, dg, dat, msg, data); }
    TW_UINT16 Condition() {
        TW_STATUS status{};
        status.ConditionCode = 0xffff;
        EXPECT_EQ(Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    }
    TW_UINT16 Open() {
        TW_IDENTITY identity{};
        identity.Id = 2;
        const TW_UINT16 rc = Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
        opened_ = identity;
        return rc;
    }
    TW_UINT16 Enable() {
        TW_USERINTERFACE ui{};
        ui.hParent = window_.hwnd();
        return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    // The next message posted to the window, offered to the source (under a
    // watchdog); 0xFFFF when none came or the source did not claim it.
    TW_UINT16 NextEvent() {
        MSG msg{};
        bool found = false;
        {
            testhost::PumpWatchdog watchdog(5000);
            while (!found && GetMessageA(&msg, nullptr, 0, 0)) {
                found = msg.hwnd == window_.hwnd() && msg.message >= 0xC000;
            }
        }
        TW_EVENT event{};
        event.pEvent = &msg;
        return found && Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT ? event.TWMessage
                                                                                              : TW_UINT16{0xffff};
    }
    TW_UINT16 SetResolution(TW_UINT16 dpi) {
        TW_CAPABILITY cap{ICAP_XRESOLUTION, TWON_ONEVALUE, OneValue(TWTY_FIX32, dpi)};
        const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
        GlobalFree(cap.hContainer);
        return rc;
    }

    // What the report opens with: the replay, not another source, answers.
    static std::string Replaying() { return "replaying " + kSession + "\n"; }

    void* module_ = nullptr;
    SourceEntry entry_ = nullptr;
    TW_IDENTITY app_{};
    TW_IDENTITY opened_{};
    testhost::HostWindow window_;
    testhost::ScopedEnv env_;
    std::string report_;
};

// Another order than recorded (no settings made, a value asked before the
// enable): the recording's answers and the recorded bytes all the same.
TEST_F(ReplaySource, AnswersAsTheRecordedSourceWithTheRecordedBytes) {
    TW_IDENTITY listed{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &listed), TWRC_SUCCESS);
    EXPECT_STREQ(listed.ProductName, "Korvane Virtual Scanner");
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    EXPECT_STREQ(opened_.ProductName, "Korvane Virtual Scanner");
    EXPECT_EQ(opened_.Id, 2u) << "the Id is the manager's";

    TW_CAPABILITY flavor{ICAP_PIXELFLAVOR, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &flavor), TWRC_SUCCESS);
    ASSERT_NE(flavor.hContainer, nullptr);
    EXPECT_EQ(flavor.ConType, TWON_ONEVALUE);
    GlobalFree(flavor.hContainer);

    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    ASSERT_EQ(NextEvent(), MSG_XFERREADY);
    TW_IMAGEINFO info{};
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, 59);
    EXPECT_EQ(info.ImageLength, 39);
    EXPECT_EQ(info.BitsPerPixel, 8);
    TW_SETUPMEMXFER sizes{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes), TWRC_SUCCESS);

    std::vector<unsigned char> buffer(sizes.Preferred);
    TW_IMAGEMEMXFER block{};
    block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    block.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    block.Memory.TheMem = buffer.data();
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_XFERDONE);
    EXPECT_EQ(block.Memory.TheMem, buffer.data());
    const std::string pixels(buffer.begin(), buffer.begin() + block.BytesWritten);
    EXPECT_EQ(pixels.size(), 59u * 39u);
    EXPECT_TRUE(pixels == RecordedPixels());
    // The page holds no more strips.
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_SEQERROR);

    TW_PENDINGXFERS pending{};
    pending.Count = 5;
    ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    TW_USERINTERFACE ui{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    TW_IDENTITY source{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    EXPECT_EQ(Slurp(report_), Replaying() + "divergence at call 7 to \"Korvane Virtual Scanner\", DG_IMAGE / DAT_IMAGEMEMXFER / "
                              "MSG_GET: the recording expected DG_CONTROL / DAT_PENDINGXFERS / MSG_ENDXFER; came "
                              "another strip\n");
}

TEST_F(ReplaySource, ASettingTheRecordingDoesNotHoldIsRefusedAndReportedByName) {
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    EXPECT_EQ(SetResolution(100), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    EXPECT_EQ(SetResolution(50), TWRC_SUCCESS);
    // Never asked in the recording, only set: the value set is the answer.
    TW_CAPABILITY current{ICAP_XRESOLUTION, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &current), TWRC_SUCCESS);
    ASSERT_EQ(current.ConType, TWON_ONEVALUE);
    const auto* value = static_cast<const TW_ONEVALUE*>(GlobalLock(current.hContainer));
    EXPECT_EQ(value->ItemType, TWTY_FIX32);
    EXPECT_EQ(value->Item & 0xffff, 50u);
    GlobalUnlock(current.hContainer);
    GlobalFree(current.hContainer);
    EXPECT_EQ(Slurp(report_), Replaying() + "divergence at call 1 to \"Korvane Virtual Scanner\", DG_CONTROL / DAT_CAPABILITY / "
                              "MSG_SET ICAP_XRESOLUTION: the recording expected ICAP_XRESOLUTION set to 50; came "
                              "ICAP_XRESOLUTION set to 100\n");
}

TEST_F(ReplaySource, ABufferTooSmallForTheRecordedStripIsRefused) {
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    ASSERT_EQ(NextEvent(), MSG_XFERREADY);
    std::vector<unsigned char> buffer(100);
    TW_IMAGEMEMXFER block{};
    block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    block.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    block.Memory.TheMem = buffer.data();
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    EXPECT_NE(Slurp(report_).find("the recording expected a buffer of at least 2301 bytes; came one of 100"),
              std::string::npos)
        << Slurp(report_);
}

// Without a session the source is not listed; a damaged one is refused at
// the open, with the reader's reason in the report.
TEST_F(ReplaySource, NoSessionOrADamagedOneOpensNothing) {
    TW_IDENTITY listed{};
    env_.Set("KORVANE_REPLAY_FILE", "");
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &listed), TWRC_FAILURE);
    const std::string cut = std::string(KORVANE_REPLAY_TEST_DIR) + "/cut-" + std::to_string(GetCurrentThreadId()) +
                            ".korvane-session";
    const std::string whole = Slurp(kSession);
    ASSERT_GT(whole.size(), 1000u);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    env_.Set("KORVANE_REPLAY_FILE", cut);
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &listed), TWRC_SUCCESS) << "its source was opened early on";
    EXPECT_EQ(Open(), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BUMMER);
    EXPECT_NE(Slurp(report_).find("cannot be replayed"), std::string::npos) << Slurp(report_);
    std::remove(cut.c_str());
}

// A host without a callback, replaying a recording that shows the source's
// own notification: no manager takes it here, so the source posts it and
// answers it at MSG_PROCESSEVENT, as a TWAIN 1.x source does.
TEST_F(ReplaySource, TheSourcesOwnNotificationReachesAHostWithoutACallbackAsAnEvent) {
    const std::string file = report_ + ".korvane-session";
    env_.Set("KORVANE_REPLAY_FILE", CallbackSession(file));
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    ASSERT_EQ(NextEvent(), MSG_XFERREADY);
    TW_IMAGEINFO info{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, 59);
    EXPECT_EQ(Slurp(report_), "replaying " + file + "\n");
    std::remove(file.c_str());
}

#if defined(KORVANE_CALLBACK_DSM_PATH)
// A TWAIN 2 host through a manager that gives the source its entry points,
// passes it every call and passes its notifications to the host's callback.
class CallbackHost {
public:
    CallbackHost() {
        manager_ = LoadLibraryA(KORVANE_CALLBACK_DSM_PATH);
        FARPROC exported = manager_ != nullptr ? GetProcAddress(manager_, MAKEINTRESOURCEA(1)) : nullptr;
        dsm_ = reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(exported));
        heard().clear();
        app_.ProtocolMajor = 2;
        std::strcpy(app_.ProductName, "Callback Host");
    }
    ~CallbackHost() {
        if (manager_ != nullptr) {
            FreeLibrary(manager_);
        }
    }
    CallbackHost(const CallbackHost&) = delete;
    CallbackHost& operator=(const CallbackHost&) = delete;

    bool loaded() const { return dsm_ != nullptr; }
    // Opens the manager and the source, and registers the callback.
    TW_UINT16 Open(HWND window) {
        window_ = window;
        TW_ENTRYPOINT entry{};
        entry.Size = sizeof(entry);
        if (dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window_) != TWRC_SUCCESS ||
            dsm_(&app_, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry) != TWRC_SUCCESS ||
            dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_) != TWRC_SUCCESS) {
            return TWRC_FAILURE;
        }
        TW_CALLBACK callback{reinterpret_cast<TW_MEMREF>(&Heard), 0, 0};
        return Call(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback);
    }
    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        return dsm_(&app_, &source_, dg, dat, msg, data);
    }
    void Close() {
        dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
        dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window_);
    }
    // The messages the callback heard from the source, in order.
    static std::vector<TW_UINT16>& heard() {
        static std::vector<TW_UINT16> messages;
        return messages;
    }
    // What the callback does when it hears one (nothing by default).
    static CallbackHost*& calledBack() {
        static CallbackHost* host = nullptr;
        return host;
    }
    TW_UINT16 closedWithin = TWRC_SUCCESS;
    const TW_IDENTITY& source() const { return source_; }

private:
    static TW_UINT16 TWAIN_CALL Heard(pTW_IDENTITY origin, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                      TW_MEMREF) {
        heard().push_back(origin != nullptr && dg == DG_CONTROL && dat == DAT_NULL ? msg : TW_UINT16{0});
        if (CallbackHost* host = calledBack()) {
            host->closedWithin =
                host->dsm_(&host->app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &host->source_);
        }
        return TWRC_SUCCESS;
    }

    HMODULE manager_ = nullptr;
    DSMENTRYPROC dsm_ = nullptr;
    TW_IDENTITY app_{};
    TW_IDENTITY source_{};
    HWND window_ = nullptr;
};

// The host's callback hears the source's notifications the recording holds,
// in order, where it holds them; the pages are the recorded bytes. The
// TWAIN 2 host's own recording (the source notifying right after the
// callback's registration) and a scan whose events were notifications; a
// registration the recording does not hold is a divergence.
TEST_F(ReplaySource, AHostThatRegistersACallbackHearsTheRecordedNotificationsAndGetsTheRecordedPage) {
    env_.Set("KORVANE_CALLBACK_DSM_SOURCE", KORVANE_REPLAY_MODULE_PATH);
    TW_STATUS status{};
    {
        // A recording of a host that registered no callback: refused, and
        // reported.
        CallbackHost host;
        ASSERT_TRUE(host.loaded());
        EXPECT_EQ(host.Open(window_.hwnd()), TWRC_FAILURE);
        EXPECT_EQ(host.Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        EXPECT_EQ(status.ConditionCode, TWCC_BADVALUE);
        host.Close();
        EXPECT_EQ(Slurp(report_), Replaying() + "divergence at call 1 to \"Korvane Virtual Scanner\", DG_CONTROL / "
                                  "DAT_CALLBACK / MSG_REGISTER_CALLBACK: the recording expected DG_CONTROL / "
                                  "DAT_CAPABILITY / MSG_SET ICAP_XFERMECH; came DG_CONTROL / DAT_CALLBACK / "
                                  "MSG_REGISTER_CALLBACK, which it never answered\n");
        std::remove(report_.c_str());
    }
    env_.Set("KORVANE_REPLAY_FILE", KORVANE_REPLAY_TWAIN2_HOST_SESSION);
    {
        CallbackHost host;
        ASSERT_TRUE(host.loaded());
        ASSERT_EQ(host.Open(window_.hwnd()), TWRC_SUCCESS);
        EXPECT_STREQ(host.source().ProductName, "Callback Source");
        EXPECT_EQ(CallbackHost::heard(), std::vector<TW_UINT16>{MSG_XFERREADY});
        host.Close();
    }
    {
        // A callback that closes the source while it notifies is refused;
        // the source closes once the notification is done.
        CallbackHost host;
        CallbackHost::calledBack() = &host;
        ASSERT_EQ(host.Open(window_.hwnd()), TWRC_SUCCESS);
        CallbackHost::calledBack() = nullptr;
        EXPECT_EQ(host.closedWithin, TWRC_FAILURE);
        EXPECT_EQ(host.Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        EXPECT_EQ(status.ConditionCode, TWCC_SEQERROR);
        host.Close();
    }
    const std::string file = report_ + ".korvane-session";
    env_.Set("KORVANE_REPLAY_FILE", CallbackSession(file));
    CallbackHost host;
    ASSERT_EQ(host.Open(window_.hwnd()), TWRC_SUCCESS);
    EXPECT_TRUE(CallbackHost::heard().empty());
    TW_USERINTERFACE ui{};
    ui.hParent = window_.hwnd();
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    // Made at the end of the call it followed: heard before the call returned.
    ASSERT_EQ(CallbackHost::heard(), std::vector<TW_UINT16>{MSG_XFERREADY});
    TW_SETUPMEMXFER sizes{};
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes), TWRC_SUCCESS);
    std::vector<unsigned char> buffer(sizes.Preferred);
    std::string pixels;
    TW_UINT16 rc;
    do {
        TW_IMAGEMEMXFER block{};
        block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        block.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        block.Memory.TheMem = buffer.data();
        rc = host.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block);
        pixels.append(buffer.begin(), buffer.begin() + (rc == TWRC_FAILURE ? 0 : block.BytesWritten));
    } while (rc == TWRC_SUCCESS);
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_TRUE(pixels == RecordedPixels());
    EXPECT_EQ(CallbackHost::heard(), std::vector<TW_UINT16>{MSG_XFERREADY});
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(host.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(CallbackHost::heard(), (std::vector<TW_UINT16>{MSG_XFERREADY, MSG_CLOSEDSREQ}));
    EXPECT_EQ(host.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    host.Close();
    EXPECT_EQ(CallbackHost::heard(), (std::vector<TW_UINT16>{MSG_XFERREADY, MSG_CLOSEDSREQ}));
    // Nothing diverged, and nothing was posted for the host to pump.
    const std::string fixture = "replaying " KORVANE_REPLAY_TWAIN2_HOST_SESSION "\n";
    EXPECT_EQ(Slurp(report_), fixture + fixture + "replaying " + file + "\n");
    EXPECT_EQ(testhost::PumpPending(), 0);
    std::remove(file.c_str());
}
#endif

}  // namespace
