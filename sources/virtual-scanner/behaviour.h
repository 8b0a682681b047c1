// The virtual scanner's behaviour switches, so that a host can rehearse its
// error handling: read by the source each time it is opened, from the file
// named by KORVANE_VS_SETTINGS (lines of `key = value`, `#` comments) and
// then from environment variables, which win. A key may be written as in
// the file (`pages`) or as its variable (`KORVANE_VS_PAGES`), in any case.
// Values that do not parse or lie outside their bounds are ignored.
//
//   pages               sheets in the feeder at each enable (default 1)
//   jam_sheet           the sheet that jams: its transfer fails with
//                       TWCC_PAPERJAM and the batch ends (0: none)
//   cancel_sheet        the sheet the user cancels: its transfer answers
//                       TWRC_CANCEL and the batch ends (0: none)
//   count_unknown       1: DAT_PENDINGXFERS counts 0xFFFF while more remain,
//                       as a feeder that cannot count its sheets does
//   cancel_after_strips N strips of an image arrive, then the next
//                       DAT_IMAGEMEMXFER answers TWRC_CANCEL (0: never)
//   cancel_page         the image that cancels, counted from 1 at each enable
//                       with both sides in duplex (0: every image)
//   refuse_cap          capabilities whose MSG_SET and MSG_RESET fail, by
//                       number (0x0103) or name (ICAP_XFERMECH), comma-separated
//   fail_setupmemxfer   1: DAT_SETUPMEMXFER fails with TWCC_BUMMER
//   slow_strip_ms       a pause before each strip
//   ready_delay_ms      a pause before each page is announced
//   strip_rows          at most this many rows per strip (0: as the buffer holds)
//   preferred_buffer    the Preferred size DAT_SETUPMEMXFER reports, verbatim
//   row_align           BytesPerRow is padded to a multiple of this (1..256)
//   vary_strips         1: strips of 1, 2, 3 ... rows up to the limit, repeating
//   ui_cancel           1: enabled with its user interface, the source asks to
//                       be closed (MSG_CLOSEDSREQ) as if Cancel were pressed
//   ui_scan             1: enabled with its user interface, the source scans
//                       at once as if Scan were pressed (what it always does
//                       where it has no dialog)
//   bed                 a4 (the default), letter or a3: the flatbed's size,
//                       hence the physical size, the full-bed frame and
//                       where a frame that is set is clipped
#ifndef KORVANE_VIRTUAL_SCANNER_BEHAVIOUR_H
#define KORVANE_VIRTUAL_SCANNER_BEHAVIOUR_H

#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "scan_settings.h"

namespace vscan {

struct Behaviour {
    std::uint32_t pages = 1;
    std::uint32_t jamSheet = 0;
    std::uint32_t cancelSheet = 0;
    bool countUnknown = false;
    std::uint32_t cancelAfterStrips = 0;
    std::uint32_t cancelPage = 0;
    std::vector<TW_UINT16> refusedCaps;
    bool failSetupMemXfer = false;
    std::uint32_t slowStripMs = 0;
    std::uint32_t readyDelayMs = 0;
    std::uint32_t stripRows = 0;
    std::uint32_t preferredBuffer = 0;  // 0: the source's own choice
    std::uint32_t rowAlign = 1;
    bool varyStrips = false;
    bool uiCancel = false;
    bool uiScan = false;
    Bed bed = kA4Bed;

    bool Refuses(TW_UINT16 cap) const;
};

// Applies one `key`/`value` pair; false when the key is unknown or the
// value is refused.
bool ApplySetting(Behaviour& settings, const std::string& key, const std::string& value);

// Applies every `key = value` line of a settings file's text.
void ApplySettingsText(Behaviour& settings, const std::string& text);

// The file named by KORVANE_VS_SETTINGS, then the environment.
Behaviour LoadBehaviour();

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_BEHAVIOUR_H
