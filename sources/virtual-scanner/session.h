// One application's connection to the virtual scanner, from MSG_OPENDS to
// MSG_CLOSEDS: the TWAIN source state machine (states 4 to 7) and what the
// application negotiated. Every call made in a state that does not allow it
// is refused with TWRC_FAILURE and TWCC_SEQERROR, as a real source does.
#ifndef KORVANE_VIRTUAL_SCANNER_SESSION_H
#define KORVANE_VIRTUAL_SCANNER_SESSION_H

#include "KorvaneTwain.h"
#include "dskit_names.h"
#include "feeder.h"
#include "memory_transfer.h"
#include "scan_settings.h"
#include "behaviour_settings.h"
#include "source_dialog.h"
#include "source_session.h"

namespace vscan {

class Session : public SourceSession<Session>, private SourceDialog::Listener {
public:
    explicit Session(const Behaviour& behaviour);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The triplet handlers; the source's route table calls them only in
    // states that allow them.
    Reply Capability(TW_UINT16 msg, TW_CAPABILITY& cap);
    Reply ProcessEvent(TW_EVENT& event, const MSG& message);
    Reply PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS& pending);
    Reply SetupMemXfer(TW_SETUPMEMXFER& sizes);
    Reply UserInterface(TW_UINT16 msg, TW_USERINTERFACE& ui);
    Reply ImageInfo(TW_IMAGEINFO& info);
    Reply ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT& layout);
    Reply Palette8(TW_PALETTE8& palette);
    Reply ImageMemXfer(TW_IMAGEMEMXFER& block);

private:
    // Makes the first pending transfer of a new batch ready (state 6).
    bool StartBatch();
    // Fills the feeder (or readies the flatbed) for an enable or a Scan.
    void LoadPaper();
    // The feeder is chosen and no sheet is loaded.
    bool FeederEmpty() const;
    // A pending count as DAT_PENDINGXFERS reports it: unknown (0xFFFF) where
    // the settings say so and more than `atHand` remain.
    TW_UINT16 CountToReport(std::uint32_t count, std::uint32_t atHand) const;
    // Where the platform has a dialog, the user starts each scan there.
    void OnScan(TW_UINT16 pixelType, std::uint32_t dpi) override;
    void OnCancel() override;

    Behaviour behaviour_;
    ScanSettings scan_;
    Feeder feeder_;
    ImageTransfer transfer_;
    EventChannel events_{"Korvane Virtual Scanner Event"};
    SourceDialog dialog_{*this};
};

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_SESSION_H
