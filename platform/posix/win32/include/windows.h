// The subset of the Win32 API that Korvane and its peers use, for POSIX
// systems. Names, types and behaviour follow Win32 so the same sources build
// against this header and against the real one. Test controls live in
// win32_test.h, never here.
#ifndef KORVANE_POSIX_WINDOWS_H
#define KORVANE_POSIX_WINDOWS_H

#include <cstddef>
#include <cstdint>

// Exported from the layer and seen by its users alike.
#define WIN32_API __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK
#define APIENTRY

// ---- Types ----------------------------------------------------------------

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed at 32 bits because long is 64 bits wide on 64-bit Linux; DWORD arithmetic such as tick
// differences relies on wrapping at 2^32.
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef unsigned int UINT;
typedef std::uint16_t ATOM;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::size_t SIZE_T;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* HANDLE;

// This and the other tag structs are only declared here, so that handles are distinct pointer
// types and mixing an HWND with an HMENU fails to compile. HANDLE and HGLOBAL are plain void* and
// get no such check.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HMENU__;
typedef HMENU__* HMENU;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
typedef void* HGLOBAL;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Carries no real signature: cast it to the procedure's true type before calling.
typedef std::intptr_t(WINAPI* FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct POINT {
    LONG x;
    LONG y;
};

// hwnd is null for messages posted to a thread and for the WM_QUIT made from the quit flag, whose
// wParam holds the exit code.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// cy precedes cx and y precedes x, the reverse of CreateWindowExA's parameters, so positional
// initialisers must follow this order.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// Keeps the low 16 bits, so 65537 becomes 1. The result is a number in pointer form and must not
// be dereferenced.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTATOM(i) MAKEINTRESOURCEA(i)
// Also true for null, which is why GetProcAddress tests for null before it treats a name as an
// ordinal.
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define LOWORD(l) (static_cast<WORD>(static_cast<ULONG_PTR>(l) & 0xffff))
// For 0x00050003 this gives 5 and LOWORD gives 3. Both are unsigned: a packed -1 comes back as
// 65535 unless cast to a signed 16-bit type.
#define HIWORD(l) (static_cast<WORD>((static_cast<ULONG_PTR>(l) >> 16) & 0xffff))

// ---- Constants ------------------------------------------------------------

#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)

#define WS_OVERLAPPED 0x00000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_POPUP 0x80000000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define CW_USEDEFAULT (static_cast<int>(0x80000000))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Being zero, this cannot be tested with &; a block is fixed when GMEM_MOVEABLE is absent.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_DISCARDED 0x4000
#define GMEM_INVALID_HANDLE 0x8000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NOT_LOCKED 158L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_INVALID_THREAD_ID 1444L

#define MAX_PATH 260

#define INFINITE 0xFFFFFFFF
// With a handle count of 0, the index that reports input is WAIT_OBJECT_0 + 0, so this value means
// "input is queued".
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFF
#define QS_ALLINPUT 0x04FF
#define MWMO_INPUTAVAILABLE 0x0004

// ---- kernel32 -------------------------------------------------------------

extern "C" {

// Kept per thread. Successful calls such as LoadLibraryA leave the old value in place, so read it
// only after a call has reported failure.
WIN32_API DWORD WINAPI GetLastError();
WIN32_API void WINAPI SetLastError(DWORD error);
WIN32_API DWORD WINAPI GetCurrentThreadId();
WIN32_API void WINAPI Sleep(DWORD milliseconds);
// Wraps after 2^32 ms, about 49.7 days. Subtract as DWORD: from 0xFFFFFFF0 to 0x10 gives 0x20, or
// 32 ms, across the wrap.
WIN32_API DWORD WINAPI GetTickCount();

// "foo" is opened as "foo.dll", "foo." as "foo", and "foo.so" unchanged. Each success adds a load
// that one FreeLibrary must match, except for the executable, which is not counted.
WIN32_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
WIN32_API BOOL WINAPI FreeLibrary(HMODULE module);
// Names, or ordinals through MAKEINTRESOURCEA (see win32_module.h).
WIN32_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// Do not pair the result with FreeLibrary: if someone else loaded the module, that call would take
// away their load. Null gives the executable.
WIN32_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
// A result equal to `size` means truncation: a 300-character path with size 260 yields 259
// characters, the terminator and 260.
WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

WIN32_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
WIN32_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
WIN32_API LPVOID WINAPI GlobalLock(HGLOBAL mem);
WIN32_API BOOL WINAPI GlobalUnlock(HGLOBAL mem);
// NULL on success, the handle on failure.
WIN32_API HGLOBAL WINAPI GlobalFree(HGLOBAL mem);
WIN32_API SIZE_T WINAPI GlobalSize(HGLOBAL mem);
// Low byte: lock count of a moveable block; GMEM_INVALID_HANDLE otherwise.
WIN32_API UINT WINAPI GlobalFlags(HGLOBAL mem);
WIN32_API HGLOBAL WINAPI GlobalHandle(LPCVOID mem);

WIN32_API LPSTR WINAPI lstrcpyA(LPSTR dest, LPCSTR src);
// maxCount includes the terminator: "hello" with 4 gives "hel". With 0 nothing is written, so dest
// may be left unterminated.
WIN32_API LPSTR WINAPI lstrcpynA(LPSTR dest, LPCSTR src, int maxCount);
// Case matters only as a tie-break: "Ab" sorts before "aC" because b precedes c, while "a" sorts
// before "A". Null sorts before any string.
WIN32_API int WINAPI lstrcmpA(LPCSTR a, LPCSTR b);
WIN32_API int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);
WIN32_API int WINAPI lstrlenA(LPCSTR s);

// ---- user32 ---------------------------------------------------------------

WIN32_API ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass);
WIN32_API BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
WIN32_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                      int x, int y, int width, int height, HWND parent, HMENU menu,
                                      HINSTANCE instance, LPVOID param);
