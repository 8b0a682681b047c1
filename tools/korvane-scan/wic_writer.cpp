// TIFF on Windows, through the Windows Imaging Component: the
// frame takes rows as they arrive with repeated WritePixels calls.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "encoders.h"
#include "sample_order.h"
#include "wide_text.h"
#include "temporary_file.h"
#include "wic_support.h"

namespace scan {

namespace {

// LZW is both a choice and the fallback: kLzw breaks out of the switch, so a value with no case of
// its own gets LZW as well.
BYTE WicTiffCompression(TiffCompression compression) {
    switch (compression) {
        case TiffCompression::kNone: return WICTiffCompressionNone;
        case TiffCompression::kDeflate: return WICTiffCompressionZIP;
        case TiffCompression::kLzw: break;
    }
    return WICTiffCompressionLZW;
}

// Begin opens the encoder on the first page and reuses it afterwards. Without spooling, Begin also
// starts the frame and WriteRow feeds it directly. With spooling, WriteRow fills the temporary
// file, and EndPage starts the frame and copies the rows in. Finish commits the encoder after the
// last frame and lets go of the file.
class WicWriter : public MultiPageWriter {
public:
    // With `spoolPages`, each page's rows wait in a temporary file until the
    // page is complete: a frame WIC has begun cannot be dropped, and an
    // abandoned page must leave the pages before it a valid file.
    WicWriter(OutputFile& file, const GUID& container, bool spoolPages,
              TiffCompression compression = TiffCompression::kLzw)
        : file_(file), container_(container), spoolPages_(spoolPages), compression_(compression) {}
    // The COM references must go before CoUninitialize. Left to the member's own destructor, wic_
    // would be released only after this body, when COM may already be shut down.
    ~WicWriter() override {
        RemoveTemporaryFile(&spool_);
        wic_.Release();
        if (comInitialized_) {
            CoUninitialize();
        }
    }
    WicWriter(const WicWriter&) = delete;
    WicWriter& operator=(const WicWriter&) = delete;

    bool Begin(const RowLayout& format) override {
        format_ = format;
        if (wic_.encoder.get() == nullptr && !OpenEncoder()) {
            return false;
        }
        // One row buffer serves the whole page, and its size is the byte count WriteRow reads from
        // the caller's row.
        row_.resize(format.RowBytes());
        pageOpen_ = true;
        // Starting the frame here fixes its size from format_.height, so without spooling the
        // height must be right before the first row.
        if (!spoolPages_) {
            return BeginFrame();
        }
        spooledRows_ = 0;
        std::string why;
        if (!CreateTemporaryFile(TemporaryFolder(), &spool_, &why)) {
            return Fail("cannot hold a page of " + file_.path() + " in a temporary file: " + why);
        }
        return true;
    }

    bool WriteRow(const std::uint8_t* row) override {
        const std::size_t bytes = row_.size();
        // 8-bit RGB goes into a 24bppBGR frame, so a pixel 10 20 30 is stored as 30 20 10. Other
        // formats are copied unchanged.
        if (format_.pixelType == TWPT_RGB && format_.BitsPerSample() == 8) {
            CopyRgbAsBgr(row, bytes, row_.data());
        } else {
            std::copy(row, row + bytes, row_.begin());
        }
        if (spoolPages_) {
            // The count becomes the page height in WriteSpooledPage when the height was not given.
            ++spooledRows_;
            return std::fwrite(row_.data(), 1, bytes, spool_.stream) == bytes ||
                   Fail("cannot hold a page of " + file_.path() + " in a temporary file");
        }
        return WritePixels();
    }

    bool EndPage() override {
        // Cleared before anything can fail, so that Finish does not try to end the same page
        // twice.
        pageOpen_ = false;
        if (spoolPages_ && !WriteSpooledPage()) {
            return false;
        }
        const HRESULT hr = wic_.frame->Commit();
        // The frame is finished once committed; the next page gets a new one from BeginFrame.
        wic_.frame.Reset();
        return SUCCEEDED(hr) || FailWith("cannot write " + file_.path(), hr);
    }

    // A spooled page has no frame until EndPage, so deleting its rows removes all trace of it.
    // With pageOpen_ cleared, Finish does not write it either.
    void AbandonPage() override {
        pageOpen_ = false;
        RemoveTemporaryFile(&spool_);
    }

    bool Finish() override {
        // A page still open is ended first, because the encoder's Commit closes the file to
        // further frames.
        if (pageOpen_ && !EndPage()) {
            return false;
        }
        const HRESULT hr = wic_.encoder->Commit();
        if (FAILED(hr)) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        // The file must be closed before it is renamed into place.
        wic_.Release();
        return true;
    }

private:
    bool OpenEncoder() {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comInitialized_ = SUCCEEDED(init);
        // RPC_E_CHANGED_MODE means the thread already runs COM in another mode. COM is usable
        // then, but this call took no reference, so comInitialized_ stays false and the destructor
        // skips CoUninitialize.
        if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
            return FailWith("COM could not be initialized", init);
        }
        HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(wic_.factory.out()));
        if (FAILED(hr)) {
            return FailWith("the Windows Imaging Component is not available", hr);
        }
        // WIC opens the file itself.
        file_.ReleaseStream();
        const std::wstring path = Widen(file_.temporaryPath());
        // The order matters, as each step uses the object made before it. The chain stops at the
        // first failure, and hr keeps that step's code for the message.
        if (FAILED(hr = wic_.factory->CreateStream(wic_.stream.out())) ||
            FAILED(hr = wic_.stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
            FAILED(hr = wic_.factory->CreateEncoder(container_, nullptr, wic_.encoder.out())) ||
            FAILED(hr = wic_.encoder->Initialize(wic_.stream.get(), WICBitmapEncoderNoCache))) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        return true;
    }

