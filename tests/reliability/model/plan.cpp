#include "plan.h"

#include <cstdio>

namespace model {

std::string Answer::Describe(const scripted::Triplet& t) const {
    char buf[200];
    int n = std::snprintf(buf, sizeof(buf), "rc %u", rc);
    auto add = [&](const char* fmt, auto... args) {
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof(buf)) {
            n += std::snprintf(buf + n, sizeof(buf) - static_cast<std::size_t>(n), fmt, args...);
        }
    };
    switch (t.dat) {
    case DAT_IDENTITY:
        if (fillIdentity) {
            add(", writes Id %u \"%.34s\"", identity.Id, identity.ProductName);
        }
        break;
    case DAT_USERINTERFACE:
        if (writeModal) {
            add(", ModalUI %u", modalUI);
        }
        break;
    case DAT_EVENT:
        if (writeMessage) {
            add(", TWMessage 0x%04X", twMessage);
        }
        break;
    case DAT_PENDINGXFERS:
        if (writeCount) {
            add(", Count %u", count);
        }
        break;
    case DAT_CAPABILITY:
        if (fillCapability) {
            add(", Cap 0x%04X ConType %u, %s %zu bytes", capWritten, conType, nullContainer ? "null container" : "container",
                container.size());
        }
        break;
    case DAT_SETUPMEMXFER:
        if (fillSetup) {
            add(", Min %u Preferred %u", setup.MinBufSize, setup.Preferred);
        }
        break;
    case DAT_IMAGEMEMXFER:
        if (fillStrip) {
            add(", BytesWritten %u Rows %u", bytesWritten, rows);
        }
        if (memoryTamper != 0) {
            add(", changes Memory.%s", memoryTamper == 1 ? "TheMem" : memoryTamper == 2 ? "Length" : "Flags");
        }
        break;
    default:
        if (fillRecord) {
            add(", fills the record");
        }
        break;
    }
    return buf;
}

std::string OpResult::Describe() const {
    std::string out = "{";
    char buf[32];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(buf, sizeof(buf), "%s0x%llX", i == 0 ? "" : ", ", static_cast<unsigned long long>(values[i]));
        out += buf;
    }
    return out + "}";
}

}  // namespace model