WIN32_API BOOL WINAPI DestroyWindow(HWND hwnd);
WIN32_API BOOL WINAPI IsWindow(HWND hwnd);
WIN32_API HWND WINAPI GetParent(HWND hwnd);
WIN32_API DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// LONG is 32 bits, too narrow for a 64-bit pointer; use the Ptr variants for window procedures and
// pointers in user data.
WIN32_API LONG WINAPI GetWindowLongA(HWND hwnd, int index);
WIN32_API LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value);
WIN32_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
WIN32_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
WIN32_API int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
WIN32_API BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);

// Returns -1 on failure, which also counts as true, so loops should test for > 0. It blocks until
// a posted message matches or the quit flag is set, and processes sent messages meanwhile.
WIN32_API BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Never waits, and returns TRUE for WM_QUIT where GetMessageA returns FALSE, so callers must check
// msg->message. Sent messages are processed even with PM_NOREMOVE.
WIN32_API BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax,
                                   UINT removeMsg);
WIN32_API BOOL WINAPI TranslateMessage(const MSG* msg);
// Waits for input in the calling thread's queue only: `count` must be 0
// (WAIT_FAILED otherwise). Input already queued counts, as with
// MWMO_INPUTAVAILABLE, whatever `flags` and `wakeMask` say.
WIN32_API DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                                   DWORD wakeMask, DWORD flags);
WIN32_API LRESULT WINAPI DispatchMessageA(const MSG* msg);
// If the window is destroyed before retrieval, the message is dropped, and memory handed over
// through lParam then reaches no receiver that could free it.
WIN32_API BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WIN32_API BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
WIN32_API LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Sets a flag rather than queueing a message, so posted messages that pass the filter come out
// first. A second call before retrieval replaces the exit code.
WIN32_API void WINAPI PostQuitMessage(int exitCode);
WIN32_API LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WIN32_API LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam,
                                         LPARAM lParam);
// Ids from 0xC000 up; the same string always gives the same id.
WIN32_API UINT WINAPI RegisterWindowMessageA(LPCSTR name);

}  // extern "C"

#endif  // KORVANE_POSIX_WINDOWS_H
