/*
 * One table describes the whole command line: each row joins an option's spelling, value kind,
 * help and completion words to the OptionParser member that handles it. The parser looks a typed
 * option up with FindOption, while the manual page walks the rows through OptionTable and takes
 * its section headings from GroupTitle. A new option therefore needs a row here and a handler
 * there, and its manual entry follows from the row. The table is constant and lives as long as the
 * program, so the row pointers handed out stay valid.
 */
#include "option_table.h"

#include "option_parser.h"

namespace scan {

namespace {

using P = OptionParser;
// Short names for the enumerators, to keep the rows below narrow.
constexpr OptionValue kNone = OptionValue::kNone;
// The value must be given, and the manual shows it as "--dpi N".
constexpr OptionValue kValue = OptionValue::kRequired;
// The value may be left out, and the manual shows it as "--batch[=PATTERN]".
constexpr OptionValue kOptional = OptionValue::kOptional;
constexpr OptionGroup kSource = OptionGroup::kSource;
constexpr OptionGroup kSettings = OptionGroup::kSettings;
constexpr OptionGroup kBatch = OptionGroup::kBatch;
constexpr OptionGroup kOutput = OptionGroup::kOutput;

// Row order matters. ManualPage writes a heading whenever the group differs from the row before,
// so a group's rows must stay together or its heading appears twice. The fields are positional: a
// short name of 0 means there is none, and the last flag marks options that ShownHere hides on
// Windows. Line breaks in the help are layout only, since the manual page turns them into spaces.
// Options may share a handler, as --dpi and --resolution do, and the handler then tells them apart
// by the row or the typed name.
const OptionRow kOptions[] = {
    // name, short, value, value name, group, help, handler, completions, POSIX only
    {"--list", 'l', kNone, "", kSource, "list the installed sources, one per line, and exit", &P::TakeList, "", false},
    {"--source", 's', kValue, "NAME", kSource, "scan with the source of this product name", &P::TakeSource, "SOURCE",
     false},
    {"--select", 0, kNone, "", kSource,
     "pick the source in the TWAIN selection dialog\n"
     "(without either: the Data Source Manager's default source)",
     &P::TakeSelect, "", false},
    {"--list-options", 0, kNone, "", kSource,
     "show what the source accepts (resolutions, modes, depths, bed,\n"
     "brightness, contrast, feeder, duplex) and its current values",
     &P::TakeListOptions, "", false},
    {"--json", 0, kNone, "", kSource, "with --list-options: as JSON, for scripts", &P::TakeJson, "", false},
    {"--replay", 0, kValue, "FILE", kSource,
     "scan from a session recorded with --record: the replay source\n"
     "answers as the recorded source did, and a request it cannot\n"
     "answer from the recording ends the run with exit status 7",
     &P::TakeReplay, "FILE", false},

    {"--dpi", 'r', kValue, "N", kSettings, "resolution in dots per inch, for example 150 or 300", &P::TakeDpi,
     "75 150 200 300 600 1200", false},
    {"--resolution", 0, kValue, "N", kSettings, "the same, as scanimage spells it", &P::TakeDpi,
     "75 150 200 300 600 1200", false},
    {"--mode", 'm', kValue, "MODE", kSettings,
     "bw (1-bit black and white), gray (8-bit) or color (24-bit RGB);\n"
     "SANE's Lineart, Gray and Color too, in any letter case",
     &P::TakeMode, "bw gray color", false},
    {"--depth", 0, kValue, "16", kSettings, "16 bits per sample with --mode gray or color (PNG, TIFF, PDF, PNM)",
     &P::TakeDepth, "8 16", false},
    {"--area", 0, kValue, "AREA", kSettings,
     "the part of the page to scan: a paper size (a3, a4, a5, a6, b5,\n"
     "letter, legal) or WIDTHxHEIGHT[+LEFT+TOP] in millimetres",
     &P::TakeArea, "a3 a4 a5 a6 b5 letter legal", false},
    {"--brightness", 0, kValue, "N", kSettings, "from -1000 to 1000; 0 is the source's normal", &P::TakeLevel, "",
     false},
    {"--contrast", 0, kValue, "N", kSettings, "from -1000 to 1000", &P::TakeLevel, "", false},
    {"--transfer-compression", 0, kValue, "C", kSettings,
     "how the source sends the image: none (rows) or jpeg; a page that\n"
     "comes as one JPEG stream goes into a .jpg or a PDF as it came,\n"
     "anything else is decoded and saved as asked",
     &P::TakeTransferCompression, "none jpeg", false},
    {"--no-indicators", 0, kNone, "", kSettings, "ask the source not to show its progress indicators",
     &P::TakeNoIndicators, "", false},
    {"--ui", 0, kNone, "", kSettings, "show the source's own dialog; the scan starts from there", &P::TakeUi, "",
     false},

    {"--batch", 'b', kOptional, "PATTERN", kBatch,
     "every sheet in the feeder, each page to a file named by\n"
     "PATTERN (default scan-%d.png; %03d gives 001, 002, ...),\n"
     "or with --output FILE.pdf or FILE.tif all pages in one file",
     &P::TakeBatch, "", false},
    {"--batch-count", 0, kValue, "N", kBatch, "only N pages (each side is a page)", &P::TakeBatchNumber, "", false},
    {"--batch-start", 0, kValue, "N", kBatch, "the first page's number (default 1)", &P::TakeBatchNumber, "", false},
    {"--batch-increment", 0, kValue, "N", kBatch, "the step between numbers (default 1)", &P::TakeBatchNumber, "",
     false},
    {"--batch-double", 0, kNone, "", kBatch, "a step of 2", &P::TakeBatchDouble, "", false},
    {"--duplex", 0, kNone, "", kBatch, "both sides of each sheet: front, then back", &P::TakeDuplex, "", false},
    {"--skip-blank", 0, kOptional, "PERCENT", kBatch,
     "leave out pages with less ink than PERCENT of the page\n"
     "inside a 20 mm margin (default 0.05)",
     &P::TakeSkipBlank, "", false},

    {"--output", 'o', kValue, "FILE", kOutput,
     "where to save the image (default scan.png), - for standard\n"
     "output; the extension picks the format:\n"
     ".png .tif .tiff .jpg .jpeg .pdf .bmp .pnm .pbm .pgm .ppm",
     &P::TakeOutput, "FILE", false},
    {"--format", 'f', kValue, "FMT", kOutput,
     "png, tiff, jpeg, pdf, bmp, pnm, pbm, pgm or ppm, whatever the name\n"
     "(standard output is pnm unless told)",
     &P::TakeFormat, "png tiff jpeg pdf bmp pnm pbm pgm ppm", false},
    {"--compression", 0, kValue, "C", kOutput, "how a TIFF file is stored: lzw (the default), deflate or none",
     &P::TakeCompression, "lzw deflate none", false},
    {"--quality", 0, kValue, "N", kOutput,
     "JPEG quality from 1 to 100 (default 90); for a PDF, gray and\n"
     "color pages as JPEG instead of lossless (1-bit pages stay\n"
     "lossless)",
     &P::TakeQuality, "", false},
    {"--title", 0, kValue, "TEXT", kOutput, "the PDF's document title", &P::TakeTitle, "", false},
    {"--stream", 0, kNone, "", kOutput,
     "into standard output, a pipe or a device: write the image as\n"
     "it comes (PNG, JPEG, PNM), not once complete",
     &P::TakeStreamOrDevice, "", true},
    {"--overwrite-device", 0, kNone, "", kOutput, "let --output name a block device (a disk) to write onto",
     &P::TakeStreamOrDevice, "", true},
    {"--record", 0, kValue, "FILE", kOutput,
     "write the whole conversation with the source to a session file\n"
     "(read it with korvane-session; docs/session-format.md)",
     &P::TakeRecord, "FILE", true},
    {"--quiet", 'q', kNone, "", kOutput, "print nothing but errors and warnings", &P::TakeQuiet, "", false},
    {"--verbose", 'v', kNone, "", kOutput, "print each TWAIN request and its result as it goes", &P::TakeVerbose, "",
     false},
    {"--help", 'h', kNone, "", kOutput, "show this help and exit", &P::TakeHelp, "", false},
    {"--version", 'V', kNone, "", kOutput, "show the version and exit", &P::TakeVersion, "", false},
};

}  // namespace

// The count is the array's bytes divided by one row's, so a new row is counted without further
// edits. It is written unconditionally: count must not be null.
const OptionRow* OptionTable(std::size_t* count) {
    *count = sizeof(kOptions) / sizeof(kOptions[0]);
    // The first of the rows, for indexes from 0 to the count minus one.
    return kOptions;
}

// Matches whole spellings only, with no abbreviations: "--dpi" and "-r" find the same row, but
// "--dpi=75" and "-r75" find none, so an attached value has to be split off first. The first match
// wins, so a name or letter used again further down would never be reached.
const OptionRow* FindOption(const std::string& typed) {
    for (const OptionRow& row : kOptions) {
        // The size test keeps a lone "-" from matching: its typed[1] is the terminating zero, the
        // same value that marks a row without a short name.
        if (typed == row.name || (row.shortName != 0 && typed.size() == 2 && typed[0] == '-' &&
                                   typed[1] == row.shortName)) {
            // The loop variable is a reference, so this is the address of the table's own row and
            // not of a copy that ends with the loop.
            return &row;
        }
    }
    // No row has this spelling; callers must check for null before using the result.
    return nullptr;
}

// A filter for those who list the options. FindOption and OptionTable do not apply it, so a hidden
// row can still be looked up.
bool ShownHere(const OptionRow& row) {
#if defined(_WIN32)
    // Leaves out --stream, --overwrite-device and --record, the rows whose last field is true.
    return !row.posixOnly;
#else
    (void)row;
    // Elsewhere the flag has no effect and the whole table is shown.
    return true;
#endif
}

// ManualPage uses the title as a subsection heading, so a new group needs a case here as well as
// its rows.
const char* GroupTitle(OptionGroup group) {
    // Without a default case, compilers that check switches over enums can point out a group that
    // has no title.
    switch (group) {
        case OptionGroup::kSource: return "Choosing the source";
        case OptionGroup::kSettings: return "Scan settings (without them the source keeps its current settings)";
        case OptionGroup::kBatch: return "Batches, from the document feeder";
        case OptionGroup::kOutput: return "Output";
    }
    // Reached only by a value outside the cases above. It is a string and not null, because
    // ManualPage builds a std::string from the result.
    return "";
}

}  // namespace scan
