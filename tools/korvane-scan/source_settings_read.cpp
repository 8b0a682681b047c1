/*
 * Asks the source for its name, image unit, one offer per listed setting and its image layout, and
 * gathers the answers in one SourceSettings. The unit is read before the offers because it decides
 * how their lengths are scaled and labelled. Where the unit has no millimetre factor, lengths keep
 * the source's own count and the area stays unknown.
 */
#include "source_settings_read.h"

#include <cstring>

#include "accepted_values.h"

namespace scan {

namespace {

struct LengthUnit {
    TW_UINT16 unit;
    double toMillimetres;  // 0: shown as the source counts them
    const char* name;
};

// Inches must stay first: UnitOf falls back to the first entry.
constexpr LengthUnit kLengthUnits[] = {
    {TWUN_INCHES, 25.4, "mm"},       {TWUN_CENTIMETERS, 10, "mm"}, {TWUN_PICAS, 0, "picas"},
    {TWUN_POINTS, 0, "points"},      {TWUN_TWIPS, 0, "twips"},     {TWUN_PIXELS, 0, "pixels"},
};

// Inches when the source does not say: TWAIN's default.
LengthUnit UnitOf(TW_UINT16 unit) {
    for (const LengthUnit& known : kLengthUnits) {
        if (known.unit == unit) {
            return known;
        }
    }
    return kLengthUnits[0];
}

double Length(TW_FIX32 value) { return FIX32ToFloat(value); }

}  // namespace

SourceSettings ReadSourceSettings(ScanManager& twain) {
    SourceSettings read;
    read.source = twain.SourceName();
    const LengthUnit unit = UnitOf(twain.GetImageUnit());
    // A factor of 0 becomes 1, so the multiplication still holds; 8.5 inches give 8.5 * 25.4 =
    // 215.9 mm.
    const double scale = unit.toMillimetres == 0 ? 1 : unit.toMillimetres;
    read.settings = ListedSettings();
    for (SourceSetting& setting : read.settings) {
        setting.offer = ReadOffer(twain, setting.cap);
        if (std::strcmp(setting.unit, "mm") == 0) {
            setting.unit = unit.name;
            setting.offer = setting.offer.Scaled(scale);
        }
    }
    TW_IMAGELAYOUT layout{};
    if (twain.GetImageLayout(layout) != FALSE && unit.toMillimetres != 0) {
        const TW_FRAME& f = layout.Frame;
        read.areaKnown = true;
        read.area = ScanFrame{Length(f.Left) * scale, Length(f.Top) * scale, (Length(f.Right) - Length(f.Left)) * scale,
                              (Length(f.Bottom) - Length(f.Top)) * scale};
    }
    return read;
}

}  // namespace scan
