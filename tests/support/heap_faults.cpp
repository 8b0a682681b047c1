// The global allocation functions of a test program, replaced: see
// heap_faults.h.
#include "heap_faults.h"

#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The library's code, found once: allocations whose return address lies in
// it are the library's.
struct Range {
    // Run-time addresses, half-open: begin belongs to the range, end does not.
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};
Range gLibrary[8];
// -1 until the library has been found. FromLibrary retries the search while it is negative, so a
// library loaded late is still picked up.
int gLibraryRanges = -1;

// Callback of dl_iterate_phdr: returning 0 moves on to the next loaded object, 1 ends the walk at
// the first match.
int FindLibrary(dl_phdr_info* info, std::size_t, void*) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libKorvane") == nullptr) {
        return 0;
    }
    gLibraryRanges = 0;
    for (int i = 0; i < info->dlpi_phnum && gLibraryRanges < 8; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
            // p_vaddr is relative to the load address. With dlpi_addr 0x70000000, p_vaddr 0x1000
            // and p_memsz 0x2000, the range is 0x70001000 up to 0x70003000.
            gLibrary[gLibraryRanges].begin = info->dlpi_addr + ph.p_vaddr;
            gLibrary[gLibraryRanges].end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
            ++gLibraryRanges;
        }
    }
    return 1;
}

// Call with gLock held, since the first successful search fills gLibrary.
bool FromLibrary(void* caller) {
    if (gLibraryRanges < 0) {
        dl_iterate_phdr(FindLibrary, nullptr);
        if (gLibraryRanges < 0) {
            return false;
        }
    }
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    for (int i = 0; i < gLibraryRanges; ++i) {
        if (at >= gLibrary[i].begin && at < gLibrary[i].end) {
            return true;
        }
    }
    return false;
}

// Live library blocks, in a table that itself allocates nothing.
constexpr int kSlots = 4096;
// A null entry is a free slot. Forget leaves gaps, so searches scan the whole table, not the first
// gLiveCount entries.
void* gLive[kSlots];
int gLiveCount = 0;
std::atomic_flag gLock = ATOMIC_FLAG_INIT;

// A spin lock that is not recursive: code running under it must not use new or delete, or it would
// spin forever.
struct Guard {
    Guard() {
        while (gLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Guard() { gLock.clear(std::memory_order_release); }
};

int gAllocations = 0;
int gFailed = 0;
int gFailAt = 0;
int gFailFrom = 0;

// With all slots taken the block goes unrecorded and gLiveCount stays as it is.
void Remember(void* p) {
    for (int i = 0; i < kSlots; ++i) {
        if (gLive[i] == nullptr) {
            gLive[i] = p;
            ++gLiveCount;
            return;
        }
    }
}

void Forget(void* p) {
    if (gLiveCount == 0) {
        return;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (gLive[i] == p) {
            gLive[i] = nullptr;
            --gLiveCount;
            return;
        }
    }
}

void* Allocate(std::size_t size, void* caller) {
    bool library = false;
    {
        Guard guard;
        library = FromLibrary(caller);
        if (library) {
            ++gAllocations;
            // With gFailAt 3 the third allocation fails and the fourth succeeds; with gFailFrom 3
            // both fail. The count is at least 1 here, so a gFailAt of 0 matches nothing.
            if (gAllocations == gFailAt || (gFailFrom != 0 && gAllocations >= gFailFrom)) {
                ++gFailed;
                return nullptr;
            }
        }
    }
    // malloc(0) may return null, which the callers would take for a failure.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr && library) {
        Guard guard;
        Remember(p);
    }
    return p;
}

void Release(void* p) {
    if (p == nullptr) {
        return;
    }
    {
        Guard guard;
        // Before free: afterwards another thread could get the same address, and its new entry
        // would be the one removed.
        Forget(p);
    }
    std::free(p);
}

}  // namespace

namespace testhost {
namespace heap {

void Reset() {
    Guard guard;
    gAllocations = 0;
    gFailed = 0;
    gFailAt = 0;
    gFailFrom = 0;
}

void FailNth(int n) {
    Guard guard;
    gFailAt = n;
}

void FailFrom(int n) {
    Guard guard;
    gFailFrom = n;
}

int LibraryAllocations() {
    Guard guard;
    return gAllocations;
}

int FailedAllocations() {
    Guard guard;
    return gFailed;
}

int LiveLibraryBlocks() {
    Guard guard;
    return gLiveCount;
}

}  // namespace heap
}  // namespace testhost

void* operator new(std::size_t size) {
    // The return address has to be read in the operator itself; inside Allocate it would point
    // into this file.
    void* p = Allocate(size, __builtin_return_address(0));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size) {
    void* p = Allocate(size, __builtin_return_address(0));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, __builtin_return_address(0));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
