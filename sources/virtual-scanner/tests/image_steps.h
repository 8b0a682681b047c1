// Steps of a memory transfer straight through the source's DS_Entry, for
// tests that take whole images: the sizes, the image info, every strip.
#ifndef KORVANE_TESTS_VIRTUAL_SCANNER_IMAGE_STEPS_H
#define KORVANE_TESTS_VIRTUAL_SCANNER_IMAGE_STEPS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image_check.h"
#include "source_driver.h"

namespace testhost {

// Strips until the source stops answering TWRC_SUCCESS; `last` is its final
// code. The buffer is `length` bytes followed by a guard that must survive.
inline std::vector<Strip> TakeStrips(SourceDriver& source, std::size_t length, TW_UINT16& last,
                              TW_UINT32 flags = TWMF_APPOWNS | TWMF_POINTER) {
    constexpr std::size_t kGuard = 64;
    std::vector<unsigned char> buffer(length + kGuard, 0xcd);
    HGLOBAL handle = nullptr;
    std::vector<Strip> strips;
    TW_IMAGEMEMXFER block = testhost::BlockOver(buffer);
    block.Memory.Length = static_cast<TW_UINT32>(length);
    block.Memory.Flags = flags;
    if ((flags & TWMF_HANDLE) != 0) {
        handle = GlobalAlloc(GMEM_MOVEABLE, length);
        block.Memory.TheMem = handle;
    }
    for (;;) {
        last = source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block);
        if (last != TWRC_SUCCESS && last != TWRC_XFERDONE) {
            break;
        }
        const unsigned char* data = buffer.data();
        if (handle != nullptr) {
            data = static_cast<const unsigned char*>(GlobalLock(handle));
        }
        strips.push_back(Strip{block, std::vector<unsigned char>(data, data + block.BytesWritten)});
        if (handle != nullptr) {
            GlobalUnlock(handle);
        }
        if (last == TWRC_XFERDONE || strips.size() > 100000) {
            break;
        }
    }
    for (std::size_t i = length; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], 0xcd) << "written beyond Memory.Length";
        if (buffer[i] != 0xcd) break;
    }
    if (handle != nullptr) {
        GlobalFree(handle);
    }
    return strips;
}

inline TW_SETUPMEMXFER Sizes(SourceDriver& source) {
    TW_SETUPMEMXFER sizes{};
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes), TWRC_SUCCESS);
    return sizes;
}

inline TW_IMAGEINFO Info(SourceDriver& source) {
    TW_IMAGEINFO info{};
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    return info;
}

}  // namespace testhost

#endif  // KORVANE_TESTS_VIRTUAL_SCANNER_IMAGE_STEPS_H
