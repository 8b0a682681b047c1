/*
 * Turns a planned answer or an operation's result into one line of text. The answer's line starts
 * with the return code, then the triplet's dat selects which other fields are mentioned, and a
 * message dispatched during the call comes last, whatever the dat. Neither description changes its
 * object.
 */
#include "plan.h"

#include <cstdio>

namespace testhost {
namespace model {

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#endif

namespace {

// Appends printf-style text; the formats below are all literals.
class Text {
public:
    std::string str;
    template <typename... Args>
    void Add(const char* format, Args... args) {
        // One call adds at most 159 characters: snprintf cuts longer text and still ends it with a
        // zero, so long descriptions are built from several calls.
        char buf[160];
        std::snprintf(buf, sizeof(buf), format, args...);
        str += buf;
    }
};

}  // namespace

std::string Answer::Describe(const testhost::Triplet& t) const {
    Text text;
    text.Add("rc %u", rc);
    switch (t.dat) {
    case DAT_IDENTITY:
        if (fillIdentity) {
            // The precision stops the read after 34 bytes, as a name that fills its field has no
            // terminating zero.
            text.Add(", writes Id %u \"%.34s\"", identity.Id, identity.ProductName);
        }
        break;
    case DAT_USERINTERFACE:
        if (writeModal) {
            text.Add(", ModalUI %u", modalUI);
        }
        break;
    case DAT_EVENT:
        if (writeMessage) {
            text.Add(", TWMessage 0x%04X", twMessage);
        }
        break;
    // Has no flag to test, so the condition code is printed even when it is 0.
    case DAT_STATUS: text.Add(", ConditionCode %u", condition); break;
    case DAT_PENDINGXFERS:
        if (writeCount) {
            text.Add(", Count %u", count);
        }
        break;
    case DAT_CAPABILITY:
        if (fillCapability) {
            text.Add(", Cap 0x%04X ConType %u, %s %zu bytes", capWritten, conType,
                     nullContainer ? "null container" : "container", container.size());
        }
        if (sourceAllocFails) {
            text.Add(", no memory for the container");
        }
        break;
    case DAT_SETUPMEMXFER:
        if (fillSetup) {
            text.Add(", Min %u Preferred %u", setup.MinBufSize, setup.Preferred);
        }
        break;
    case DAT_IMAGEMEMXFER:
        if (fillStrip) {
            text.Add(", BytesWritten %u Rows %u", bytesWritten, rows);
        }
        if (memoryTamper != 0) {
            text.Add(", changes Memory.%s", memoryTamper == 1 ? "TheMem" : memoryTamper == 2 ? "Length" : "Flags");
        }
        break;
    default:
        if (fillRecord) {
            text.Add(", fills the record");
        }
        break;
    }
    if (reenter) {
        text.Add(", dispatches message 0x%X wParam 0x%lX to the event window during the call", reenterMessage,
                 static_cast<unsigned long>(reenterWParam));
    }
    return text.str;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

std::string OpResult::Describe() const {
    std::string out = "{";
    char buf[32];
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The longest piece, a separator, 0x and 16 digits, takes 20 characters and fits the
        // buffer. Values 1 and 32 give {0x1, 0x20}; an empty list gives {}.
        std::snprintf(buf, sizeof(buf), "%s0x%llX", i == 0 ? "" : ", ", static_cast<unsigned long long>(values[i]));
        out += buf;
    }
    return out + "}";
}

}  // namespace model
}  // namespace testhost
