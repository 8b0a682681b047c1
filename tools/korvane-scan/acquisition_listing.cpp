// --list-options: the source opened as for a scan, asked what it accepts,
// and closed again; nothing is set and nothing scanned.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "acquisition.h"
#include "source_settings_read.h"

namespace scan {

ExitCode Acquisition::ListOptions() {
    const ExitCode opened = OpenSource();
    if (opened != kExitSaved) {
        return opened;
    }
    const SourceSettings settings = ReadSourceSettings(twain_);
    for (const SourceSetting& setting : settings.settings) {
        console_.Trace("what the source offers for " + CapabilityName(setting.cap) + ": " +
                       (setting.offer.known() ? DescribeOffer(setting.offer, [](double v) { return std::to_string(v); })
                                              : std::string("it does not say")) +
                       "  [" + TripletName(DG_CONTROL, DAT_CAPABILITY, MSG_GET) + "]");
    }
    const std::string text = options_.json ? SettingsJson(settings) : SettingsTable(settings);
    // Buffered: a full disk or a closed pipe shows only at the flush.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        StreamBroke();
        return Fail(kExitOutputError, std::string("cannot write what the source accepts to standard output: ") +
                                          std::strerror(error));
    }
    return kExitSaved;
}

}  // namespace scan
