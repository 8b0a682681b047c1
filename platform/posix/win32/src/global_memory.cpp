// Global memory. A fixed block is its own handle, as on Windows. A moveable
// block's handle comes from a reserved range of inaccessible addresses, so
// it is never a heap address, and a stale one is neither found in the table
// nor readable through.
#include <windows.h>
#include <win32_test.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "failure_injection.h"

namespace {

// A larger request fails as one Windows cannot meet: a garbage size
// (0xFFFFFFFF) must not reach malloc, which under the sanitizers aborts
// instead of returning null.
constexpr SIZE_T kMaxBlockBytes = SIZE_T{1} << 30;

// Handle values for moveable blocks; reused only after every one has been
// handed out, and never while in use.
constexpr std::size_t kHandleSlots = std::size_t{1} << 23;
// Spaces the handles 8 bytes apart: 2^23 slots take 64 MiB of address space.
constexpr std::size_t kHandleStride = 8;

// Bookkeeping for one block. `size` is what the caller asked for; `capacity` is what may be used
// without moving and stays larger after a shrink in place. Only moveable blocks have a nonzero
// `locks`.
struct Block {
    bool moveable = false;
    void* data = nullptr;  // null for a discarded (zero-sized) moveable block
    SIZE_T size = 0;
    SIZE_T capacity = 0;
    unsigned locks = 0;
};

// The mutex guards every member. The helpers below take the heap by reference and don't lock, so
// their callers must already hold it.
struct GlobalHeap {
    std::mutex mutex;
    std::unordered_map<HGLOBAL, Block> blocks;
    // Finds the handle from a data address, for GlobalHandle. It holds just the moveable blocks
    // that have memory, and must follow each move, discard and free.
    std::unordered_map<void*, HGLOBAL> moveableByData;
    // Sum of the `size` of all blocks in the table, not of their capacities.
    SIZE_T liveBytes = 0;
    unsigned char* handleSpace = nullptr;
    std::size_t nextSlot = 0;
};

GlobalHeap& Heap() {
    // Never deleted, so that blocks can still be freed while static objects are being destroyed.
    static GlobalHeap* heap = new GlobalHeap();
    return *heap;
}

HGLOBAL NewMoveableHandle(GlobalHeap& heap) {
    if (heap.handleSpace == nullptr) {
        // Reserves addresses only: PROT_NONE makes any access through a handle fault, and
        // MAP_NORESERVE asks for no swap space.
        void* space = mmap(nullptr, kHandleSlots * kHandleStride, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (space == MAP_FAILED) {
            return nullptr;
        }
        heap.handleSpace = static_cast<unsigned char*>(space);
    }
    for (std::size_t tried = 0; tried < kHandleSlots; ++tried) {
        HGLOBAL candidate = heap.handleSpace + heap.nextSlot * kHandleStride;
        // Advances even when the slot turns out to be taken, so the search goes on round the range
        // and a handle just freed is not given out next.
        heap.nextSlot = (heap.nextSlot + 1) % kHandleSlots;
        if (heap.blocks.count(candidate) == 0) {
            return candidate;
        }
    }
    return nullptr;
}

// Never a zero-byte malloc: every block has an address of its own.
void* AllocateBytes(SIZE_T bytes, bool zero) {
    const SIZE_T real = bytes != 0 ? bytes : 1;
    return zero ? std::calloc(real, 1) : std::malloc(real);
}

// Null for an unknown handle. The pointer stays valid when other blocks are added, but not after
// this block's entry is erased.
Block* FindBlock(GlobalHeap& heap, HGLOBAL mem) {
    const auto found = heap.blocks.find(mem);
    return found != heap.blocks.end() ? &found->second : nullptr;
}

HGLOBAL FailWith(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// Resizes a block's memory: in place when it fits, else moved if allowed.
bool ResizeData(Block& block, SIZE_T bytes, bool mayMove, bool zero) {
    const SIZE_T oldSize = block.size;
    // A discarded block has nothing to move, so it gets fresh memory even when `mayMove` is false.
    if (block.data == nullptr) {
        block.data = AllocateBytes(bytes, zero);
        if (block.data == nullptr) {
            return false;
        }
        block.capacity = bytes;
    } else if (mayMove) {
        // At least one byte is requested, because realloc with size 0 may free the block. On
        // failure the old memory is untouched and the block is left as it was.
        void* moved = std::realloc(block.data, bytes != 0 ? bytes : 1);
        if (moved == nullptr) {
            return false;
        }
        block.data = moved;
        block.capacity = bytes;
    } else if (bytes > block.capacity) {
        return false;
    }
    // Clears from the old size, not the capacity: with capacity 100 and size 40, growing to 80 in
    // place would otherwise show stale bytes 40 to 79.
    if (zero && bytes > oldSize) {
        std::memset(static_cast<unsigned char*>(block.data) + oldSize, 0, bytes - oldSize);
    }
    block.size = bytes;
    return true;
}

HGLOBAL ReAllocMoveable(GlobalHeap& heap, HGLOBAL mem, Block& block, SIZE_T bytes, UINT flags) {
    // A locked block's address is in use, so it may move only when the caller passes
    // GMEM_MOVEABLE.
    const bool mayMove = block.locks == 0 || (flags & GMEM_MOVEABLE) != 0;
    if (bytes == 0) {
        // Only an unlocked block asked to move may be discarded.
        if ((flags & GMEM_MOVEABLE) == 0 || block.locks != 0) {
            return FailWith(ERROR_INVALID_PARAMETER);
        }
        // Works for an already discarded block too: erasing a null key that is not in the map and
        // freeing null both do nothing.
        heap.moveableByData.erase(block.data);
        std::free(block.data);
        heap.liveBytes -= block.size;
        // The table entry stays, so the handle remains valid and a later GlobalReAlloc can give it
        // memory again.
        block = Block{true, nullptr, 0, 0, 0};
        return mem;
    }
    void* oldData = block.data;
    const SIZE_T oldSize = block.size;
    if (!ResizeData(block, bytes, mayMove, (flags & GMEM_ZEROINIT) != 0)) {
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (block.data != oldData) {
        heap.moveableByData.erase(oldData);
        // The handle stays the same while the memory moved, so the reverse map needs the new
        // address as its key.
        heap.moveableByData[block.data] = mem;
    }
    heap.liveBytes += block.size;
    heap.liveBytes -= oldSize;
    return mem;
}

HGLOBAL ReAllocFixed(GlobalHeap& heap, HGLOBAL mem, Block& block, SIZE_T bytes, UINT flags) {
    // Works on a copy, so a failed resize leaves the table entry unchanged.
    Block resized = block;
    // A fixed block moves only when it outgrows its capacity and the caller allows it; any smaller
    // size is handled in place and keeps the handle.
    if (!ResizeData(resized, bytes, (flags & GMEM_MOVEABLE) != 0 && bytes > block.capacity,
                    (flags & GMEM_ZEROINIT) != 0)) {
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    heap.liveBytes += resized.size;
    heap.liveBytes -= block.size;
    // The address is the key. The old entry must go first, since emplace would keep it if the
    // address were unchanged. `block` refers to that entry and is unusable from here on.
    heap.blocks.erase(mem);
    heap.blocks.emplace(resized.data, resized);
    return resized.data;
}

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    // ShouldFail comes first so that an oversized request is counted as well.
    if (win32layer::ShouldFail(win32layer::test::Op::GlobalAlloc) || bytes > kMaxBlockBytes) {
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    const bool zero = (flags & GMEM_ZEROINIT) != 0;
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    if ((flags & GMEM_MOVEABLE) == 0) {
        void* data = AllocateBytes(bytes, zero);
        if (data == nullptr) {
            return FailWith(ERROR_NOT_ENOUGH_MEMORY);
        }
        heap.blocks.emplace(data, Block{false, data, bytes, bytes, 0});
        heap.liveBytes += bytes;
        return data;
    }
    // Nothing is recorded for the handle until the block is added at the end, so a failed
    // allocation below merely skips a slot.
    HGLOBAL handle = NewMoveableHandle(heap);
    if (handle == nullptr) {
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    // A zero-sized moveable block is born discarded: a handle without memory.
    void* data = nullptr;
    if (bytes != 0) {
        data = AllocateBytes(bytes, zero);
        if (data == nullptr) {
            return FailWith(ERROR_NOT_ENOUGH_MEMORY);
        }
        heap.moveableByData.emplace(data, handle);
    }
    heap.blocks.emplace(handle, Block{true, data, bytes, bytes, 0});
    heap.liveBytes += bytes;
    return handle;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    // Shares the GlobalAlloc counter, so a failure injected there can hit either function.
    if (win32layer::ShouldFail(win32layer::test::Op::GlobalAlloc) || bytes > kMaxBlockBytes) {
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    Block* block = FindBlock(heap, mem);
    if (block == nullptr) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    return block->moveable ? ReAllocMoveable(heap, mem, *block, bytes, flags)
                           : ReAllocFixed(heap, mem, *block, bytes, flags);
}

LPVOID WINAPI GlobalLock(HGLOBAL mem) {
    if (win32layer::ShouldFail(win32layer::test::Op::GlobalLock)) {
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    Block* block = FindBlock(heap, mem);
    if (block == nullptr) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    // Fixed blocks keep a lock count of zero; a discarded block has nothing
    // to lock.
    if (block->moveable && block->data != nullptr) {
        ++block->locks;
    }
    // Null for a discarded block, without setting the last error.
    return block->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    Block* block = FindBlock(heap, mem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!block->moveable) {
        return TRUE;
    }
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // With two locks the first call returns TRUE and the second FALSE with NO_ERROR.
    if (--block->locks > 0) {
        return TRUE;
    }
    SetLastError(NO_ERROR);
    return FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
    if (mem == nullptr) {
        return nullptr;
    }
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    Block* block = FindBlock(heap, mem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    // A locked block is freed all the same, as Windows does.
    if (block->moveable && block->data != nullptr) {
        // Left behind, the entry would tie the address to a dead handle once malloc gives it out
        // again.
        heap.moveableByData.erase(block->data);
    }
    std::free(block->data);
    // Must come before the erase, which destroys what `block` points to.
    heap.liveBytes -= block->size;
    heap.blocks.erase(mem);
    return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
    if (win32layer::ShouldFail(win32layer::test::Op::GlobalSize)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    const Block* block = FindBlock(heap, mem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

UINT WINAPI GlobalFlags(HGLOBAL mem) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    const Block* block = FindBlock(heap, mem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    if (!block->moveable) {
        return 0;
    }
    // Capped at 255 so that a higher count cannot spill into the flag bits: 300 locks report as
    // 255.
    const UINT locks = block->locks < GMEM_LOCKCOUNT ? block->locks : GMEM_LOCKCOUNT;
    return locks | (block->data == nullptr ? GMEM_DISCARDED : 0);
}

HGLOBAL WINAPI GlobalHandle(LPCVOID mem) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    auto* key = const_cast<void*>(mem);
    // A handle is returned as it is, which covers fixed blocks; otherwise the start address of a
    // moveable block's data is looked up. An address inside a block is not found.
    if (FindBlock(heap, key) != nullptr) {
        return key;
    }
    const auto found = heap.moveableByData.find(key);
    if (found == heap.moveableByData.end()) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    return found->second;
}

}  // extern "C"

namespace win32layer {
namespace test {

int LiveGlobalBlocks() {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    // Discarded blocks count too, since their handles still have to be freed.
    return static_cast<int>(heap.blocks.size());
}

SIZE_T LiveGlobalBytes() {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    return heap.liveBytes;
}

BOOL IsLiveGlobal(HGLOBAL mem) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    return FindBlock(heap, mem) != nullptr ? TRUE : FALSE;
}

}  // namespace test
}  // namespace win32layer
