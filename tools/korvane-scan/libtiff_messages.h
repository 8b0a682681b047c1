// libtiff would print its errors to stderr: the writers keep the first
// in a string of their own, for the tool's message, and drop warnings.
#ifndef KORVANE_SCAN_LIBTIFF_MESSAGES_H
#define KORVANE_SCAN_LIBTIFF_MESSAGES_H

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace scan {

// A libtiff message handler; `destination` is a std::string, or null for
// messages to drop.
inline int KeepFirstLibtiffMessage(TIFF*, void* destination, const char*, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(destination);
    if (message != nullptr && message->empty()) {
        char text[256];
        std::vsnprintf(text, sizeof(text), format, args);
        *message = text;
    }
    return 1;
}

// Options for TIFFClientOpenExt that send errors to `message`; null
// without memory. Freed with TIFFOpenOptionsFree.
inline TIFFOpenOptions* OptionsKeepingMessages(std::string* message) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options != nullptr) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, &KeepFirstLibtiffMessage, message);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &KeepFirstLibtiffMessage, nullptr);
    }
    return options;
}

}  // namespace scan

#endif  // KORVANE_SCAN_LIBTIFF_MESSAGES_H
