// Test controls of the heap, in the style of the Win32 layer's: a test
// program linked with korvane_heap_faults has its global allocation
// functions replaced, counts the allocations the library itself makes (its
// code is the caller), can make the Nth of them fail, and knows which are
// still live. Linux only: the library shares this process's allocator
// there, while a Windows DLL keeps its own.
#ifndef KORVANE_TESTS_HEAP_FAULTS_H
#define KORVANE_TESTS_HEAP_FAULTS_H

namespace testhost {
namespace heap {

// Counting from now; no allocation fails. Live blocks stay known.
void Reset();
// The library's allocation numbered n (1-based, from the last Reset) fails:
// null from the nothrow forms, std::bad_alloc from the others. 0 clears.
void FailNth(int n);
// Every allocation of the library from the Nth on fails. 0 clears.
void FailFrom(int n);
// The library's allocations since the last Reset, failed ones included.
int LibraryAllocations();
// The library's allocations since the last Reset that were made to fail.
int FailedAllocations();
// Blocks the library allocated and nobody has freed yet.
int LiveLibraryBlocks();

}  // namespace heap
}  // namespace testhost

#endif  // KORVANE_TESTS_HEAP_FAULTS_H
