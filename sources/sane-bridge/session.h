// One application's connection to one SANE device, from MSG_OPENDS (which
// opened the device) to MSG_CLOSEDS (which closes it): the TWAIN source
// states 4 to 7 over SANE's scan cycle. MSG_ENABLEDS starts the first page
// (sane_start), so a device that cannot scan says so there; each
// MSG_ENDXFER of a feeder batch starts the next, and an empty feeder
// (SANE_STATUS_NO_DOCS) ends the batch. A flatbed gives one page per enable.
#ifndef KORVANE_SANE_BRIDGE_SESSION_H
#define KORVANE_SANE_BRIDGE_SESSION_H

#include <memory>

#include "KorvaneTwain.h"
#include "device_settings.h"
#include "event_channel.h"
#include "page_scan.h"
#include "reply.h"
#include "sane_device.h"
#include "source_session.h"

namespace sanebridge {

using dskit::kEnabled;
using dskit::kOpen;
using dskit::kTransferReady;
using dskit::kTransferring;

class Session : public dskit::SourceSession<Session> {
public:
    explicit Session(std::unique_ptr<SaneDevice> device);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The triplet handlers; the source's route table calls them only in
    // states that allow them.
    dskit::Reply Capability(TW_UINT16 msg, TW_CAPABILITY& cap);
    dskit::Reply ProcessEvent(TW_EVENT& event, const MSG& message);
    dskit::Reply PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS& pending);
    dskit::Reply SetupMemXfer(TW_SETUPMEMXFER& sizes);
    dskit::Reply UserInterface(TW_UINT16 msg, TW_USERINTERFACE& ui);
    dskit::Reply ImageInfo(TW_IMAGEINFO& info);
    dskit::Reply ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT& layout);
    dskit::Reply ImageMemXfer(TW_IMAGEMEMXFER& block);

private:
    // Starts the next page; SANE's status.
    SANE_Status StartPage();
    // Ends the scan cycle: the batch is over.
    void EndBatch();
    TW_UINT16 PendingCount() const;
    void FillLayout(const Area& area, TW_IMAGELAYOUT& layout) const;

    std::unique_ptr<SaneDevice> device_;
    DeviceSettings settings_;
    dskit::EventChannel events_{"Korvane SANE Bridge Event"};
    std::unique_ptr<PageScan> page_;
    bool scanning_ = false;  // sane_start came since the last sane_cancel
    bool feederBatch_ = false;  // this enable scans from the feeder
    TW_INT32 pagesEnded_ = 0;
};

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_SESSION_H
