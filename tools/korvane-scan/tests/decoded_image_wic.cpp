// PNG and TIFF read back through the Windows Imaging Component.
#include <windows.h>
#include <wincodec.h>

#include "decoded_image.h"

namespace testhost {

namespace {

// Holds one COM reference and releases it when it goes out of scope. Copying is forbidden because
// two holders would release the same reference twice.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    // For calls that hand back a new interface. Use it only while the holder is empty: the old
    // pointer would be overwritten without being released.
    Interface** out() { return &pointer_; }

private:
    Interface* pointer_ = nullptr;
};

// Opens the file through factory, decoder and frame, notes how the frame is stored, then fetches
// the pixels, converted to 8-bit gray or RGB unless they are 1-bit. On failure the error text is
// set and the samples stay empty.
DecodedImage DecodeWithWic(const std::string& path, unsigned page) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DecodedImage image;
    {
        // These holders live in an inner block so that they release their interfaces before
        // CoUninitialize, after which COM objects must no longer be touched.
        ComRef<IWICImagingFactory> factory;
        ComRef<IWICBitmapDecoder> decoder;
        ComRef<IWICBitmapFrameDecode> frame;
        ComRef<IWICFormatConverter> converter;
        std::wstring wide(path.begin(), path.end());
        WICPixelFormatGUID stored{};
        double xDpi = 0, yDpi = 0;
        // The order matters: each call uses the interface obtained by an earlier one, and || stops
        // at the first failure, before an empty holder is used.
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.out()))) ||
            FAILED(factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, decoder.out())) ||
            FAILED(decoder->GetFrame(page, frame.out())) || FAILED(frame->GetSize(&image.width, &image.height)) ||
            FAILED(frame->GetPixelFormat(&stored)) || FAILED(frame->GetResolution(&xDpi, &yDpi))) {
            image.error = "the Windows Imaging Component could not read " + path;
        } else {
            const bool bw = IsEqualGUID(stored, GUID_WICPixelFormatBlackWhite) != 0;
            const bool gray = bw || IsEqualGUID(stored, GUID_WICPixelFormat8bppGray) != 0;
            // A format that is neither black and white nor 8-bit gray is converted to RGB and
            // reported with 8 stored bits.
            image.channels = gray ? 1 : 3;
            image.storedBits = bw ? 1 : 8;
            image.xDpi = xDpi;
            // 1-bit frames are read as they are and expanded here: Wine's
            // converter does not take black and white to gray.
            const UINT stride = bw ? (image.width + 7) / 8 : image.width * image.channels;
            // The stride has no padding beyond whole bytes: 13 pixels take 2 bytes in black and
            // white, 13 in gray and 39 in RGB. Gray and RGB pixels can therefore be taken over as
            // samples in one piece.
            std::vector<BYTE> pixels(std::size_t{stride} * image.height);
            HRESULT hr = S_OK;
            IWICBitmapSource* source = frame.get();
            if (!bw) {
                hr = factory->CreateFormatConverter(converter.out());
                if (SUCCEEDED(hr)) {
                    // 24bppRGB puts red first in memory, the order of DecodedImage's samples.
                    hr = converter->Initialize(frame.get(), gray ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppRGB,
                                               WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom);
                    source = converter.get();
                }
            }
            if (FAILED(hr) || FAILED(source->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()))) {
                image.error = "the Windows Imaging Component could not convert " + path;
            } else if (bw) {
                // Each 1-bit row begins on a new byte, so rows are expanded one at a time; the
                // spare bits at a row's end would otherwise turn into pixels.
                for (std::uint32_t y = 0; y < image.height; ++y) {
                    const std::vector<std::uint8_t> row = ExpandRow(pixels.data() + std::size_t{y} * stride, image.width, 1);
                    image.samples.insert(image.samples.end(), row.begin(), row.end());
                }
            } else {
                image.samples.assign(pixels.begin(), pixels.end());
            }
        }
    }
    CoUninitialize();
    return image;
}

}  // namespace

DecodedImage DecodePng(const std::string& path) { return DecodeWithWic(path, 0); }
DecodedImage DecodeTiff(const std::string& path, unsigned page) { return DecodeWithWic(path, page); }

unsigned TiffPageCount(const std::string& path) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    UINT frames = 0;
    {
        // As in DecodeWithWic, the block ends the holders' lives before CoUninitialize.
        ComRef<IWICImagingFactory> factory;
        ComRef<IWICBitmapDecoder> decoder;
        const std::wstring wide(path.begin(), path.end());
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.out()))) ||
            FAILED(factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, decoder.out())) ||
            FAILED(decoder->GetFrameCount(&frames))) {
            // A failure at any step counts as no pages, as in the libtiff version.
            frames = 0;
        }
    }
    CoUninitialize();
    return frames;
}

}  // namespace testhost
