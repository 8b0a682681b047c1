#include "bash_completion.h"

#include "option_table.h"

namespace scan {

namespace {

// "-m|--mode": the patterns of a case branch.
std::string Patterns(const OptionRow& row) {
    return (row.shortName != 0 ? std::string("-") + row.shortName + "|" : std::string()) + row.name;
}

std::string Branch(const OptionRow& row) {
    const std::string words = row.completions;
    std::string body;
    if (words == "FILE") {
        body = "COMPREPLY=($(compgen -f -- \"$cur\"))";
    } else if (words == "SOURCE") {
        // Product names hold spaces: each one quoted as a whole word.
        body = "local name\n"
               "        while IFS= read -r name; do\n"
               "            [[ $name == \"$cur\"* ]] && COMPREPLY+=(\"$(printf '%q' \"$name\")\")\n"
               "        done < <(\"$1\" --list 2>/dev/null)";
    } else if (!words.empty()) {
        body = "COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))";
    }
    return "    " + Patterns(row) + ")\n        " + (body.empty() ? "" : body + "\n        ") + "return ;;\n";
}

}  // namespace

std::string BashCompletion() {
    std::string script =
        "# bash completion for korvane-scan. Generated from its option table; do not edit.\n"
        "_korvane_scan() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    COMPREPLY=()\n"
        "    # bash splits --mode=gray at the equals sign.\n"
        "    if [[ $cur == = ]]; then\n"
        "        cur=\n"
        "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
        "    fi\n"
        "    case $prev in\n";
    std::string names;
    std::size_t count = 0;
    const OptionRow* table = OptionTable(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const OptionRow& row = table[i];
        // An optional value is only ever attached, so the next word is
        // another option.
        if (row.value == OptionValue::kRequired) {
            script += Branch(row);
        }
        names += std::string(names.empty() ? "" : " ") + row.name;
        if (row.shortName != 0) {
            names += std::string(" -") + row.shortName;
        }
    }
    script += "    esac\n"
              "    COMPREPLY=($(compgen -W \"" +
              names +
              "\" -- \"$cur\"))\n"
              "}\n"
              "complete -F _korvane_scan korvane-scan\n";
    return script;
}

}  // namespace scan
