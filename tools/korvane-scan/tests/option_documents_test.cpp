// --help, the manual page and the bash completion list the same options,
// the option table's, with the same short forms and values.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "bash_completion.h"
#include "manual_page.h"
#include "option_table.h"
#include "options.h"

namespace scan {
namespace {

// "--dpi N", "-r", "--batch[=PATTERN]": each option with its short form and
// value, as a document shows them.
std::set<std::string> TableForms(bool onlyShownHere) {
    std::set<std::string> forms;
    std::size_t count = 0;
    const OptionRow* table = OptionTable(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const OptionRow& row = table[i];
        if (onlyShownHere && !ShownHere(row)) {
            continue;
        }
        std::string form = row.name;
        if (row.value == OptionValue::kRequired) {
            form += std::string(" ") + row.valueName;
        } else if (row.value == OptionValue::kOptional) {
            form += std::string("[=") + row.valueName + "]";
        }
        forms.insert(form);
        if (row.shortName != 0) {
            forms.insert(std::string("-") + row.shortName);
        }
    }
    return forms;
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        for (std::size_t group = 1; group < it->size(); ++group) {
            if ((*it)[group].matched) {
                found.insert((*it)[group].str());
            }
        }
    }
    return found;
}

std::string Unescaped(std::string roff) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\fB", ""}, {"\\fI", ""},
                                   {"\\fR", ""}}) {
        for (std::size_t at = roff.find(from); at != std::string::npos; at = roff.find(from, at)) {
            roff.replace(at, from.size(), to);
        }
    }
    return roff;
}

TEST(OptionDocuments, HelpManualAndCompletionListTheTablesOptions) {
    // --help: the option column of each option's first line.
    const std::set<std::string> help =
        Matches(HelpText(), std::regex(R"(\n  (?:(-\w), |    )(--[a-z-]+(?: [A-Z0-9]+|\[=[A-Z]+\])?))"));
    EXPECT_EQ(help, TableForms(true));

    // The manual page: the line after each .TP in the options' section.
    const std::string manual = ManualPage("1.2.3");
    const std::string options = manual.substr(manual.find(".SH OPTIONS"), manual.find(".SH ENVIRONMENT") -
                                                                              manual.find(".SH OPTIONS"));
    const std::set<std::string> page =
        Matches(Unescaped(options), std::regex(R"(\.TP\n(?:(-\w), )?(--[a-z-]+(?: [A-Z0-9]+|\[=[A-Z]+\])?)\n)"));
    EXPECT_EQ(page, TableForms(false));
    EXPECT_NE(manual.find(".TH KORVANE\\-SCAN 1 \"\" \"korvane\\-scan 1.2.3\""), std::string::npos);

    // The completion: the words it offers for an option's name, and a
    // branch for each option that takes a value.
    const std::string completion = BashCompletion();
    const std::string::size_type words = completion.rfind("compgen -W \"") + 12;
    std::set<std::string> offered;
    const std::string list = completion.substr(words, completion.find('"', words) - words);
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t space = std::min(list.find(' ', start), list.size());
        offered.insert(list.substr(start, space - start));
        start = space + 1;
    }
    std::set<std::string> names;
    std::size_t count = 0;
    const OptionRow* table = OptionTable(&count);
    for (std::size_t i = 0; i < count; ++i) {
        names.insert(table[i].name);
        if (table[i].shortName != 0) {
            names.insert(std::string("-") + table[i].shortName);
        }
        if (table[i].value == OptionValue::kRequired) {
            const std::string pattern = std::string(table[i].name) + ")\n";
            EXPECT_TRUE(completion.find("|" + pattern) != std::string::npos ||
                        completion.find("    " + pattern) != std::string::npos)
                << table[i].name;
        }
    }
    EXPECT_EQ(offered, names);
}

TEST(OptionDocuments, TheManualPageIsPlainRoff) {
    const std::string manual = ManualPage("1.0");
    const std::set<std::string> requests = {".\\\"", ".TH", ".SH", ".SS", ".TP", ".PP", ".nf", ".fi", ".B", ".BR"};
    std::size_t start = 0;
    for (std::size_t end = manual.find('\n'); end != std::string::npos; start = end + 1, end = manual.find('\n', start)) {
        const std::string line = manual.substr(start, end - start);
        if (line.empty() || line[0] == '\'') {
            ADD_FAILURE() << "an empty line or one roff reads as a request: '" << line << "'";
            continue;
        }
        if (line[0] == '.') {
            EXPECT_EQ(requests.count(line.substr(0, line.find(' '))), 1u) << line;
            if (line.compare(0, 3, ".\\\"") == 0) {
                continue;  // the comment
            }
        }
        // Every hyphen escaped, so the page's options can be searched and copied.
        for (std::size_t at = line.find('-'); at != std::string::npos; at = line.find('-', at + 1)) {
            EXPECT_TRUE(at > 0 && line[at - 1] == '\\') << line;
        }
    }
}

}  // namespace
}  // namespace scan
