// The two ways the benchmarks take an image from the bench source: through
// a CMemBufDSManager, and by a raw loop that sends the same triplets to the
// Data Source Manager's entry point with a block and buffer of its own.
#ifndef KORVANE_BENCH_TRANSFER_PATHS_H
#define KORVANE_BENCH_TRANSFER_PATHS_H

#include "bench_host.h"
#include "bench_source.h"

namespace bench {

// Sets the image that the bench source serves next; false when the module
// that LoadLibraryA finds is not the bench source.
bool ConfigureSource(const bench::Image& image);

// A manager on a host window of its own, with the bench source open and
// enabled (without its user interface).
class ManagerPath {
public:
    ManagerPath();
    ~ManagerPath();
    ManagerPath(const ManagerPath&) = delete;
    ManagerPath& operator=(const ManagerPath&) = delete;

    bool opened() const { return opened_; }
    ExposedManager& manager() { return manager_; }

    // The source's ready event, through the event window as a message loop
    // would bring it.
    void MakeReady();
    // StartImage, FetchData until it returns null, EndImage. The bytes
    // delivered; 0 unless the whole image came and ended.
    TW_UINT32 TakeImage();

private:
    PlainWindow window_{"Korvane Bench"};
    ExposedManager manager_;
    bool opened_ = false;
};

// DAT_SETUPMEMXFER, a buffer of the Preferred size, DAT_IMAGEMEMXFER until
// TWRC_XFERDONE, MSG_ENDXFER: exactly what the manager sends for an image.
class RawPath {
public:
    RawPath();
    bool loaded() const { return entry_ != nullptr; }
    // The bytes delivered; 0 unless the whole image came and ended.
    TW_UINT32 TakeImage();

private:
    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

    DSMENTRYPROC entry_ = nullptr;
    TW_IDENTITY origin_{};
    TW_IDENTITY destination_{};
};

}  // namespace bench

#endif  // KORVANE_BENCH_TRANSFER_PATHS_H
