/*
 * Holds the tables that tie a library member's name to its capability or data argument type, and
 * turns an operation into one line of readable text. Op::Describe picks its wording by the
 * operation's kind; where a kind covers a whole family of members, the operation's index selects a
 * table row, or is cast to a C function or a Python step. That makes row order part of an
 * operation's meaning, so moving a row changes what an existing index stands for. The name
 * functions return string literals, which callers need not free, and nothing here runs or alters
 * an operation.
 */
#include "op.h"

#include <cstdio>
#include <string>

namespace testhost {
namespace model {

// One capability can fill several rows, told apart by the message: ICAP_BRIGHTNESS is row 4 with
// MSG_GETDEFAULT and row 7 with MSG_RESET. The reset rows sit among the readers because a TWAIN
// reset also answers with a value, though unlike the gets it changes the source's setting.
const ReaderInfo kFix32Readers[10] = {
    {"GetImageXRes", ICAP_XRESOLUTION, MSG_GETCURRENT},
    {"GetImageYRes", ICAP_YRESOLUTION, MSG_GETCURRENT},
    {"GetPhysicalWidth", ICAP_PHYSICALWIDTH, MSG_GETCURRENT},
    {"GetPhysicalHeight", ICAP_PHYSICALHEIGHT, MSG_GETCURRENT},
    {"GetDefaultImageBrightness", ICAP_BRIGHTNESS, MSG_GETDEFAULT},
    {"GetDefaultImageContrast", ICAP_CONTRAST, MSG_GETDEFAULT},
    {"GetDefaultImageGamma", ICAP_GAMMA, MSG_GETDEFAULT},
    {"ResetImageBrightness", ICAP_BRIGHTNESS, MSG_RESET},
    {"ResetImageContrast", ICAP_CONTRAST, MSG_RESET},
    {"ResetImageGamma", ICAP_GAMMA, MSG_RESET},
};

const ReaderInfo kUint16Readers[3] = {
    {"GetImagePixelType", ICAP_PIXELTYPE, MSG_GETCURRENT},
    {"GetImageUnit", ICAP_UNITS, MSG_GETCURRENT},
    {"GetImagePixelFlavor", ICAP_PIXELFLAVOR, MSG_GETCURRENT},
};

// Indexed separately from the readers: row 2 here is SetImageBrightness, while row 2 of
// kFix32Readers is GetPhysicalWidth. An index is meaningful only together with the operation's
// kind.
const SetterInfo kFix32Setters[5] = {
    {"SetImageXRes", ICAP_XRESOLUTION},     {"SetImageYRes", ICAP_YRESOLUTION},
    {"SetImageBrightness", ICAP_BRIGHTNESS}, {"SetImageContrast", ICAP_CONTRAST},
    {"SetImageGamma", ICAP_GAMMA},
};

// The first three rows run parallel to kUint16Readers; the bit depth has a setter here but no row
// among those readers.
const SetterInfo kUint16Setters[4] = {
    {"SetImagePixelType", ICAP_PIXELTYPE},
    {"SetImageUnit", ICAP_UNITS},
    {"SetImagePixelFlavor", ICAP_PIXELFLAVOR},
    {"SetImageBitDepth", ICAP_BITDEPTH},
};

// Each size is that of the TWAIN structure the triplet carries, taken with sizeof so that it
// follows the header's packing. The two layout rows differ only in the message, so DAT alone does
// not identify a row.
const ImageRecordInfo kImageRecords[4] = {
    {"GetImageInfo", DAT_IMAGEINFO, MSG_GET, sizeof(TW_IMAGEINFO)},
    {"GetImageLayout", DAT_IMAGELAYOUT, MSG_GET, sizeof(TW_IMAGELAYOUT)},
    {"SetImageLayout", DAT_IMAGELAYOUT, MSG_SET, sizeof(TW_IMAGELAYOUT)},
    {"GetColorPalette", DAT_PALETTE8, MSG_GET, sizeof(TW_PALETTE8)},
};

// The shape says both the value's type and the direction, and Describe relies on it to decide
// whether an argument is printed. A capability with a getter and a setter has two rows, so a
// search by capability alone would stop at the getter.
const FeederInfo kFeederMembers[kFeederMemberCount] = {
    {"GetFeederEnabled", CAP_FEEDERENABLED, FeederShape::BoolReader},
    {"SetFeederEnabled", CAP_FEEDERENABLED, FeederShape::BoolSetter},
    {"GetAutoFeed", CAP_AUTOFEED, FeederShape::BoolReader},
    {"SetAutoFeed", CAP_AUTOFEED, FeederShape::BoolSetter},
    {"GetFeederLoaded", CAP_FEEDERLOADED, FeederShape::BoolReader},
    {"GetXferCount", CAP_XFERCOUNT, FeederShape::CountReader},
    {"SetXferCount", CAP_XFERCOUNT, FeederShape::CountSetter},
    {"GetDuplex", CAP_DUPLEX, FeederShape::Uint16Reader},
    {"GetDuplexEnabled", CAP_DUPLEXENABLED, FeederShape::BoolReader},
    {"SetDuplexEnabled", CAP_DUPLEXENABLED, FeederShape::BoolSetter},
    {"GetIndicators", CAP_INDICATORS, FeederShape::BoolReader},
    {"SetIndicators", CAP_INDICATORS, FeederShape::BoolSetter},
};

// For kinds that cover a family, such as ReadFix32, this gives only the family's name; Describe
// takes the member's own name from the tables instead.
const char* OpName(OpKind kind) {
    switch (kind) {
    case OpKind::OpenDS: return "OpenDS";
    case OpKind::CloseDS: return "CloseDS";
    case OpKind::StartTransfer: return "StartTransfer";
    case OpKind::EndTransfer: return "EndTransfer";
    case OpKind::StartImage: return "StartImage";
    case OpKind::EndImage: return "EndImage";
    case OpKind::FetchData: return "FetchData";
    case OpKind::PostEvent: return "PostEvent";
    case OpKind::PostHostMessage: return "PostHostMessage";
    case OpKind::PostQuit: return "PostQuit";
    case OpKind::Pump: return "Pump";
    case OpKind::Wait: return "Wait";
    case OpKind::WaitTillDSReady: return "WaitTillDSReady";
    case OpKind::WaitTillDSClose: return "WaitTillDSClose";
    case OpKind::EndWait: return "EndWait";
    case OpKind::SetNotification: return "SetNotificationProc";
    case OpKind::GetCapability: return "GetCapability";
    case OpKind::SetOneValue: return "SetCapability(one value)";
    case OpKind::SetContainer: return "SetCapability(container)";
    case OpKind::ReadFix32: return "ReadFix32";
    case OpKind::ReadUint16: return "ReadUint16";
    case OpKind::SetFix32: return "SetFix32";
    case OpKind::SetUint16: return "SetUint16";
    case OpKind::ImageRecord: return "ImageRecord";
    case OpKind::IsDSUIControllable: return "IsDSUIControllable";
    case OpKind::IsDSEvent: return "IsDSEvent";
    case OpKind::NextImage: return "NextImage";
    case OpKind::WaitTillDSReadyFor: return "WaitTillDSReadyFor";
    case OpKind::WaitTillDSCloseFor: return "WaitTillDSCloseFor";
    case OpKind::FeederSetting: return "FeederSetting";
    case OpKind::QuitMessage: return "PostQuitMessage";
    case OpKind::CCall: return "C function";
    case OpKind::PyCall: return "Python step";
    // Naming kCount instead of writing a default lets a compiler that checks enum switches warn
    // about a new kind left out. A value outside the enum also ends at the "?" below.
    case OpKind::kCount: break;
    }
    return "?";
}

const char* CFunctionName(CFunction f) {
    switch (f) {
    case CFunction::OpenSource: return "korvane_open_source";
    case CFunction::CloseSource: return "korvane_close_source";
    case CFunction::Enable: return "korvane_enable";
    case CFunction::Disable: return "korvane_disable";
    case CFunction::WaitReady: return "korvane_wait_ready";
    case CFunction::WaitReadyFor: return "korvane_wait_ready_for";
    case CFunction::GetImageInfo: return "korvane_get_image_info";
    case CFunction::StartImage: return "korvane_start_image";
    case CFunction::ReadStrip: return "korvane_read_strip";
    case CFunction::EndImage: return "korvane_end_image";
    case CFunction::NextImage: return "korvane_next_image";
    case CFunction::ConditionCode: return "korvane_condition_code";
    case CFunction::kCount: break;
    }
    return "?";
}

// Some names are already call expressions. Describe still appends its own parentheses, so a page
// step reads "next(source.pages)(show_ui=1, timeout=None)".
const char* PyStepName(PyStep s) {
    switch (s) {
    case PyStep::Open: return "manager.open";
    case PyStep::CloseSource: return "source.close";
    case PyStep::NextPage: return "next(source.pages)";
    case PyStep::ClosePages: return "source.pages.close";
    case PyStep::NextStrip: return "next(page.strips)";
    case PyStep::EndPage: return "page.end";
    case PyStep::kCount: break;
    }
    return "?";
}

namespace {

// Starts with a space so that it can follow a call's text directly: message 0x401 with wParam 5
// gives " [a second thread sends 0x401 wParam 0x5, then WM_QUIT]". The cast matches %lX; where
// unsigned long is 32 bits, only the low half of a 64-bit wParam is shown.
std::string SentNote(UINT message, WPARAM wParam) {
    char buf[96];
    std::snprintf(buf, sizeof(buf), " [a second thread sends 0x%X wParam 0x%lX, then WM_QUIT]", message,
                  static_cast<unsigned long>(wParam));
    return buf;
}

}  // namespace

// Each case fills the one buffer, which is copied into the returned string. snprintf cuts a long
// source name at 255 characters and still terminates the text. Table indexes are used unchecked,
// so the operation must hold one that is valid for its kind.
std::string Op::Describe() const {
    char buf[256];
    const char* base = OpName(kind);
    switch (kind) {
    case OpKind::OpenDS:
        // A null name and an empty one stay distinguishable: OpenDS(null) against OpenDS("").
        if (nullName) {
            std::snprintf(buf, sizeof(buf), "m%d.OpenDS(null)", mgr);
        } else {
            std::snprintf(buf, sizeof(buf), "m%d.OpenDS(\"%s\")", mgr, name.c_str());
        }
        break;
    case OpKind::StartTransfer: std::snprintf(buf, sizeof(buf), "m%d.StartTransfer(%d)", mgr, showUI); break;
    case OpKind::PostEvent:
        std::snprintf(buf, sizeof(buf), "post to m%d's event window: message 0x%X wParam 0x%lX", mgr,
                      message, static_cast<unsigned long>(wParam));
        break;
    case OpKind::PostHostMessage: std::snprintf(buf, sizeof(buf), "post to host window: 0x%X", message); break;
    // A WM_QUIT posted as a message and a PostQuitMessage call reach the loop differently, the
    // second only once the queue is empty, so the two get different texts.
    case OpKind::PostQuit: std::snprintf(buf, sizeof(buf), "post WM_QUIT"); break;
    case OpKind::QuitMessage: std::snprintf(buf, sizeof(buf), "PostQuitMessage(%u)", value); break;
    case OpKind::Pump: std::snprintf(buf, sizeof(buf), "host pumps the queue"); break;
    case OpKind::Wait:
    case OpKind::WaitTillDSReady:
    case OpKind::WaitTillDSClose:
        // Zero means that no GetMessageA is made to fail. The note says that one fails but not
        // which call it is.
        std::snprintf(buf, sizeof(buf), "m%d.%s()%s%s", mgr, base, postQuitFirst ? " [WM_QUIT posted first]" : "",
                      failGetMessageAt == 0 ? "" : " [a GetMessageA fails]");
        break;
    case OpKind::WaitTillDSReadyFor:
    case OpKind::WaitTillDSCloseFor:
        // The strings from to_string and SentNote are temporaries that live until this whole
        // statement ends. Storing their c_str() in a variable beforehand would leave a dangling
        // pointer.
        std::snprintf(buf, sizeof(buf), "m%d.%s(%s)%s%s", mgr, base, limit == INFINITE ? "INFINITE" : std::to_string(limit).c_str(),
                      postQuitFirst ? " [WM_QUIT posted first]" : "", sentFromThread ? SentNote(message, wParam).c_str() : "");
        break;
    case OpKind::FeederSetting: {
        const FeederInfo& info = kFeederMembers[which];
        const bool setter = info.shape == FeederShape::BoolSetter || info.shape == FeederShape::CountSetter;
        if (setter) {
            // The count is narrowed to a signed 16-bit number, so a stored 0xFFFF prints as -1
            // rather than 65535. The on/off setters print their value unchanged.
            std::snprintf(buf, sizeof(buf), "m%d.%s(%d)", mgr, info.name,
                          info.shape == FeederShape::CountSetter ? static_cast<int>(static_cast<TW_INT16>(value))
                                                                 : static_cast<int>(value));
        } else {
            std::snprintf(buf, sizeof(buf), "m%d.%s()", mgr, info.name);
        }
        break;
    }
    case OpKind::SetNotification: std::snprintf(buf, sizeof(buf), "m%d.SetNotificationProc(%s)", mgr, on ? "proc" : "null"); break;
    case OpKind::GetCapability:
        // The last name is the fallback: a message other than the three gets is shown as
        // ResetCapability.
        std::snprintf(buf, sizeof(buf), "m%d.%s(0x%04X)", mgr,
                      msg == MSG_GET          ? "GetCapability"
                      : msg == MSG_GETCURRENT ? "GetCurrentCapability"
                      : msg == MSG_GETDEFAULT ? "GetDefaultCapability"
                                              : "ResetCapability",
                      cap);
        break;
    case OpKind::SetOneValue:
        // The value is printed as its raw 32 bits whatever the kind, so a fix32 appears in packed
        // form and not as a decimal number.
        std::snprintf(buf, sizeof(buf), "m%d.SetCapability(one value 0x%04X, %s 0x%08X)", mgr, cap,
                      valueKind == ValueKind::None ? "unset" : valueKind == ValueKind::Uint32 ? "uint32" : "fix32",
                      value);
        break;
    case OpKind::SetContainer:
        // Only the container's length is shown, so two operations with different bytes of equal
        // length read the same.
        std::snprintf(buf, sizeof(buf), "m%d.SetCapability(kind %u over %zu bytes, cap 0x%04X)", mgr, conType,
                      bytes.size(), cap);
        break;
    case OpKind::ReadFix32: std::snprintf(buf, sizeof(buf), "m%d.%s()", mgr, kFix32Readers[which].name); break;
    case OpKind::ReadUint16: std::snprintf(buf, sizeof(buf), "m%d.%s()", mgr, kUint16Readers[which].name); break;
    case OpKind::SetFix32:
        std::snprintf(buf, sizeof(buf), "m%d.%s(0x%08X)", mgr, kFix32Setters[which].name, value);
        break;
    case OpKind::SetUint16:
        std::snprintf(buf, sizeof(buf), "m%d.%s(0x%04X)", mgr, kUint16Setters[which].name, value);
        break;
    case OpKind::ImageRecord: std::snprintf(buf, sizeof(buf), "m%d.%s()", mgr, kImageRecords[which].name); break;
    case OpKind::IsDSEvent:
        std::snprintf(buf, sizeof(buf), "m%d.IsDSEvent(a message for %s)", mgr,
                      which == 0 ? "its event window" : which == 1 ? "the host window" : which == 2 ? "another window" : "no window");
        break;
    case OpKind::CCall: {
        const auto f = static_cast<CFunction>(which);
        std::string args;
        if (f == CFunction::OpenSource) {
            // The function's name still prints as korvane_open_source; this argument text is what
            // shows that a null name stands for the choose call.
            args = nullName ? "null: korvane_choose_source" : "\"" + name + "\"";
        } else if (f == CFunction::Enable) {
            args = std::to_string(showUI);
        } else if (f == CFunction::WaitReadyFor) {
            args = limit == INFINITE ? "0xFFFFFFFF" : std::to_string(limit);
        }
        // The comma appears only when there is an argument: "korvane_wait_ready_for(m0, 250)" but
        // "korvane_close_source(m0)".
        std::snprintf(buf, sizeof(buf), "%s(m%d%s%s)%s%s%s", CFunctionName(f), mgr, args.empty() ? "" : ", ",
                      args.c_str(), postQuitFirst ? " [WM_QUIT posted first]" : "",
                      otherThread ? " [from a second thread]" : "",
                      sentFromThread ? SentNote(message, wParam).c_str() : "");
        break;
    }
    case OpKind::PyCall: {
        const auto s = static_cast<PyStep>(which);
        std::string args;
        if (s == PyStep::Open) {
            args = nullName ? "None" : "\"" + name + "\"";
        } else if (s == PyStep::NextPage) {
            // Indexed by the operation's timeout choice, so these texts must keep the order of
            // that enumeration, and a new choice needs a new entry here.
            static const char* const kTimeouts[] = {"None", "0", "-1", "4294967.295"};
            args = "show_ui=" + std::to_string(showUI) + ", timeout=" + kTimeouts[static_cast<int>(timeout)];
        } else if (s == PyStep::NextStrip || s == PyStep::EndPage) {
            args = page == 0 ? "the latest page" : "the page before";
        }
        std::snprintf(buf, sizeof(buf), "python m%d %s(%s)%s%s", mgr, PyStepName(s), args.c_str(),
                      postQuitFirst ? " [WM_QUIT posted first]" : "", otherThread ? " [from a second thread]" : "");
        break;
    }
    // Kinds without arguments to show end here, as in "m0.CloseDS()". A new kind that carries
    // arguments needs its own case, or its text will silently omit them.
    default: std::snprintf(buf, sizeof(buf), "m%d.%s()", mgr, base); break;
    }
    return buf;
}

}  // namespace model
}  // namespace testhost
