// korvane-session: a recorded session read as text, the way a packet
// capture is read, and copies of it fit to send (image bytes replaced,
// pages cut).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "record_codec.h"
#include "session_file.h"
#include "twain_names.h"

namespace {

constexpr const char kUsage[] =
    "usage: korvane-session FILE                          print the session\n"
    "       korvane-session FILE --copy OUT [--redact] [--pages N]\n"
    "                                                     a copy fit to send\n"
    "  --redact   every image byte replaced by a pattern of the same length\n"
    "  --pages N  the copy ends after page N\n";

struct Options {
    std::string input;
    std::string copy;
    bool redact = false;
    unsigned long long pages = 0;  // 0: every page
};

bool ParseCount(const char* text, unsigned long long& value) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char* end;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && value > 0;
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--copy" && i + 1 < argc) {
            options.copy = argv[++i];
        } else if (arg == "--redact") {
            options.redact = true;
        } else if (arg == "--pages") {
            if (!ParseCount(i + 1 < argc ? argv[++i] : nullptr, options.pages)) {
                std::fprintf(stderr, "korvane-session: --pages takes a whole number of pages above 0\n");
                return false;
            }
        } else if (!arg.empty() && arg[0] != '-' && options.input.empty()) {
            options.input = arg;
        } else {
            std::fprintf(stderr, "korvane-session: unexpected argument '%s'\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    if (options.input.empty() || ((options.redact || options.pages != 0) && options.copy.empty())) {
        std::fputs(kUsage, stderr);
        return false;
    }
    return true;
}

std::string Party(bool present, const TW_IDENTITY& identity) {
    if (!present) {
        return "manager";
    }
    const std::string name(identity.ProductName, strnlen(identity.ProductName, sizeof(identity.ProductName)));
    return "\"" + name + "\" (" + std::to_string(identity.Id) + ")";
}

// Who made the call, where the host did not.
const char* SideNote(session::Side side) {
    switch (side) {
        case session::Side::kSource:
            return "  [the source's own call]";
        case session::Side::kCallback:
            return "  [the manager calling the host's callback]";
        default:
            return "";
    }
}

void Print(const session::Call& call) {
    const std::string returned = scan::StatusWordName(call.returnCode, scan::StatusContext::kCall);
    std::printf("#%" PRIu64 " +%" PRIu64 ".%06" PRIu64 " s  %s -> %s  %s: %s (%" PRIu32 " us)%s\n", call.sequence,
                call.startMicros / 1000000, call.startMicros % 1000000,
                Party(call.hasOrigin, call.origin).c_str(), Party(call.hasDestination, call.destination).c_str(),
                scan::TripletName(call.dg, call.dat, call.msg).c_str(), returned.c_str(), call.durationMicros,
                SideNote(call.side));
    std::printf("    before: %s\n", session::DescribeRecord(call.dat, call.before, scan::CapabilityName).c_str());
    std::printf("    after:  %s\n", session::DescribeRecord(call.dat, call.after, scan::CapabilityName).c_str());
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        return 2;
    }
    File input(std::fopen(options.input.c_str(), "rb"));
    if (!input) {
        std::fprintf(stderr, "korvane-session: cannot open %s: %s\n", options.input.c_str(), std::strerror(errno));
        return 3;
    }
    session::SessionReader reader(input.get());
    if (!reader.Open()) {
        std::fprintf(stderr, "korvane-session: %s: %s\n", options.input.c_str(), reader.error().c_str());
        return 4;
    }
    File output;
    std::unique_ptr<session::SessionWriter> writer;
    if (!options.copy.empty()) {
        output.reset(std::fopen(options.copy.c_str(), "wb"));
        if (!output) {
            std::fprintf(stderr, "korvane-session: cannot write %s: %s\n", options.copy.c_str(), std::strerror(errno));
            return 3;
        }
        writer = std::make_unique<session::SessionWriter>(output.get(), reader.recorder());
    } else {
        std::printf("session recorded by %s\n", reader.recorder().c_str());
    }
    unsigned long long pagesEnded = 0;
    session::Call call;
    session::SessionReader::Step step;
    while ((step = reader.Next(call)) == session::SessionReader::Step::kCall) {
        if (!writer) {
            Print(call);
            continue;
        }
        std::string error;
        if (options.redact && call.dat == DAT_IMAGEMEMXFER && call.after.encoding == session::Encoding::kRecord &&
            !session::RedactStrip(call.after, error)) {
            std::fprintf(stderr, "korvane-session: %s: call %" PRIu64 ": %s\n", options.input.c_str(), call.sequence,
                         error.c_str());
            return 4;
        }
        writer->WriteCall(call);
        if (call.dat == DAT_PENDINGXFERS && call.msg == MSG_ENDXFER && call.returnCode == TWRC_SUCCESS &&
            ++pagesEnded == options.pages) {
            break;
        }
    }
    if (step == session::SessionReader::Step::kError) {
        std::fprintf(stderr, "korvane-session: %s: %s\n", options.input.c_str(), reader.error().c_str());
        if (writer) {
            // Half a copy would read as a whole one: remove it.
            output.reset();
            std::remove(options.copy.c_str());
        }
        return 4;
    }
    if (writer && (!writer->Finish() || std::fclose(output.release()) != 0)) {
        std::fprintf(stderr, "korvane-session: cannot write %s\n", options.copy.c_str());
        std::remove(options.copy.c_str());
        return 3;
    }
    return 0;
}
