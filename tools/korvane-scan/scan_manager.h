// The tool's own manager: the library's memory transfer, plus the few
// requests a host may add through the protected entry point: listing the
// installed sources, asking for the default one, and asking for the
// condition code after a failure (the library itself never does).
#ifndef KORVANE_SCAN_SCAN_MANAGER_H
#define KORVANE_SCAN_SCAN_MANAGER_H

#include <cstddef>
#include <string>
#include <vector>

#include "Korvane.h"
#include "host_window.h"

namespace scan {

// When DAT_STATUS itself fails there is no condition code to report.
constexpr TW_UINT16 kNoConditionCode = 0xFFFF;

class ScanManager : public CMemBufDSManager {
public:
    // Throws CDSManagerConstructionError, as the library's manager does.
    explicit ScanManager(HWND hostWindow);

    // Every source the Data Source Manager knows, in its order, through
    // MSG_GETFIRST and MSG_GETNEXT. Returns the code that ended the list:
    // TWRC_ENDOFLIST when it was read to its end.
    TW_UINT16 ListSources(std::vector<TW_IDENTITY>* sources);

    // The Data Source Manager's default source (MSG_GETDEFAULT).
    TW_UINT16 DefaultSource(TW_IDENTITY* source);

    // The condition code of the request that just failed: asked of the open
    // source, or of the Data Source Manager when no source is open. Must
    // come right after the failure, before any other request.
    TW_UINT16 QueryConditionCode();

    // The open source's product name; empty when none is open.
    std::string SourceName() const;

    // True while the source is enabled (between MSG_ENABLEDS and its end).
    bool sourceEnabled() const { return dsEnabled != FALSE; }

    // True once the source asked to be closed (the user closed its dialog).
    bool closeRequested() const { return closeRequested_; }

private:
    static TW_UINT16 OnSourceEvent(CDSManager* manager, TW_UINT16 message);

    bool closeRequested_ = false;
};

// What failed when a ScanManager could not be constructed on `window`
// (after LoadTwainLib succeeded), for a message.
std::string ConnectionFailure(const HostWindow& window);

// The text of a fixed-size string field of a record, which a source may
// have filled without its terminator.
std::string FieldText(const char* field, std::size_t size);
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}
inline std::string ProductName(const TW_IDENTITY& identity) { return FieldText(identity.ProductName); }

}  // namespace scan

#endif  // KORVANE_SCAN_SCAN_MANAGER_H
