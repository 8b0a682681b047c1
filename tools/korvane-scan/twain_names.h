// Names of TWAIN codes, for messages that a user can look up.
#ifndef KORVANE_SCAN_TWAIN_NAMES_H
#define KORVANE_SCAN_TWAIN_NAMES_H

#include <cstdint>
#include <string>

namespace scan {

// "TWRC_FAILURE"; null for a code TWAIN does not define.
const char* ReturnCodeName(std::uint16_t code);
// "TWCC_BADVALUE"; null for a code TWAIN does not define.
const char* ConditionCodeName(std::uint16_t code);
// What the condition code means, in words ("the value is out of range").
const char* ConditionCodeMeaning(std::uint16_t code);
// What follows a failed call's return code in a message: ", TWCC_BADVALUE",
// ", condition code 900" for an unknown one, ", no condition code" when the
// source says TWCC_SUCCESS after a failure, and nothing for 0xFFFF (the
// condition code could not be asked).
std::string ConditionSuffix(std::uint16_t code);

// The manager's status word holds a return code, or a condition code that
// the library wrote itself: 11 after any out-of-order call, 2 after an
// allocation failed, 6 after a capability answer could not be read.
enum class StatusContext {
    kCall,        // a request passed to the source or manager
    kAllocation,  // starting an image (the library allocates the buffer)
    kCapabilityRead,
};
// "TWRC_CHECKSTATUS", "TWCC_LOWMEMORY", or "status 42" for unknown values.
std::string StatusWordName(std::uint16_t status, StatusContext context);

// "TWPT_RGB"; "pixel type N" when unknown.
std::string PixelTypeName(std::int32_t pixelType);

// "DG_CONTROL / DAT_CAPABILITY / MSG_SET", with numbers for unknown parts.
std::string TripletName(std::uint32_t dg, std::uint16_t dat, std::uint16_t msg);
// "DG_CONTROL / DAT_CAPABILITY / MSG_SET ICAP_PIXELTYPE".
std::string CapabilityTriplet(std::uint16_t msg, std::uint16_t cap);
// "ICAP_XRESOLUTION"; "capability 0xNNNN" when unknown.
std::string CapabilityName(std::uint16_t cap);

}  // namespace scan

#endif  // KORVANE_SCAN_TWAIN_NAMES_H
