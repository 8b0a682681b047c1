// How a SANE backend's free-text choices read in TWAIN terms: a scan mode
// is black and white, gray or colour; a scan source is the flatbed, the
// document feeder or the feeder scanning both sides. Backends name them
// differently ("Lineart", "Binary", "True Gray", "24bit Color"; "ADF",
// "Automatic Document Feeder", "ADF Duplex"), so the words decide, in any
// letter case.
#ifndef KORVANE_SANE_BRIDGE_OPTION_NAMES_H
#define KORVANE_SANE_BRIDGE_OPTION_NAMES_H

#include <string>
#include <vector>

#include "KorvaneTwain.h"

namespace sanebridge {

// TWPT_BW, TWPT_GRAY or TWPT_RGB; false for a mode of none of them
// (halftone, for one).
bool PixelTypeOfMode(const std::string& mode, TW_UINT16& pixelType);

enum class SourceKind { Flatbed, Feeder, Duplex };
SourceKind KindOfSource(const std::string& source);

// The first entry of that kind, or of that pixel type; false when none is.
bool FirstSourceOf(const std::vector<std::string>& sources, SourceKind kind, std::string& found);
bool FirstModeOf(const std::vector<std::string>& modes, TW_UINT16 pixelType, std::string& found);

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_OPTION_NAMES_H
