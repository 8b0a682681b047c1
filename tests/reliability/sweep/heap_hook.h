// The sweep program's replacement of the global allocation functions: it
// counts the allocations the library itself makes (its code is the
// caller), fails the Nth of them, and knows which are still live. The
// library shares this process's allocator on Linux; a Windows DLL would
// not, so this is Linux only.
#ifndef KORVANE_RELIABILITY_HEAP_HOOK_H
#define KORVANE_RELIABILITY_HEAP_HOOK_H

namespace heaphook {

// Counting from now; no allocation fails.
void Reset();
// The library's allocation numbered n (1-based, from the last Reset) fails:
// null from the nothrow forms, std::bad_alloc from the others.
void FailNth(int n);
// Every allocation of the library from the Nth on fails.
void FailFrom(int n);
int LibraryAllocations();
// Blocks the library allocated and nobody has freed yet.
int LiveLibraryBlocks();

}  // namespace heaphook

#endif  // KORVANE_RELIABILITY_HEAP_HOOK_H
