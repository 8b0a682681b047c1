/*
 * Turns numeric TWAIN codes into text for messages. Constant tables pair codes with names, and the
 * public functions search them from first row to last. A code without a row yields null from the
 * plain name lookups, and a text holding the number or a general phrase from the others, so that
 * an unknown value still shows up in a message. Nothing here changes at run time, and the pointers
 * handed out are to string literals, which callers neither free nor outlive.
 */
#include "twain_names.h"

#include <cstdio>

#include "KorvaneTwain.h"

namespace scan {

namespace {

// The code is 32 bits wide so that one row type serves the data groups as well as the 16-bit
// codes.
struct CodeName {
    std::uint32_t code;
    const char* name;
};

// These numbers overlap with the condition codes below: 2 is TWRC_CHECKSTATUS here and
// TWCC_LOWMEMORY there. StatusWordName has to tell them apart.
constexpr CodeName kReturnCodes[] = {
    {TWRC_SUCCESS, "TWRC_SUCCESS"},       {TWRC_FAILURE, "TWRC_FAILURE"},
    {TWRC_CHECKSTATUS, "TWRC_CHECKSTATUS"}, {TWRC_CANCEL, "TWRC_CANCEL"},
    {TWRC_DSEVENT, "TWRC_DSEVENT"},       {TWRC_NOTDSEVENT, "TWRC_NOTDSEVENT"},
    {TWRC_XFERDONE, "TWRC_XFERDONE"},     {TWRC_ENDOFLIST, "TWRC_ENDOFLIST"},
};

struct ConditionName {
    std::uint16_t code;
    const char* name;
    const char* meaning;
};

// ConditionSuffix handles TWCC_SUCCESS before it looks here, so that row serves only direct calls
// for a name or meaning.
constexpr ConditionName kConditionCodes[] = {
    {TWCC_SUCCESS, "TWCC_SUCCESS", "no error was recorded"},
    {TWCC_BUMMER, "TWCC_BUMMER", "the failure has no specific reason"},
    {TWCC_LOWMEMORY, "TWCC_LOWMEMORY", "there is not enough memory"},
    {TWCC_NODS, "TWCC_NODS", "no source was found"},
    {TWCC_MAXCONNECTIONS, "TWCC_MAXCONNECTIONS", "the source is in use by another application"},
    {TWCC_OPERATIONERROR, "TWCC_OPERATIONERROR", "the source or device reported an error"},
    {TWCC_BADCAP, "TWCC_BADCAP", "the source does not support this setting"},
    {TWCC_BADPROTOCOL, "TWCC_BADPROTOCOL", "the request is not supported"},
    {TWCC_BADVALUE, "TWCC_BADVALUE", "the value is out of range"},
    {TWCC_SEQERROR, "TWCC_SEQERROR", "the request came out of order"},
    {TWCC_BADDEST, "TWCC_BADDEST", "the source is unknown to the manager"},
    // Later than TWAIN 1.6, but what feeder scanners answer.
    {20, "TWCC_PAPERJAM", "the paper jammed in the feeder"},
    {21, "TWCC_PAPERDOUBLEFEED", "the feeder took more than one sheet at once"},
    {24, "TWCC_INTERLOCK", "a cover or door of the device is open"},
    {29, "TWCC_NOMEDIA", "there is no sheet in the feeder"},
};

constexpr CodeName kPixelTypes[] = {
    {TWPT_BW, "TWPT_BW"},         {TWPT_GRAY, "TWPT_GRAY"}, {TWPT_RGB, "TWPT_RGB"},
    {TWPT_PALETTE, "TWPT_PALETTE"}, {TWPT_CMY, "TWPT_CMY"}, {TWPT_CMYK, "TWPT_CMYK"},
};

// Groups, data types and messages keep separate tables because their numbers repeat: 1 is
// DG_CONTROL, DAT_CAPABILITY and MSG_GET.
constexpr CodeName kGroups[] = {{DG_CONTROL, "DG_CONTROL"}, {DG_IMAGE, "DG_IMAGE"}};

constexpr CodeName kDataTypes[] = {
    {DAT_CAPABILITY, "DAT_CAPABILITY"},     {DAT_EVENT, "DAT_EVENT"},
    {DAT_IDENTITY, "DAT_IDENTITY"},         {DAT_PARENT, "DAT_PARENT"},
    {DAT_PENDINGXFERS, "DAT_PENDINGXFERS"}, {DAT_SETUPMEMXFER, "DAT_SETUPMEMXFER"},
    {DAT_STATUS, "DAT_STATUS"},             {DAT_USERINTERFACE, "DAT_USERINTERFACE"},
    {DAT_IMAGEINFO, "DAT_IMAGEINFO"},       {DAT_IMAGELAYOUT, "DAT_IMAGELAYOUT"},
    {DAT_IMAGEMEMXFER, "DAT_IMAGEMEMXFER"}, {DAT_PALETTE8, "DAT_PALETTE8"},
    {DAT_NULL, "DAT_NULL"},
    // Later than TWAIN 1.6: what TWAIN 2 hosts send, seen in recorded sessions.
    {0x0010, "DAT_CALLBACK"},               {0x0011, "DAT_CALLBACK2"},
    {0x0403, "DAT_ENTRYPOINT"},
};

// A message missing here still appears in a triplet, as its hexadecimal number.
constexpr CodeName kMessages[] = {
    {MSG_GET, "MSG_GET"},           {MSG_GETCURRENT, "MSG_GETCURRENT"},
    {MSG_GETDEFAULT, "MSG_GETDEFAULT"}, {MSG_GETFIRST, "MSG_GETFIRST"},
    {MSG_GETNEXT, "MSG_GETNEXT"},   {MSG_SET, "MSG_SET"},
    {MSG_RESET, "MSG_RESET"},       {MSG_OPENDSM, "MSG_OPENDSM"},
    {MSG_CLOSEDSM, "MSG_CLOSEDSM"}, {MSG_OPENDS, "MSG_OPENDS"},
    {MSG_CLOSEDS, "MSG_CLOSEDS"},   {MSG_USERSELECT, "MSG_USERSELECT"},
    {MSG_DISABLEDS, "MSG_DISABLEDS"}, {MSG_ENABLEDS, "MSG_ENABLEDS"},
    {MSG_PROCESSEVENT, "MSG_PROCESSEVENT"}, {MSG_ENDXFER, "MSG_ENDXFER"},
    {MSG_XFERREADY, "MSG_XFERREADY"}, {MSG_CLOSEDSREQ, "MSG_CLOSEDSREQ"},
    {MSG_CLOSEDSOK, "MSG_CLOSEDSOK"},
    {0x0902, "MSG_REGISTER_CALLBACK"},
};

constexpr CodeName kCapabilities[] = {
    {ICAP_PIXELTYPE, "ICAP_PIXELTYPE"},     {ICAP_UNITS, "ICAP_UNITS"},
    {ICAP_XFERMECH, "ICAP_XFERMECH"},       {CAP_UICONTROLLABLE, "CAP_UICONTROLLABLE"},
    {ICAP_XRESOLUTION, "ICAP_XRESOLUTION"}, {ICAP_YRESOLUTION, "ICAP_YRESOLUTION"},
    {ICAP_PIXELFLAVOR, "ICAP_PIXELFLAVOR"}, {ICAP_BITDEPTH, "ICAP_BITDEPTH"},
    {ICAP_COMPRESSION, "ICAP_COMPRESSION"}, {ICAP_BRIGHTNESS, "ICAP_BRIGHTNESS"},
    {ICAP_CONTRAST, "ICAP_CONTRAST"},       {ICAP_PHYSICALWIDTH, "ICAP_PHYSICALWIDTH"},
    {ICAP_PHYSICALHEIGHT, "ICAP_PHYSICALHEIGHT"}, {CAP_FEEDERENABLED, "CAP_FEEDERENABLED"},
    {CAP_FEEDERLOADED, "CAP_FEEDERLOADED"}, {CAP_DUPLEX, "CAP_DUPLEX"},
    {CAP_DUPLEXENABLED, "CAP_DUPLEXENABLED"}, {CAP_INDICATORS, "CAP_INDICATORS"},
    {CAP_XFERCOUNT, "CAP_XFERCOUNT"},
};

// The array size is deduced from the table, so a new row needs no count or end marker. If a code
// stood in two rows, the first would win.
template <std::size_t N>
const char* Find(const CodeName (&table)[N], std::uint32_t code) {
    for (const CodeName& entry : table) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return nullptr;
}

// Returns the whole row, so that name and meaning come from the same entry.
const ConditionName* FindCondition(std::uint16_t code) {
    for (const ConditionName& entry : kConditionCodes) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

// The format must take exactly one unsigned value, and each table's caller passes its own prefix:
// message 0x0999 with "MSG 0x%04x" gives "MSG 0x0999".
template <std::size_t N>
std::string NameOrNumber(const CodeName (&table)[N], std::uint32_t code, const char* format) {
    if (const char* name = Find(table, code)) {
        return name;
    }
    // The longest result, "capability 0xffff", needs 18 bytes with its NUL. A longer prefix has to
    // fit as well, or snprintf cuts the text short.
    char text[32];
    std::snprintf(text, sizeof(text), format, static_cast<unsigned>(code));
    return text;
}

}  // namespace

const char* ReturnCodeName(std::uint16_t code) { return Find(kReturnCodes, code); }

std::string ConditionSuffix(std::uint16_t code) {
    // Tested before the lookup, which would otherwise report "condition code 65535".
    if (code == 0xFFFF) {
        return std::string();
    }
    // The table has a row for this code too, so without this test the suffix would read ",
    // TWCC_SUCCESS" after a failed call.
    if (code == TWCC_SUCCESS) {
        return ", no condition code";
    }
    const char* name = ConditionCodeName(code);
    return ", " + (name != nullptr ? std::string(name) : "condition code " + std::to_string(code));
}

const char* ConditionCodeName(std::uint16_t code) {
    const ConditionName* entry = FindCondition(code);
    return entry != nullptr ? entry->name : nullptr;
}

// Unlike ConditionCodeName this does not return null, so the result can go straight into a
// sentence.
const char* ConditionCodeMeaning(std::uint16_t code) {
    const ConditionName* entry = FindCondition(code);
    return entry != nullptr ? entry->meaning : "the reason is not one TWAIN names";
}

// The context settles the numbers that have two readings: 6 is TWCC_BADCAP after a capability read
// but TWRC_XFERDONE otherwise. TWCC_SEQERROR, 11, needs no context because no return code in the
// table has that number. The condition codes must be tried first, since the return code lookup
// would also find 2 and 6.
std::string StatusWordName(std::uint16_t status, StatusContext context) {
    const char* name = nullptr;
    if (status == TWCC_SEQERROR) {
        name = "TWCC_SEQERROR";
    } else if (status == TWCC_LOWMEMORY && context == StatusContext::kAllocation) {
        name = "TWCC_LOWMEMORY";
    } else if (status == TWCC_BADCAP && context == StatusContext::kCapabilityRead) {
        name = "TWCC_BADCAP";
    } else {
        name = ReturnCodeName(status);
    }
    if (name != nullptr) {
        return name;
    }
    return "status " + std::to_string(status);
}

// The fallback is a signed decimal, so NameOrNumber does not fit here. Negative values skip the
// lookup: -1 gives "pixel type -1".
std::string PixelTypeName(std::int32_t pixelType) {
    if (pixelType >= 0) {
        if (const char* name = Find(kPixelTypes, static_cast<std::uint32_t>(pixelType))) {
            return name;
        }
    }
    return "pixel type " + std::to_string(pixelType);
}

// Each part falls back on its own, so one unknown number does not hide the names of the other two.
std::string TripletName(std::uint32_t dg, std::uint16_t dat, std::uint16_t msg) {
    return NameOrNumber(kGroups, dg, "DG 0x%04x") + " / " + NameOrNumber(kDataTypes, dat, "DAT 0x%04x") +
           " / " + NameOrNumber(kMessages, msg, "MSG 0x%04x");
}

// Group and data type are fixed, because a capability request varies only in its message and the
// capability it names.
std::string CapabilityTriplet(std::uint16_t msg, std::uint16_t cap) {
    return TripletName(DG_CONTROL, DAT_CAPABILITY, msg) + " " + CapabilityName(cap);
}

std::string CapabilityName(std::uint16_t cap) {
    return NameOrNumber(kCapabilities, cap, "capability 0x%04x");
}

}  // namespace scan
