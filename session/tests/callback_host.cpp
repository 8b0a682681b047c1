// A TWAIN 2 host, for the recorder's tests: it loads the manager given
// (the recorder), takes the manager's entry points and makes every later
// call through them, registers a callback for its source, and then plays
// the source, signalling a transfer in the source's own name as a source
// that imports the manager does. Exit code 0 when the host saw what it
// would have seen without the recorder: its own callback, called once
// with the source's event, and its records as it gave them. With "reload"
// after the manager, it then unloads the manager, as many hosts do after a
// scan, and opens and closes it once more. With "import SOURCE.dll" the
// source's call comes from that DLL, which imports the manager by name.
// With "noclose" it ends without closing the source or the manager, as a
// host that exits mid-session does. With "fork" (not on Windows) it forks
// a child mid-session that ends at once through exit(), as a source's
// helper process may.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "KorvaneTwain.h"
#include "twain2_records.h"

namespace {

int heard = 0;
TW_UINT32 heardFrom = 0;
TW_UINT16 heardMessage = 0;

TW_UINT16 TWAIN_CALL HostCallback(pTW_IDENTITY origin, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                  TW_MEMREF) {
    ++heard;
    heardFrom = origin != nullptr ? origin->Id : 0;
    heardMessage = dg == DG_CONTROL && dat == DAT_NULL ? msg : 0;
    return TWRC_SUCCESS;
}

TW_IDENTITY Identity(const char* product) {
    TW_IDENTITY identity{};
    identity.ProtocolMajor = 2;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE | 0x20000000;  // DF_APP2
    std::strncpy(identity.ProductName, product, sizeof(identity.ProductName) - 1);
    return identity;
}

int Fail(const char* what) {
    std::fprintf(stderr, "callback_host: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        return Fail("usage: callback_host MANAGER [reload | noclose | import SOURCE.dll]");
    }
    const bool reload = argc == 3 && std::strcmp(argv[2], "reload") == 0;
    const bool close = !(argc == 3 && std::strcmp(argv[2], "noclose") == 0);
    const bool forks = argc == 3 && std::strcmp(argv[2], "fork") == 0;
    const char* importing = argc == 4 && std::strcmp(argv[2], "import") == 0 ? argv[3] : nullptr;
    HMODULE module = LoadLibraryA(argv[1]);
    FARPROC exported = module != nullptr ? GetProcAddress(module, MAKEINTRESOURCEA(1)) : nullptr;
    if (exported == nullptr) {
        return Fail("the manager has no DSM_Entry");
    }
    const auto manager = reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(exported));
    TW_IDENTITY app = Identity("Callback Host");
    HWND window = nullptr;
    if (manager(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window) != TWRC_SUCCESS) {
        return Fail("MSG_OPENDSM failed");
    }
    TW_ENTRYPOINT entry{};
    entry.Size = sizeof(entry);
    if (manager(&app, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry) != TWRC_SUCCESS ||
        entry.DSM_Entry == nullptr || entry.DSM_MemAllocate == nullptr) {
        return Fail("no entry points");
    }
    TW_IDENTITY source = Identity("Callback Source");
    if (entry.DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) {
        return Fail("MSG_OPENDS failed");
    }
    TW_CALLBACK callback{reinterpret_cast<TW_MEMREF>(&HostCallback), 7, 0};
    if (entry.DSM_Entry(&app, &source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback) !=
        TWRC_SUCCESS) {
        return Fail("MSG_REGISTER_CALLBACK failed");
    }
    if (callback.CallBackProc != reinterpret_cast<TW_MEMREF>(&HostCallback) || callback.RefCon != 7) {
        return Fail("the callback record came back changed");
    }
    // The source's own identity, as it keeps it: another record than the
    // host's, with the same Id and name.
    TW_IDENTITY sourceItself = source;
    if (importing != nullptr) {
        HMODULE sourceModule = LoadLibraryA(importing);
        FARPROC signal = sourceModule != nullptr ? GetProcAddress(sourceModule, "SignalTransfer") : nullptr;
        if (signal == nullptr) {
            return Fail("the importing source has no SignalTransfer");
        }
        typedef TW_UINT16(TWAIN_CALL * Signal)(pTW_IDENTITY, pTW_IDENTITY);
        if (reinterpret_cast<Signal>(reinterpret_cast<void (*)()>(signal))(&sourceItself, &app) != TWRC_SUCCESS) {
            return Fail("the importing source's DAT_NULL failed");
        }
    } else if (manager(&sourceItself, &app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr) != TWRC_SUCCESS) {
        return Fail("the source's DAT_NULL failed");
    }
    if (heard != 1 || heardFrom != source.Id || heardMessage != MSG_XFERREADY) {
        return Fail("the host's callback did not hear the source's MSG_XFERREADY once");
    }
    TW_HANDLE memory = entry.DSM_MemAllocate(16);
    entry.DSM_MemFree(memory);
#if !defined(_WIN32)
    if (forks) {
        const pid_t child = fork();
        if (child == 0) {
            std::exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return Fail("the forked child did not end well");
        }
    }
#else
    static_cast<void>(forks);
#endif
    if (!close) {
        return 0;
    }
    entry.DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
    entry.DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
    if (reload) {
        FreeLibrary(module);
        module = LoadLibraryA(argv[1]);
        exported = module != nullptr ? GetProcAddress(module, MAKEINTRESOURCEA(1)) : nullptr;
        if (exported == nullptr) {
            return Fail("the manager did not load again");
        }
        const auto again = reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(exported));
        if (again(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window) != TWRC_SUCCESS ||
            again(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window) != TWRC_SUCCESS) {
            return Fail("the manager loaded again does not open and close");
        }
    }
    return 0;
}
