// The library's version and a text for every status and condition code.
#include <cstddef>

// Both headers define the version: were they to differ, the second
// definition would fail this file's build.
#include "Korvane.h"
#include "KorvaneC.h"

namespace {

// The texts are string literals, so the pointers handed to callers stay valid while the library is
// loaded and must not be freed.
struct CodeText {
    korvane_int32 code;
    const char* text;
};

// The order of the entries is free, but each code should appear once, because Find keeps the last
// match.
constexpr CodeText kStatusTexts[] = {
    {KORVANE_SUCCESS, "success"},
    {KORVANE_FAILURE, "the operation failed; the condition code tells why"},
    {KORVANE_CHECK_STATUS, "the source took a value close to the one asked for"},
    {KORVANE_CANCEL, "cancelled"},
    {KORVANE_DS_EVENT, "the message was an event of the source"},
    {KORVANE_NOT_DS_EVENT, "the message was not an event of the source"},
    {KORVANE_XFER_DONE, "the image is complete"},
    {KORVANE_END_OF_LIST, "the end of a list: no (further) source or page, or no source of that name"},
    {KORVANE_BAD_ARGUMENT, "bad argument: a null handle or pointer, or a value out of range"},
    {KORVANE_WRONG_STATE, "called out of order: no source open, not enabled or no image ready"},
    {KORVANE_NO_MEMORY, "not enough memory"},
    {KORVANE_NO_MANAGER, "the TWAIN Data Source Manager could not be loaded; is TWAIN installed?"},
    {KORVANE_TIMED_OUT, "the wait ran out of time"},
};

// The gaps are harmless: 7 and 8 are not listed and get the text for an unknown code.
constexpr CodeText kConditionTexts[] = {
    {0, "no failure"},
    {1, "failure of an unknown kind"},
    {2, "not enough memory"},
    {3, "no such source"},
    {4, "the source is in use by another application"},
    {5, "the source failed and has reported it to the user"},
    {6, "the source does not know this capability"},
    {9, "an unknown or unsupported request"},
    {10, "a value out of range"},
    {11, "a request out of order"},
    {12, "an unknown destination"},
};

// Taking the array by reference lets the compiler supply its length, so a new entry needs no count
// changed elsewhere. An unknown code is not an error: asking for condition 7 yields the fallback
// text and KORVANE_SUCCESS.
template <std::size_t N>
korvane_status Find(const CodeText (&table)[N], korvane_int32 code, const char* unknown,
                    const char** text) {
    if (text == nullptr) {
        return KORVANE_BAD_ARGUMENT;
    }
    *text = unknown;
    for (const CodeText& entry : table) {
        if (entry.code == code) {
            *text = entry.text;
        }
    }
    return KORVANE_SUCCESS;
}

}  // namespace

extern "C" {

korvane_status KORVANE_CALL korvane_version(korvane_uint32* major, korvane_uint32* minor,
                                            korvane_uint32* patch) {
    // All three pointers are checked before the first write, so a refused call changes nothing.
    if (major == nullptr || minor == nullptr || patch == nullptr) {
        return KORVANE_BAD_ARGUMENT;
    }
    *major = KORVANE_VERSION_MAJOR;
    *minor = KORVANE_VERSION_MINOR;
    *patch = KORVANE_VERSION_PATCH;
    return KORVANE_SUCCESS;
}

korvane_status KORVANE_CALL korvane_status_text(korvane_status status, const char** text) {
    return Find(kStatusTexts, status, "an unknown status code", text);
}

// The 16-bit code widens to the table's 32-bit type without loss, so even 65535 stays positive and
// cannot match a negative entry.
korvane_status KORVANE_CALL korvane_condition_text(korvane_uint16 condition, const char** text) {
    return Find(kConditionTexts, condition, "an unknown condition code", text);
}

}  // extern "C"
