// --help: the options from the option table, in its groups, between the
// words that introduce them and those that follow.
#include <string>

#include "option_table.h"
#include "options.h"

namespace scan {

namespace {

// Help begins in this column; a longer option pushes its help two spaces
// past it.
constexpr std::size_t kHelpColumn = 23;

const char kIntroduction[] =
    "Usage: korvane-scan [OPTION]...\n"
    "Scan a page (or every page in the feeder) from a TWAIN source and save it.\n";

// Adjacent literals join across the #if, so each piece ends its own line with \n and takes no
// comma. The batch example holds a bare %, so the text has to be output as it is, not used as a
// printf format.
const char kClosing[] =
    "While an image arrives a progress bar is drawn on stderr when it is a terminal.\n"
    "A file appears only once its image has arrived; Ctrl+C cancels the scan. Pages the\n"
    "source holds beyond those asked for are named in a warning, never dropped silently.\n"
    "\n"
    "Environment:\n"
#if defined(_WIN32)
    "  TMP, TEMP            the temporary folder for -o - (the system's otherwise)\n"
#else
    "  KORVANE_TWAIN_PATH   more folders of TWAIN sources (*.ds), colon-separated, after\n"
    "                       the twain_32 folder beside the tool\n"
    "  KORVANE_TWAIN_SELECT the product name of the source taken without --source\n"
    "  TMPDIR               the temporary folder for -o - (default /tmp)\n"
#endif
    "\n"
    "Examples:\n"
    "  korvane-scan --list\n"
    "  korvane-scan --dpi 300 --mode color --output page.png\n"
    "  korvane-scan --source \"Korvane Virtual Scanner\" --mode bw -o page.tif\n"
    "  korvane-scan --batch=page-%03d.png --duplex --dpi 200\n"
    "  korvane-scan --batch --duplex --mode gray -o document.pdf\n"
    "  korvane-scan --area a5 --mode gray -o - | pnmtopng > a5.png\n"
    "\n"
    "Exit status:\n"
    "  0  the image was saved          4  the TWAIN source or manager failed, or sent\n"
    "  1  the command line was wrong      an image the tool cannot take\n"
    "  2  no such source               5  the output could not be written, or its\n"
    "                                     format cannot hold the image sent\n"
    "  3  the scan was cancelled       6  the document feeder is empty\n"
    "                                  7  --replay: the recording does not hold\n"
    "                                     what was asked\n"
    "A batch that stops midway keeps the pages saved before the one that failed.\n";

// Formats one option: the left part (short name, name, value), then its help, one output line for
// each line of the help text. Options without a short name get six spaces, the width of "  -o, ",
// so the long names line up.
std::string OptionLines(const OptionRow& row) {
    std::string left = row.shortName != 0 ? std::string("  -") + row.shortName + ", " : std::string("      ");
    left += row.name;
    if (row.value == OptionValue::kRequired) {
        left += std::string(" ") + row.valueName;
    } else if (row.value == OptionValue::kOptional) {
        left += std::string("[=") + row.valueName + "]";
    }
    // Pads to the help column: "  -o, --output FILE" is 19 characters and gets 4 spaces. At 22 one
    // space is left; from 23 on the fixed two spaces apply.
    left += left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : std::string("  ");
    std::string lines;
    std::string help = row.help;
    // The <= lets an empty help text still give one line, so the option itself is shown. For
    // "ab\ncd" the first pass ends at 2 and the second starts at 3, ends at 5 and sets start to 6,
    // which stops the loop. Only the pass with start 0 carries the left part; later lines are
    // indented by the full column.
    for (std::size_t start = 0; start <= help.size();) {
        std::size_t end = help.find('\n', start);
        if (end == std::string::npos) {
            end = help.size();
        }
        lines += (start == 0 ? left : std::string(kHelpColumn, ' ')) + help.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return lines;
}

std::string BuildHelp() {
    std::string text = kIntroduction;
    std::size_t count = 0;
    const OptionRow* table = OptionTable(&count);
    for (std::size_t i = 0; i < count; ++i) {
        // ShownHere decides which rows of the table are listed; the others add no line.
        if (!ShownHere(table[i])) {
            continue;
        }
        if (i == 0 || table[i].group != table[i - 1].group) {
            text += std::string("\n") + GroupTitle(table[i].group) + ":\n";
        }
        text += OptionLines(table[i]);
    }
    return text + "\n" + kClosing;
}

}  // namespace

// The text is built on the first call and kept in a static string, so the returned pointer stays
// valid after the call and must not be freed by the caller.
const char* HelpText() {
    static const std::string text = BuildHelp();
    return text.c_str();
}

}  // namespace scan
