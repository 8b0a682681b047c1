// The Windows Imaging Component's JPEG encoder, into a stream in memory.
// (Wine's encoder takes no quality: its streams are at its own default.)
#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include "jpeg_encoding.h"

namespace vscan {
namespace {

// Owns one COM interface pointer: creation calls fill p, and each way out of the function releases
// it. Copying one would release the same reference twice.
template <typename Interface>
struct Held {
    Interface* p = nullptr;
    ~Held() {
        if (p != nullptr) {
            p->Release();
        }
    }
};

// A source runs on its host's thread, whose COM apartment is the host's:
// joined when there is one, set up and left again when there is none.
struct ComScope {
    // CoInitializeEx also succeeds, with S_FALSE, when the thread has already joined such an
    // apartment, and that call must be balanced too. In an apartment of the other kind it fails
    // and must not be undone.
    ComScope() : initialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (initialized) {
            CoUninitialize();
        }
    }
    const bool initialized;
};

bool ReadBack(IStream* stream, std::vector<std::uint8_t>* out) {
    HGLOBAL memory = nullptr;
    if (FAILED(GetHGlobalFromStream(stream, &memory))) {
        return false;
    }
    // The memory block can be larger than what was written to it, so the length is taken from the
    // stream.
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) {
        return false;
    }
    const void* bytes = GlobalLock(memory);
    if (bytes == nullptr) {
        return false;
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    out->assign(first, first + static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return true;
}

}  // namespace

bool EncodeJpeg(const JpegPicture& picture, std::vector<std::uint8_t>* stream) {
    if (picture.width == 0 || picture.height == 0 || picture.width > 65500 || picture.height > 65500) {
        return false;
    }
    // Declared first and so destroyed last: the interfaces below must be released before this
    // thread leaves COM.
    const ComScope com;
    Held<IWICImagingFactory> factory;
    Held<IStream> memory;
    Held<IWICBitmapEncoder> encoder;
    Held<IWICBitmapFrameEncode> frame;
    Held<IPropertyBag2> options;
    const bool gray = picture.components == 1;
    const GUID wanted = gray ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
    // SetPixelFormat overwrites this with the format the encoder will take. With another than the
    // wanted one the rows below would be misread, so that counts as a failure.
    WICPixelFormatGUID granted = wanted;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory.p))) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory.p)) ||
        FAILED(factory.p->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder.p)) ||
        FAILED(encoder.p->Initialize(memory.p, WICBitmapEncoderNoCache)) ||
        FAILED(encoder.p->CreateNewFrame(&frame.p, &options.p)) || FAILED(frame.p->Initialize(options.p)) ||
        FAILED(frame.p->SetSize(picture.width, picture.height)) || FAILED(frame.p->SetPixelFormat(&granted)) ||
        !IsEqualGUID(granted, wanted)) {
        return false;
    }
    if (picture.xDpi > 0 && picture.yDpi > 0) {
        frame.p->SetResolution(picture.xDpi, picture.yDpi);
    }
    const UINT stride = picture.width * static_cast<UINT>(picture.components);
    std::vector<BYTE> line(stride);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        // In colour the index is mirrored within each group of three: i = 3, 4, 5 reads row[5],
        // row[4], row[3].
        for (UINT i = 0; i < stride; ++i) {
            // WIC's colour order is B, G, R.
            line[i] = gray ? row[i] : row[i - i % 3 + 2 - i % 3];
        }
        if (FAILED(frame.p->WritePixels(1, stride, stride, line.data()))) {
            return false;
        }
    }
    // The frame is committed before the encoder, and both before the stream is read back, or it
    // would be incomplete.
    return SUCCEEDED(frame.p->Commit()) && SUCCEEDED(encoder.p->Commit()) && ReadBack(memory.p, stream);
}

}  // namespace vscan
