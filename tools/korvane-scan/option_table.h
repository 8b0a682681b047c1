// The one list of korvane-scan's options: each one's name, short form,
// value, the handler that takes it, and its help. Parsing (options.cpp),
// --help (help_text.cpp), the manual page (manual_page.cpp) and the bash
// completion (bash_completion.cpp) all come from it.
#ifndef KORVANE_SCAN_OPTION_TABLE_H
#define KORVANE_SCAN_OPTION_TABLE_H

#include <cstddef>
#include <string>

namespace scan {

class OptionParser;

enum class OptionValue {
    kNone,      // --ui
    kRequired,  // --dpi N, --dpi=N, -r N, -rN
    kOptional,  // --batch or --batch=PATTERN (only attached with =)
};

// The headings of --help and of the manual page, in order.
enum class OptionGroup { kSource, kSettings, kBatch, kOutput };

struct OptionRow {
    const char* name;     // "--dpi"
    char shortName;       // 'r'; 0 when it has none
    OptionValue value;
    const char* valueName;  // "N", as help shows it; empty without a value
    OptionGroup group;
    // Lines of help, joined by '\n': the first beside the option in --help,
    // the rest below it; one paragraph in the manual page.
    const char* help;
    // Takes the option as typed (`typed` is "-r" or "--dpi"); `value` is
    // null when none was given.
    void (OptionParser::*take)(const OptionRow& row, const std::string& typed, const std::string* value);
    // What a value completes to in bash: words separated by spaces, "FILE"
    // for file names, "SOURCE" for the installed sources; empty for none.
    const char* completions;
    // Shown in --help and the manual page only where it works (not Windows).
    bool posixOnly;
};

// The options, in the order --help lists them.
const OptionRow* OptionTable(std::size_t* count);

// By "--name" or "-x"; null when there is no such option.
const OptionRow* FindOption(const std::string& typed);

// True when the option is shown on this platform.
bool ShownHere(const OptionRow& row);

// "Choosing the source", as the headings read.
const char* GroupTitle(OptionGroup group);

}  // namespace scan

#endif  // KORVANE_SCAN_OPTION_TABLE_H
