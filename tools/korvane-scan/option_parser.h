// The command line's parser: walks the arguments, finds each in the option
// table and calls its handler, then checks how the options combine. The
// handlers are its members, so the table can name them.
#ifndef KORVANE_SCAN_OPTION_PARSER_H
#define KORVANE_SCAN_OPTION_PARSER_H

#include <string>
#include <vector>

#include "option_table.h"
#include "options.h"

namespace scan {

// The handlers share one signature so that a table row can point to any of them: the row found,
// the option as typed, and the value or a null pointer. They are public because the table names
// them from outside the class. Some only raise a flag, so that what depends on several options can
// be decided once the arguments have been read, whatever their order.
class OptionParser {
public:
    // Keeps a reference, not a copy: the vector must outlive the parser, so a temporary must not
    // be passed.
    explicit OptionParser(const std::vector<std::string>& args) : args_(args) {}

    // Position, result and flags get their starting values at construction, so a fresh parser for
    // each command line begins with nothing seen.
    ParseResult Run();

    // ---- The handlers of the table ------------------------------------------
    void TakeHelp(const OptionRow&, const std::string&, const std::string*) { helpSeen_ = true; }
    void TakeVersion(const OptionRow&, const std::string&, const std::string*) { versionSeen_ = true; }
    void TakeList(const OptionRow&, const std::string&, const std::string*) { listSeen_ = true; }
    void TakeListOptions(const OptionRow&, const std::string&, const std::string*) { listOptionsSeen_ = true; }
    // Goes straight into the options, with no flag to tell whether it was typed.
    void TakeJson(const OptionRow&, const std::string&, const std::string*) { result_.options.json = true; }
    void TakeSelect(const OptionRow&, const std::string&, const std::string*) { selectSeen_ = true; }
    // Quiet and verbose each have a flag, so that both being given stays visible; a single setting
    // would hold only the later one.
    void TakeQuiet(const OptionRow&, const std::string&, const std::string*) { quietSeen_ = true; }
    void TakeVerbose(const OptionRow&, const std::string&, const std::string*) { verboseSeen_ = true; }
    void TakeSource(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeUi(const OptionRow& row, const std::string& typed, const std::string* value);
    // Serves --dpi and --resolution, two spellings of one setting.
    void TakeDpi(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeMode(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeDepth(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeArea(const OptionRow& row, const std::string& typed, const std::string* value);
    // Serves --brightness and --contrast, which differ only by the row and the typed name passed
    // in.
    void TakeLevel(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeNoIndicators(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeBatch(const OptionRow& row, const std::string& typed, const std::string* value);
    // One handler for --batch-count, --batch-start and --batch-increment.
    void TakeBatchNumber(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeBatchDouble(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeDuplex(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeSkipBlank(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeOutput(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeFormat(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeQuality(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeTitle(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeRecord(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeReplay(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeCompression(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeTransferCompression(const OptionRow& row, const std::string& typed, const std::string* value);
    void TakeStreamOrDevice(const OptionRow& row, const std::string& typed, const std::string* value);

private:
    void TakeArgument(const std::string& arg);
    // The separate flag lets "--title=", an empty value, be told from "--title" with none
    // attached.
    bool TakeValue(const std::string& name, bool hasInlineValue, const std::string& inlineValue,
                   std::string* value);
    void CheckCombinations();
    // Returns nothing, so it does not end the calling method by itself: a caller that must stop
    // has to return too.
    void Fail(const std::string& message);

    const std::vector<std::string>& args_;
    // A member, so that the methods share the position: in "--dpi 300" the value is one argument
    // further on.
    std::size_t index_ = 0;
    ParseResult result_;
    bool helpSeen_ = false;
    bool versionSeen_ = false;
    bool listSeen_ = false;
    bool listOptionsSeen_ = false;
    bool selectSeen_ = false;
    bool sourceSeen_ = false;
    bool quietSeen_ = false;
    bool verboseSeen_ = false;
    bool compressionSeen_ = false;
    // Tells a value that was typed from the same value left as the default, as with "--output
    // scan.png".
    bool outputSeen_ = false;
    bool formatSeen_ = false;
    bool titleSeen_ = false;
    // The last option that only makes sense in a batch, for messages.
    std::string batchOptionSeen_;
    // The last option that only makes sense for a scan, for messages.
    std::string scanOptionSeen_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_OPTION_PARSER_H
