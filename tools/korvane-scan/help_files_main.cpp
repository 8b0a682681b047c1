// korvane-scan-help-files: writes korvane-scan's manual page or its bash
// completion, both made from the option table, for the build to install.
//
//   korvane-scan-help-files manual VERSION FILE
//   korvane-scan-help-files bash-completion FILE
#include <cstdio>
#include <cstring>
#include <string>

#include "bash_completion.h"
#include "manual_page.h"

int main(int argc, char** argv) {
    std::string text;
    if (argc == 4 && std::strcmp(argv[1], "manual") == 0) {
        text = scan::ManualPage(argv[2]);
    } else if (argc == 3 && std::strcmp(argv[1], "bash-completion") == 0) {
        text = scan::BashCompletion();
    } else {
        std::fputs("usage: korvane-scan-help-files manual VERSION FILE | bash-completion FILE\n", stderr);
        return 2;
    }
    const char* path = argv[argc - 1];
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(path);
        std::remove(path);
        return 1;
    }
    return 0;
}
