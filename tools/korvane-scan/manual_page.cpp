#include "manual_page.h"

#include "option_table.h"

namespace scan {

namespace {

// Text as roff reads it: a backslash and a hyphen escaped, and no line
// that roff could take for a request.
std::string Roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return !out.empty() && (out[0] == '.' || out[0] == '\'') ? "\\&" + out : out;
}

// The help's lines as one paragraph.
std::string Paragraph(const char* help) {
    std::string text = help;
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return Roff(text);
}

std::string OptionHeading(const OptionRow& row) {
    std::string heading;
    if (row.shortName != 0) {
        heading += "\\fB\\-" + std::string(1, row.shortName) + "\\fR, ";
    }
    heading += "\\fB" + Roff(row.name) + "\\fR";
    if (row.value == OptionValue::kRequired) {
        heading += " \\fI" + Roff(row.valueName) + "\\fR";
    } else if (row.value == OptionValue::kOptional) {
        heading += "[=\\fI" + Roff(row.valueName) + "\\fR]";
    }
    return heading;
}

const char kDescription[] =
    ".SH DESCRIPTION\n"
    "korvane\\-scan scans a page, or every sheet of a document feeder, from a TWAIN source and saves it "
    "as PNG, TIFF, JPEG, PDF, BMP or Netpbm files. The source is chosen by its product name, through the TWAIN "
    "selection dialog, or is the Data Source Manager's default one. Without scan settings the source "
    "keeps its current settings; \\fB\\-\\-list\\-options\\fR shows what it accepts.\n"
    ".PP\n"
    "A file appears only once its image has arrived, and a batch that stops midway keeps the pages saved "
    "before the one that failed. Standard output that is a regular file (a shell's >) is written as the "
    "image arrives and cut back to where the image began when the scan fails or is stopped, so it holds "
    "what it held before; only a kill that cannot be caught (SIGKILL, a power cut) can leave part of an "
    "image there. Short options take their value attached too (\\fB\\-r75\\fR), long ones "
    "after an equals sign (\\fB\\-\\-dpi=75\\fR).\n";

const char kClosing[] =
    ".SH ENVIRONMENT\n"
    ".TP\n\\fBKORVANE_TWAIN_PATH\\fR\n"
    "More folders of TWAIN sources (*.ds), colon\\-separated, after the twain_32 folder beside the tool.\n"
    ".TP\n\\fBKORVANE_TWAIN_SELECT\\fR\n"
    "The product name of the source taken without \\fB\\-\\-source\\fR.\n"
    ".TP\n\\fBTMPDIR\\fR\n"
    "The temporary folder for \\fB\\-o \\-\\fR (default /tmp).\n"
    ".SH EXIT STATUS\n"
    ".TP\n0\nThe image was saved.\n"
    ".TP\n1\nThe command line was wrong.\n"
    ".TP\n2\nNo such source.\n"
    ".TP\n3\nThe scan was cancelled.\n"
    ".TP\n4\nThe TWAIN source or manager failed, or sent an image the tool cannot take.\n"
    ".TP\n5\nThe output could not be written (or, written in place, cut back after a scan that failed), or its "
    "format cannot hold the image sent.\n"
    ".TP\n6\nThe document feeder is empty.\n"
    ".SH EXAMPLES\n"
    ".nf\n"
    "korvane\\-scan \\-\\-list\n"
    "korvane\\-scan \\-\\-list\\-options \\-\\-source \"Korvane Virtual Scanner\"\n"
    "korvane\\-scan \\-\\-dpi 300 \\-\\-mode color \\-\\-output page.png\n"
    "korvane\\-scan \\-\\-batch=page\\-%03d.png \\-\\-duplex \\-\\-skip\\-blank \\-\\-dpi 200\n"
    "korvane\\-scan \\-\\-batch \\-\\-duplex \\-\\-mode gray \\-o document.pdf\n"
    ".fi\n"
    ".SH SEE ALSO\n"
    ".BR scanimage (1)\n";

}  // namespace

std::string ManualPage(const std::string& version) {
    std::string page = ".\\\" Generated from korvane-scan's option table; do not edit.\n"
                       ".TH KORVANE\\-SCAN 1 \"\" \"korvane\\-scan " +
                       Roff(version) +
                       "\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "korvane\\-scan \\- scan pages from a TWAIN source into image files\n"
                       ".SH SYNOPSIS\n"
                       ".B korvane\\-scan\n"
                       "[\\fIOPTION\\fR]...\n";
    page += kDescription;
    page += ".SH OPTIONS\n";
    std::size_t count = 0;
    const OptionRow* table = OptionTable(&count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 || table[i].group != table[i - 1].group) {
            page += ".SS \"" + Roff(GroupTitle(table[i].group)) + "\"\n";
        }
        page += ".TP\n" + OptionHeading(table[i]) + "\n" + Paragraph(table[i].help) + "\n";
    }
    return page + kClosing;
}

}  // namespace scan