    bool BeginFrame() {
        ComRef<IPropertyBag2> options;
        HRESULT hr;
        if (FAILED(hr = wic_.encoder->CreateNewFrame(wic_.frame.out(), options.out()))) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        if (IsEqualGUID(container_, GUID_ContainerFormatTiff) && options.get() != nullptr) {
            // WIC's own choice is no compression: ask for the one chosen, as libtiff's writer is told.
            PROPBAG2 option{};
            option.pstrName = const_cast<LPOLESTR>(L"TiffCompressionMethod");
            VARIANT value{};
            // The option takes a single byte, hence VT_UI1 with the value in bVal.
            value.vt = VT_UI1;
            value.bVal = WicTiffCompression(compression_);
            if (FAILED(hr = options->Write(1, &option, &value))) {
                return FailWith("cannot choose the compression of " + file_.path(), hr);
            }
        }
        if (FAILED(hr = wic_.frame->Initialize(options.get())) ||
            FAILED(hr = wic_.frame->SetSize(format_.width, format_.height))) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        if (format_.xDpi > 0 && format_.yDpi > 0) {
            wic_.frame->SetResolution(format_.xDpi, format_.yDpi);
        }
        // 16-bit samples keep the host's order, as WIC's own formats do;
        // 48-bit RGB keeps its order too.
        const bool wide = format_.BitsPerSample() == 16;
        const GUID wanted = format_.pixelType == TWPT_BW     ? GUID_WICPixelFormatBlackWhite
                            : format_.pixelType == TWPT_GRAY ? (wide ? GUID_WICPixelFormat16bppGray
                                                                    : GUID_WICPixelFormat8bppGray)
                            : wide                          ? GUID_WICPixelFormat48bppRGB
                                                            : GUID_WICPixelFormat24bppBGR;
        // SetPixelFormat overwrites its argument with the format the encoder will really use. A
        // substitute is refused below, since the rows are laid out for the wanted format and would
        // be misread.
        WICPixelFormatGUID granted = wanted;
        if (FAILED(hr = wic_.frame->SetPixelFormat(&granted))) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        if (!IsEqualGUID(granted, wanted)) {
            return Fail("the Windows Imaging Component cannot store this pixel format in " + file_.path());
        }
        return true;
    }

    bool WritePixels() {
        // One row per call, so stride and buffer size are equal: a 300-byte row passes 300 for
        // both.
        const UINT stride = static_cast<UINT>(row_.size());
        const HRESULT hr = wic_.frame->WritePixels(1, stride, stride, row_.data());
        return SUCCEEDED(hr) || FailWith("cannot write " + file_.path(), hr);
    }

    bool WriteSpooledPage() {
        // A page of unknown length is as long as the rows that came.
        if (!format_.heightKnown) {
            format_.height = spooledRows_;
            format_.heightKnown = true;
        }
        if (!BeginFrame()) {
            return false;
        }
        // The flush brings out write errors still held in the buffer, and the seek is required
        // between writing and reading the same stream.
        if (std::fflush(spool_.stream) != 0 || std::fseek(spool_.stream, 0, SEEK_SET) != 0) {
            return Fail("cannot read back a page of " + file_.path() + " from its temporary file");
        }
        // The rows were put in the frame's byte order before spooling, so they go out unchanged.
        // If 90 rows came for a known height of 100, the 91st read falls short and the page fails.
        for (std::uint32_t y = 0; y < format_.height; ++y) {
            if (std::fread(row_.data(), 1, row_.size(), spool_.stream) != row_.size()) {
                return Fail("cannot read back a page of " + file_.path() + " from its temporary file");
            }
            if (!WritePixels()) {
                return false;
            }
        }
        RemoveTemporaryFile(&spool_);
        return true;
    }

    bool FailWith(const std::string& message, HRESULT hr) { return Fail(message + HresultText(hr)); }


    OutputFile& file_;
    const GUID container_;
    const bool spoolPages_;
    const TiffCompression compression_;
    RowLayout format_;
    // True only when this object's own CoInitializeEx succeeded and must be balanced.
    bool comInitialized_ = false;
    bool pageOpen_ = false;
    WicEncoding wic_;
    std::vector<BYTE> row_;
    TemporaryFile spool_;
    std::uint32_t spooledRows_ = 0;
};

}  // namespace

// Rows go straight to the frame, so the caller must supply the height at Begin; MakeImageWriter
// wraps this writer in HeightFirst.
std::unique_ptr<ImageWriter> MakeTiffWriter(OutputFile& file, TiffCompression compression) {
    return std::make_unique<WicWriter>(file, GUID_ContainerFormatTiff, false, compression);
}

std::unique_ptr<MultiPageWriter> MakeMultiPageTiffWriter(OutputFile& file, TiffCompression compression) {
    return std::make_unique<WicWriter>(file, GUID_ContainerFormatTiff, true, compression);
}

}  // namespace scan
