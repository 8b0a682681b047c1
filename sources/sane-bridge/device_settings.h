// The TWAIN settings of one open SANE device, read from and written to its
// options: pixel type and bit depth (`mode`, `depth`), resolution
// (`resolution`, and `y-resolution` where the device has one), the scan
// area (`tl-x`, `tl-y`, `br-x`, `br-y`, in millimetres or pixels), the
// feeder and duplex (`source`), and brightness and contrast. What SANE has
// no option for (units, pixel flavor, transfer count) is kept here. The
// device's values at open are the defaults that MSG_RESET restores.
#ifndef KORVANE_SANE_BRIDGE_DEVICE_SETTINGS_H
#define KORVANE_SANE_BRIDGE_DEVICE_SETTINGS_H

#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "reply.h"
#include "sane_device.h"

namespace sanebridge {

// The scan area in millimetres from the top left of the bed.
struct Area {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// Brightness and contrast in TWAIN's terms run from -1000 to 1000, spread
// over the device's own range.
constexpr double kLevelLimit = 1000;

class DeviceSettings {
public:
    explicit DeviceSettings(SaneDevice& device);

    // Reads every option the settings stand on, so that the answers stay
    // what they were while the device is busy scanning.
    void Remember() const;

    // Kept for TWAIN alone.
    TW_INT16 xferCount = -1;
    bool indicators = true;
    TW_UINT16 units = TWUN_INCHES;
    TW_UINT16 pixelFlavor = TWPF_CHOCOLATE;
    // SANE said the feeder is empty (SANE_STATUS_NO_DOCS) when a page was
    // to start, and no enable has tried again since.
    bool feederFoundEmpty = false;

    std::vector<TW_UINT32> PixelTypes() const;
    TW_UINT16 PixelType() const;
    // For the current pixel type: 1; 8 or 16; 24 or 48.
    std::vector<TW_UINT32> BitDepths() const;
    TW_UINT16 BitDepth() const;
    bool SetPixelType(TW_UINT16 pixelType);
    bool SetBitDepth(TW_UINT16 bitDepth);
    void ResetPixelType();

    // Dots per inch, across or down.
    bool HasResolution() const;
    double Resolution(bool vertical) const;
    double DefaultResolution(bool vertical) const;
    bool ResolutionChoices(bool vertical, NumberConstraint& choices) const;
    SANE_Status SetResolution(bool vertical, double dpi, bool& inexact);

    bool HasArea() const;
    Area CurrentArea() const;
    Area DefaultArea() const { return defaultArea_; }
    // The whole bed: the largest area the device allows.
    Area Bed() const;
    // Clipped to the bed: CHECKSTATUS when clipped or when the device
    // rounded, BADVALUE when nothing of it lies on the bed.
    dskit::Reply SetArea(const Area& wanted);

    bool HasFeeder() const;
    bool FeederEnabled() const;
    // CAP_FEEDERLOADED while the feeder is enabled: what the device's
    // `page-loaded` sensor says, where it has one; else false once SANE
    // found the feeder empty, and true until then, since SANE tells of an
    // empty feeder only when a scan starts.
    bool FeederLoaded() const;
    bool SetFeederEnabled(bool enabled);
    bool HasDuplex() const;
    bool DuplexEnabled() const;
    bool SetDuplexEnabled(bool enabled);
    void ResetSource();

    // `name` is SANE_NAME_BRIGHTNESS or SANE_NAME_CONTRAST; a range it must have.
    bool HasLevel(const char* name) const;
    double Level(const char* name) const;
    double DefaultLevel(const char* name) const;
    SANE_Status SetLevel(const char* name, double level, bool& inexact);

private:
    std::string Mode() const;
    double Depth() const;
    double ToMillimetres(const char* option, double value) const;
    double FromMillimetres(const char* option, double mm) const;
    bool ReadLength(const char* option, double& mm) const;
    const char* ResolutionOption(bool vertical) const;

    SaneDevice& device_;
    std::string defaultMode_;
    double defaultDepth_ = 0;
    double defaultResolution_[2] = {0, 0};
    Area defaultArea_;
    std::string defaultSource_;
    double defaultBrightness_ = 0;
    double defaultContrast_ = 0;
};

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_DEVICE_SETTINGS_H
