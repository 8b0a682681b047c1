// A window class whose procedure logs every message it receives, so tests
// can check which messages came and in what order, and can make it answer
// a message its own way instead of through DefWindowProcA.
#ifndef KORVANE_TESTS_WIN32_RECORDING_WINDOW_H
#define KORVANE_TESTS_WIN32_RECORDING_WINDOW_H

#include <windows.h>
#include <win32_test.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace testhost {

struct Received {
    DWORD thread;
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct Book {
    std::mutex mutex;
    std::vector<Received> log;
    std::map<UINT, LRESULT> answers;
};

inline Book& TheBook() {
    static Book book;
    return book;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Book& book = TheBook();
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        book.log.push_back({GetCurrentThreadId(), hwnd, message, wParam, lParam});
        const auto answer = book.answers.find(message);
        if (answer != book.answers.end()) {
            return answer->second;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr int kExtraBytes = 16;

inline const char* ClassName() {
    static const char* name = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.cbWndExtra = kExtraBytes;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "Win32LayerRecording";
        RegisterClassA(&wc);
        return "Win32LayerRecording";
    }();
    return name;
}

inline HWND Make(const char* title = "", DWORD style = WS_OVERLAPPED, HWND parent = nullptr) {
    return CreateWindowExA(0, ClassName(), title, style, 0, 0, 10, 10, parent, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

inline void Answer(UINT message, LRESULT result) {
    std::lock_guard<std::mutex> lock(TheBook().mutex);
    TheBook().answers[message] = result;
}

inline std::vector<Received> Log() {
    std::lock_guard<std::mutex> lock(TheBook().mutex);
    return TheBook().log;
}

inline std::vector<UINT> MessagesTo(HWND hwnd) {
    std::vector<UINT> messages;
    for (const Received& r : Log()) {
        if (r.hwnd == hwnd) {
            messages.push_back(r.message);
        }
    }
    return messages;
}

// WM_DESTROY and WM_NCDESTROY, with their windows, in the order they came.
inline std::vector<std::pair<HWND, UINT>> DestroyMessages() {
    std::vector<std::pair<HWND, UINT>> order;
    for (const Received& r : Log()) {
        if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) {
            order.emplace_back(r.hwnd, r.message);
        }
    }
    return order;
}

// Each test starts with an empty log, no answers and no pending failure.
class Test : public ::testing::Test {
protected:
    void SetUp() override {
        ClassName();
        Reset();
    }
    void TearDown() override { Reset(); }

private:
    static void Reset() {
        win32layer::test::ClearFailures();
        std::lock_guard<std::mutex> lock(TheBook().mutex);
        TheBook().log.clear();
        TheBook().answers.clear();
    }
};

}  // namespace testhost

#endif  // KORVANE_TESTS_WIN32_RECORDING_WINDOW_H
