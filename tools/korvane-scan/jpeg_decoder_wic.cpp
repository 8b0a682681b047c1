// The Windows Imaging Component's JPEG decoder over the stream in memory,
// through its format converter to 8-bit gray or R, G, B.
#include <windows.h>
#include <wincodec.h>

#include <vector>

#include "jpeg_decoder.h"
#include "wic_support.h"

namespace scan {

namespace {

// Pairs CoInitializeEx with CoUninitialize. S_FALSE, for a thread already initialized in this
// mode, counts as success and needs its own CoUninitialize; a failed call must not have one.
struct ComScope {
    ComScope() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    const HRESULT result;
};

}  // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height, int components,
                RowSink& sink, bool* sinkFailed, std::string* why) {
    *sinkFailed = false;
    // Declared before the ComRefs below, so it is destroyed after them: the interfaces are
    // released while COM is still initialized.
    const ComScope com;
    // RPC_E_CHANGED_MODE means the thread already runs COM in the other threading model, which is
    // still usable here.
    if (FAILED(com.result) && com.result != RPC_E_CHANGED_MODE) {
        *why = "COM could not be initialized" + HresultText(com.result);
        return false;
    }
    // InitializeFromMemory takes the size as a DWORD; a larger one would be cut short by the cast
    // below.
    if (size > 0xFFFFFFFFu) {
        *why = "it is larger than the Windows Imaging Component reads";
        return false;
    }
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    ComRef<IWICFormatConverter> converter;
    const WICPixelFormatGUID wanted = components == 3 ? GUID_WICPixelFormat24bppRGB : GUID_WICPixelFormat8bppGray;
    HRESULT hr;
    UINT frameWidth = 0;
    UINT frameHeight = 0;
    // Each step needs the object made by the one before; the chain stops at the first failure and
    // hr keeps its code. InitializeFromMemory does not copy the bytes, so data has to stay valid
    // until the stream is released on return.
    if (FAILED(hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                     reinterpret_cast<void**>(factory.out()))) ||
        FAILED(hr = factory->CreateStream(stream.out())) ||
        FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size))) ||
        FAILED(hr = factory->CreateDecoderFromStream(stream.get(), &GUID_VendorMicrosoft,
                                                     WICDecodeMetadataCacheOnDemand, decoder.out())) ||
        FAILED(hr = decoder->GetFrame(0, frame.out())) || FAILED(hr = frame->GetSize(&frameWidth, &frameHeight)) ||
        FAILED(hr = factory->CreateFormatConverter(converter.out())) ||
        FAILED(hr = converter->Initialize(frame.get(), wanted, WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom))) {
        *why = "the Windows Imaging Component cannot decode it" + HresultText(hr);
        return false;
    }
    // Compared before the first row goes out, because the sink expects rows of the promised width
    // and number.
    if (frameWidth != width || frameHeight != height) {
        *why = "it decodes to " + std::to_string(frameWidth) + " x " + std::to_string(frameHeight) + " pixels, not " +
               std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    // One byte a sample and no padding: 100 pixels of 3 samples make a stride of 300.
    const UINT stride = width * static_cast<UINT>(components);
    std::vector<BYTE> row(stride);
    // Metadata and pixels are read on demand, so damage in the image data may show only in this
    // loop, after earlier rows have reached the sink.
    for (UINT y = 0; y < height; ++y) {
        const WICRect line{0, static_cast<INT>(y), static_cast<INT>(width), 1};
        if (FAILED(hr = converter->CopyPixels(&line, stride, stride, row.data()))) {
            *why = "the Windows Imaging Component cannot decode it" + HresultText(hr);
            return false;
        }
        if (!sink.WriteRow(row.data())) {
            *sinkFailed = true;
            // The reason is left unset: sinkFailed tells the caller to ask the sink for it.
            return false;
        }
    }
    return true;
}

}  // namespace scan
