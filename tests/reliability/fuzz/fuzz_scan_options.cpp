// Fuzz target: korvane-scan's command line. Arguments are drawn from the
// options the tool knows, their values and arbitrary words. The oracle: a
// refusal says why; an accepted scan names a format that can hold its mode
// and depth, the one its file name gives unless --format says otherwise;
// and a scan's options written back as a canonical command line parse to
// the same options.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "options.h"

namespace {

using namespace scan;

// Aborts rather than returning a failure, because the fuzzer keeps an input as a finding only when
// the process dies on it.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "korvane fuzz: %s\n", what);
    std::abort();
}

// Whole options, options glued to their values, bare values and near misses share one list, so a
// draw can pair an option with a wrong value. Some entries sit at a limit, such as 32767 and 32768
// around the largest resolution accepted below.
const char* const kWords[] = {
    "-h", "--help", "-V", "--version", "-l", "--list", "--select", "--ui", "-q", "--quiet", "-v",
    "--verbose", "-s", "--source", "-r", "--dpi", "-m", "--mode", "--compression", "-o", "--output",
    "--dpi=", "--mode=", "-o", "--output=", "-r75", "-mgray", "-oscan.tif", "-f", "--format", "--format=",
    "-ftiff", "png", "tiff", "tif", "pgm", "--depth", "--depth=16", "8", "16", "--batch", "--batch=p-%d.png",
    "--area", "--brightness", "--contrast", "--no-indicators", "--duplex", "bw", "gray", "grey",
    "color", "rgb", "lineart", "none", "lzw", "deflate", "75", "0", "32767", "32768", "+5", "-1",
    "a.png", "a.TIF", "b.tiff", "c.bmp", "d.pnm", "e.pbm", "f.pgm", "g.ppm", "h.jpg", "-", "x",
    "--", "=", "", "--resolution", "--resolution=", "Color", "Gray", "Lineart", " 75", "0x10", "--stream",
    "--overwrite-device", "/dev/stdout",
};

// Every mode but the first two falls through to TWPT_RGB, Mode::kUnchanged included, so the caller
// must rule that one out first.
std::uint16_t PixelTypeOf(Mode mode) {
    return mode == Mode::kBlackWhite ? TWPT_BW : (mode == Mode::kGray ? TWPT_GRAY : TWPT_RGB);
}

const char* CompressionWord(TiffCompression c) {
    return c == TiffCompression::kNone ? "none" : (c == TiffCompression::kLzw ? "lzw" : "deflate");
}

// The options as a command line that says each of them once.
std::vector<std::string> Canonical(const Options& o) {
    // Must write each field that Same compares, or leave it out only at the parser's default;
    // otherwise the round trip fails for a correct parser.
    std::vector<std::string> args;
    if (o.action == Action::kList) {
        args.push_back("--list");
    }
    if (o.sourceChoice == SourceChoice::kByName) {
        args.push_back("--source=" + o.sourceName);
    } else if (o.sourceChoice == SourceChoice::kDialog) {
        args.push_back("--select");
    }
    if (o.verbosity == Verbosity::kQuiet) {
        args.push_back("--quiet");
    } else if (o.verbosity == Verbosity::kVerbose) {
        args.push_back("--verbose");
    }
    if (o.action == Action::kScan) {
        if (o.dpi != 0) {
            args.push_back("--dpi=" + std::to_string(o.dpi));
        }
        if (o.mode != Mode::kUnchanged) {
            args.push_back(std::string("--mode=") + ModeName(o.mode));
        }
        // Leaving out 8 relies on the parser choosing 8 by itself; a new default there has to be
        // matched here.
        if (o.bitsPerSample != 8) {
            args.push_back("--depth=" + std::to_string(o.bitsPerSample));
        }
        // Written even when the file name implies it, since the two may differ: a.png accepted
        // with --format=tiff must come back as TIFF.
        args.push_back(std::string("--format=") + FormatExtension(o.outputFormat));
        if (o.showSourceUI) {
            args.push_back("--ui");
        }
        // Joined with the equals sign so that a path such as "-" or one starting with a dash stays
        // part of this argument.
        args.push_back("--output=" + o.outputPath);
        if (o.outputFormat == FileType::kTiff) {
            args.push_back(std::string("--compression=") + CompressionWord(o.tiffCompression));
        }
    }
    return args;
}

