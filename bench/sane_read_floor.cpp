// The floor of a SANE frontend: a backend's own read of one page (or of
// every sheet its feeder holds), through the smallest frontend there is —
// open, set the options given, start, sane_read into one buffer until the
// end — and, with --output, each buffer written to a file as it comes, as
// dd would write it. One process, so it pays SANE's start once, as any
// frontend does: no frontend can scan and save the page in less.
//
//   sane_read_floor DEVICE [--batch] [--output FILE] [NAME=VALUE...]
//
// Exits nonzero on any SANE or write error.
#include <fcntl.h>
#include <sane/sane.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool SetOption(SANE_Handle device, const char* name, const char* text) {
    for (SANE_Int index = 1;; ++index) {
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(device, index);
        if (option == nullptr) {
            std::fprintf(stderr, "sane_read_floor: the device has no option %s\n", name);
            return false;
        }
        if (option->name == nullptr || std::strcmp(option->name, name) != 0) {
            continue;
        }
        SANE_Status status = SANE_STATUS_INVAL;
        if (option->type == SANE_TYPE_STRING) {
            std::vector<char> value(static_cast<std::size_t>(option->size) + 1, '\0');
            std::strncpy(value.data(), text, static_cast<std::size_t>(option->size));
            status = sane_control_option(device, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
        } else if (option->type == SANE_TYPE_FIXED) {
            SANE_Word value = SANE_FIX(std::strtod(text, nullptr));
            status = sane_control_option(device, index, SANE_ACTION_SET_VALUE, &value, nullptr);
        } else if (option->type == SANE_TYPE_INT || option->type == SANE_TYPE_BOOL) {
            SANE_Word value = static_cast<SANE_Word>(std::strtol(text, nullptr, 10));
            status = sane_control_option(device, index, SANE_ACTION_SET_VALUE, &value, nullptr);
        }
        if (status != SANE_STATUS_GOOD) {
            std::fprintf(stderr, "sane_read_floor: %s=%s: %s\n", name, text, sane_strstatus(status));
            return false;
        }
        return true;
    }
}

bool WriteAll(int file, const SANE_Byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(file, data, size);
        if (written < 0) {
            std::perror("sane_read_floor: write");
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// One page read to its end (and written to file, unless it is -1): the
// bytes, or -1 on an error; 0 when the feeder is empty.
long long ReadPage(SANE_Handle device, std::vector<SANE_Byte>& buffer, int file) {
    long long total = 0;
    for (;;) {
        SANE_Status status = sane_start(device);
        if (status == SANE_STATUS_NO_DOCS) {
            return total;
        }
        if (status != SANE_STATUS_GOOD) {
            std::fprintf(stderr, "sane_read_floor: sane_start: %s\n", sane_strstatus(status));
            return -1;
        }
        SANE_Parameters parameters{};
        sane_get_parameters(device, &parameters);
        SANE_Int length = 0;
        while ((status = sane_read(device, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length)) ==
               SANE_STATUS_GOOD) {
            total += length;
            if (file >= 0 && !WriteAll(file, buffer.data(), static_cast<std::size_t>(length))) {
                return -1;
            }
        }
        if (status != SANE_STATUS_EOF) {
            std::fprintf(stderr, "sane_read_floor: sane_read: %s\n", sane_strstatus(status));
            return -1;
        }
        if (parameters.last_frame) {
            return total;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sane_read_floor DEVICE [--batch] [--output FILE] [NAME=VALUE...]\n");
        return 2;
    }
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "sane_read_floor: sane_init failed\n");
        return 1;
    }
    SANE_Handle device = nullptr;
    SANE_Status status = sane_open(argv[1], &device);
    if (status != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "sane_read_floor: sane_open %s: %s\n", argv[1], sane_strstatus(status));
        sane_exit();
        return 1;
    }
    bool batch = false;
    bool ok = true;
    int file = -1;
    for (int i = 2; i < argc && ok; ++i) {
        const std::string argument = argv[i];
        if (argument == "--batch") {
            batch = true;
            continue;
        }
        if (argument == "--output" && i + 1 < argc) {
            file = open(argv[++i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (file < 0) {
                std::perror("sane_read_floor: open");
                ok = false;
            }
            continue;
        }
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "sane_read_floor: %s is not NAME=VALUE\n", argv[i]);
            ok = false;
            break;
        }
        ok = SetOption(device, argument.substr(0, equals).c_str(), argument.c_str() + equals + 1);
    }
    std::vector<SANE_Byte> buffer(1 << 16);
    long long total = 0;
    int pages = 0;
    while (ok) {
        const long long page = ReadPage(device, buffer, file);
        ok = page >= 0;
        if (page <= 0) {
            break;
        }
        total += page;
        ++pages;
        if (!batch) {
            break;
        }
    }
    sane_cancel(device);
    sane_close(device);
    sane_exit();
    if (file >= 0 && close(file) != 0) {
        std::perror("sane_read_floor: close");
        ok = false;
    }
    if (ok) {
        std::printf("%lld bytes in %d pages\n", total, pages);
    }
    return ok && pages > 0 ? 0 : 1;
}
