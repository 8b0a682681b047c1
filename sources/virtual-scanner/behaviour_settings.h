// The virtual scanner's behaviour switches, so that a host can rehearse its
// error handling, beside the settings a host negotiates (ScanSettings):
// read by the source each time it is opened, from the file named by
// KORVANE_VS_SETTINGS and then from the environment, which wins. Every key,
// what it does and its default: the Settings table of this folder's
// README.md (the bounds are ApplySetting's).
#ifndef KORVANE_VIRTUAL_SCANNER_BEHAVIOUR_SETTINGS_H
#define KORVANE_VIRTUAL_SCANNER_BEHAVIOUR_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "document_page.h"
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
    // What each image of an enable shows, from the first; images past the
    // list show the chart's side.
    std::vector<chart::Paper> papers;
    bool vanilla = false;
    // With ICAP_COMPRESSION TWCP_JPEG: a stream per strip rather than one
    // for the page; the strips after the first without tables; the image
    // (counted as for cancel_page) whose stream is cut short (0: none).
    bool jpegStrips = false;
    bool jpegAbbreviated = false;
    std::uint32_t jpegTruncatePage = 0;

    bool Refuses(TW_UINT16 cap) const;
    chart::Paper PaperOf(std::uint32_t imageNumber) const;
};

// Applies one `key`/`value` pair; false when the key is unknown or the
// value is refused.
bool ApplySetting(Behaviour& settings, const std::string& key, const std::string& value);

// Applies every `key = value` line of a settings file's text.
void ApplySettingsText(Behaviour& settings, const std::string& text);

// The file named by KORVANE_VS_SETTINGS, then the environment.
Behaviour LoadBehaviour();

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_BEHAVIOUR_SETTINGS_H