// Fields that have no effect on the action are skipped: a list compares only action, source and
// verbosity, and compression counts only for TIFF, just as Canonical writes it.
bool Same(const Options& a, const Options& b) {
    const bool scan = a.action == Action::kScan;
    return a.action == b.action && a.sourceChoice == b.sourceChoice &&
           (a.sourceChoice != SourceChoice::kByName || a.sourceName == b.sourceName) &&
           a.verbosity == b.verbosity &&
           (!scan || (a.dpi == b.dpi && a.mode == b.mode && a.bitsPerSample == b.bitsPerSample &&
                      a.showSourceUI == b.showSourceUI &&
                      a.outputPath == b.outputPath && a.outputFormat == b.outputFormat &&
                      (a.outputFormat != FileType::kTiff || a.tiffCompression == b.tiffCompression)));
}

// What Canonical does not write: those at their defaults.
bool Plain(const Options& o) {
    return !o.batch && !o.numberedFiles && !o.areaSet && !o.brightnessSet && !o.contrastSet && !o.hideIndicators &&
           !o.duplex && !o.stream && !o.overwriteDevice;
}

// Matches by prefix, so "-ftiff" and "--format=png" count as well as the bare options. A value
// that happens to begin the same way also counts, which merely skips the file name check.
bool Names(const std::vector<std::string>& args, const char* shortName, const char* longName) {
    for (const std::string& arg : args) {
        if (arg.rfind(shortName, 0) == 0 || arg.rfind(longName, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    std::vector<std::string> args;
    bool help = false;
    while (in.remaining_bytes() > 0 && args.size() < 16) {
        std::string arg;
        if (in.ConsumeBool()) {
            arg = kWords[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
            // A random tail gives "--dpi=" a value or turns a known word into a misspelt one.
            if (in.ConsumeBool()) {
                arg += in.ConsumeRandomLengthString(12);
            }
        } else {
            arg = in.ConsumeRandomLengthString(24);
        }
        // Tested after the tail is added, so "-h" grown into "-hx" is not taken as a plea for
        // help.
        help = help || arg == "-h" || arg == "--help";
        args.push_back(arg);
    }
    const ParseResult result = ParseOptions(args);
    // Fails when both sides are equal in meaning to a contradiction: accepted with an error text,
    // or refused with an empty one.
    if (result.ok != result.error.empty()) {
        Fail(result.ok ? "an accepted command line has an error" : "a refused command line says nothing");
    }
    // Help has to win wherever it stands, even beside arguments that would be refused alone.
    if (help && !(result.ok && result.options.action == Action::kHelp)) {
        Fail("--help was not honoured");
    }
    if (!result.ok) {
        return 0;
    }
    const Options& o = result.options;
    if (o.action == Action::kScan) {
        FileType format;
        // Numbered files and "-" are exempt, as is an explicit format. Otherwise a path whose type
        // is not recognised fails too, so accepting "h.jpg" alone would need a type for it.
        if (!Names(args, "-f", "--format") && !o.numberedFiles && o.outputPath != "-" &&
            (!FileTypeFromPath(o.outputPath, &format) || format != o.outputFormat)) {
            Fail("the output format is not the one the file name gives");
        }
        if (o.mode != Mode::kUnchanged && !FileTypeHolds(o.outputFormat, PixelTypeOf(o.mode))) {
            Fail("the output format cannot hold the mode accepted");
        }
        if (!FileTypeHoldsDepth(o.outputFormat, o.bitsPerSample)) {
            Fail("the output format cannot hold the depth accepted");
        }
        // The whole part is a signed 16-bit number, so 32767 is the last value that fits.
        if (o.dpi > 32767) {
            Fail("a resolution past a TW_FIX32's whole part was accepted");
        }
    }
    if (o.sourceChoice == SourceChoice::kByName && o.sourceName.empty()) {
        Fail("a source chosen by an empty name");
    }
    // A list needs no Plain test, because Same ignores the scan settings for it.
    if ((o.action == Action::kScan && Plain(o)) || o.action == Action::kList) {
        const ParseResult again = ParseOptions(Canonical(o));
        if (!again.ok || !Same(o, again.options)) {
            Fail("the options written back do not parse to the same options");
        }
    }
    return 0;
}
