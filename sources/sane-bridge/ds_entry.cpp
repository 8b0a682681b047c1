// DS_Entry: DAT_IDENTITY lists SANE's devices, one source each, and opens
// and closes sessions; every other call goes to the calling application's
// session.
//
// Listing: our manager lists the devices as it lists sources, MSG_GETFIRST
// (which asks SANE afresh) and then MSG_GETNEXT until TWRC_ENDOFLIST, so
// every listing is whole however many devices there are and wherever the
// last one stopped. MSG_GET is answered as any source answers it: with the
// first device, or, for an application with a session open, its own.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cstdlib>
#include <cstring>

#include "KorvaneTwain.h"
#include "sane_runtime.h"
#include "sane_status.h"
#include "session.h"
#include "session_table.h"
#include "win32_module.h"

namespace sanebridge {
namespace {

// Sessions end before SANE does: the members go in reverse order.
struct Bridge {
    bool exitRegistered = false;
    SaneRuntime sane;
    std::vector<ListedDevice> listed;
    std::size_t cursor = 0;  // the next device MSG_GETNEXT answers
    std::map<TW_UINT32, ListedDevice> deviceOf;
    dskit::SessionTable<Session> sessions;  // its mutex guards all of the bridge
};

Bridge& TheBridge() {
    static Bridge bridge;
    return bridge;
}

// SANE's backends are loaded once SANE has been asked for its devices; many
// are C++ with objects of their own that the process destroys at exit, and
// their sane_exit needs them. An exit handler registered after they loaded
// runs before those are gone: it closes what is still open and ends SANE.
void EndSane() {
    Bridge& b = TheBridge();
    std::lock_guard<std::mutex> lock(b.sessions.mutex);
    b.sessions.byApp.clear();
    b.sane.Exit();
}

std::vector<ListedDevice> AskSane(Bridge& b) {
    std::vector<ListedDevice> devices = b.sane.Devices();
    if (!b.exitRegistered) {
        b.exitRegistered = std::atexit(EndSane) == 0;
    }
    return devices;
}

template <std::size_t N>
void CopyString(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::strncpy(field, text.c_str(), N - 1);
}

void FillIdentity(Bridge& b, const ListedDevice& device, TW_IDENTITY& identity) {
    const TW_UINT32 id = identity.Id;
    identity = TW_IDENTITY{};
    identity.Id = id;
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    CopyString(identity.Version.Info, "Korvane bridge to " + b.sane.VersionText());
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyString(identity.Manufacturer, device.description.vendor);
    CopyString(identity.ProductFamily, device.description.model);
    CopyString(identity.ProductName, device.productName);
}

TW_UINT16 Refuse(Bridge& b, Session* session, TW_UINT16 cc) { return b.sessions.Refuse(session, cc); }

TW_UINT16 ListNext(Bridge& b, TW_UINT16 msg, TW_IDENTITY& identity) {
    if (msg != MSG_GETNEXT) {
        b.listed = AskSane(b);
        b.cursor = 0;
    }
    b.sessions.condition = TWCC_SUCCESS;
    if (b.cursor >= b.listed.size()) {
        return msg == MSG_GET ? Refuse(b, nullptr, TWCC_NODS) : TWRC_ENDOFLIST;
    }
    FillIdentity(b, b.listed[b.cursor++], identity);
    return TWRC_SUCCESS;
}

TW_UINT16 Open(Bridge& b, const TW_IDENTITY& origin, TW_IDENTITY& identity) {
    const std::string wanted(identity.ProductName, strnlen(identity.ProductName, sizeof identity.ProductName));
    if (b.listed.empty()) {
        b.listed = AskSane(b);
    }
    const ListedDevice* device = nullptr;
    for (const ListedDevice& listed : b.listed) {
        if (listed.productName == wanted || (wanted.empty() && device == nullptr)) {
            device = &listed;
        }
    }
    if (device == nullptr) {
        return Refuse(b, nullptr, TWCC_NODS);
    }
    std::unique_ptr<SaneDevice> opened;
    const SANE_Status status = SaneDevice::Open(device->description.name, opened);
    if (status != SANE_STATUS_GOOD) {
        return Refuse(b, nullptr, ReplyFor(status).cc);
    }
    b.sessions.byApp[origin.Id] = std::make_unique<Session>(std::move(opened));
    b.deviceOf[origin.Id] = *device;
    FillIdentity(b, *device, identity);
    b.sessions.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 Identity(Bridge& b, pTW_IDENTITY origin, TW_UINT16 msg, TW_MEMREF data) {
    std::lock_guard<std::mutex> lock(b.sessions.mutex);
    Session* session = b.sessions.Find(origin);
    auto* identity = static_cast<TW_IDENTITY*>(data);
    if (identity == nullptr) {
        return Refuse(b, session, TWCC_BADVALUE);
    }
    switch (msg) {
        case MSG_GET:
            if (session != nullptr) {
                FillIdentity(b, b.deviceOf[origin->Id], *identity);
                return TWRC_SUCCESS;
            }
            return ListNext(b, msg, *identity);
        case MSG_GETFIRST:
        case MSG_GETNEXT:
            return ListNext(b, msg, *identity);
        case MSG_OPENDS:
            if (origin == nullptr) {
                return Refuse(b, nullptr, TWCC_BADVALUE);
            }
            if (session != nullptr) {
                return Refuse(b, session, TWCC_SEQERROR);
            }
            return Open(b, *origin, *identity);
        case MSG_CLOSEDS:
            if (session == nullptr || !session->MayClose()) {
                return Refuse(b, session, TWCC_SEQERROR);
            }
            b.sessions.byApp.erase(origin->Id);  // sane_close
            b.deviceOf.erase(origin->Id);
            b.sessions.condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        default:
            return Refuse(b, session, TWCC_BADPROTOCOL);
    }
}

}  // namespace
}  // namespace sanebridge

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 dg,
                                                                    TW_UINT16 dat, TW_UINT16 msg,
                                                                    TW_MEMREF pData) {
    using namespace sanebridge;
    Bridge& b = TheBridge();
    if (dg == DG_CONTROL && dat == DAT_IDENTITY) {
        return Identity(b, pOrigin, msg, pData);
    }
    return b.sessions.Forward(pOrigin, dg, dat, msg, pData);
}

WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DS_Entry))});
