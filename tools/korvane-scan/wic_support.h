// What the writers over the Windows Imaging Component share: COM
// references released when they go, and the objects of one encoding.
#ifndef KORVANE_SCAN_WIC_SUPPORT_H
#define KORVANE_SCAN_WIC_SUPPORT_H

#include <windows.h>
#include <wincodec.h>

#include <string>

#include "com_support.h"
#include "wide_text.h"

namespace scan {

using codecs::ComRef;
using codecs::HresultText;

// The objects of one encoding, released frame first.
struct WicEncoding {
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapEncoder> encoder;
    ComRef<IWICBitmapFrameEncode> frame;

    void Release() {
        frame.Reset();
        encoder.Reset();
        stream.Reset();
        factory.Reset();
    }
};

}  // namespace scan

#endif  // KORVANE_SCAN_WIC_SUPPORT_H
