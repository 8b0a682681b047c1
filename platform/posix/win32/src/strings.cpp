// The lstr functions. Null pointers are handled as Windows handles them:
// no crash, a null result or the documented ordering.
#include <windows.h>

namespace {

int FoldedChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
}

int Sign(int difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// Letters compare without case first; between strings that differ only in
// case, lower case sorts first, as Windows' word sort does ("a" < "A" < "b").
int Compare(LPCSTR a, LPCSTR b, bool caseSensitive) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    for (int i = 0;; ++i) {
        const int difference = FoldedChar(a[i]) - FoldedChar(b[i]);
        if (difference != 0) {
            return Sign(difference);
        }
        if (a[i] == '\0') {
            break;
        }
    }
    if (!caseSensitive) {
        return 0;
    }
    for (int i = 0; a[i] != '\0'; ++i) {
        if (a[i] != b[i]) {
            return a[i] >= 'a' && a[i] <= 'z' ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

LPSTR WINAPI lstrcpyA(LPSTR dest, LPCSTR src) {
    if (dest == nullptr || src == nullptr) {
        return nullptr;
    }
    LPSTR out = dest;
    while ((*out++ = *src++) != '\0') {
    }
    return dest;
}

// At most maxCount - 1 characters, always terminated when maxCount > 0.
LPSTR WINAPI lstrcpynA(LPSTR dest, LPCSTR src, int maxCount) {
    if (dest == nullptr || src == nullptr) {
        return nullptr;
    }
    if (maxCount == 0) {
        return dest;
    }
    LPSTR out = dest;
    while (maxCount > 1 && *src != '\0') {
        *out++ = *src++;
        --maxCount;
    }
    *out = '\0';
    return dest;
}

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) { return Compare(a, b, true); }

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) { return Compare(a, b, false); }

int WINAPI lstrlenA(LPCSTR s) {
    if (s == nullptr) {
        return 0;
    }
    int length = 0;
    while (s[length] != '\0') {
        ++length;
    }
    return length;
}

}  // extern "C"
