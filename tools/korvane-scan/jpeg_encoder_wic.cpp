// JPEG through the Windows Imaging Component's encoder. WIC writes to a
// stream of its own, so the JPEG goes to a temporary file as the rows
// arrive and is copied to the sink when it is complete: memory stays flat.
#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <vector>

#include "sample_order.h"
#include "stream_encoder.h"
#include "temporary_file.h"
#include "wic_support.h"

namespace scan {

namespace {

// Spools one JPEG stream: Begin opens WIC on a temporary file, WriteRow feeds it, and Finish
// commits, closes and copies the file to the sink. The sink therefore receives nothing before
// Finish.
class WicJpegEncoder : public StreamEncoder {
public:
    explicit WicJpegEncoder(int quality) : quality_(quality) {}
    ~WicJpegEncoder() override {
        // The order matters: the WIC objects hold the file open and are COM interfaces, so they go
        // before the file is removed and before CoUninitialize. After a completed Finish the first
        // two steps find their work done already.
        wic_.Release();
        RemoveTemporaryFile(&spool_);
        if (comInitialized_) {
            CoUninitialize();
        }
    }
    WicJpegEncoder(const WicJpegEncoder&) = delete;
    WicJpegEncoder& operator=(const WicJpegEncoder&) = delete;

    bool Begin(const RowLayout& format, ByteSink& sink) override {
        // The height must be known because SetSize below needs it before the first row.
        if (format.BitsPerSample() != 8 || format.pixelType == TWPT_BW || !format.heightKnown) {
            return Fail("JPEG holds 8-bit gray or colour images, not " + DescribeLayout(format));
        }
        // Only the pointer is kept and it is first used in Finish, so the sink has to outlive the
        // whole encoding.
        sink_ = &sink;
        format_ = format;
        row_.resize(format.RowBytes());
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Noted before the check, so the destructor balances just a successful initialization. A
        // thread already in the other COM mode goes on without one.
        comInitialized_ = SUCCEEDED(init);
        if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
            return FailWith("COM could not be initialized", init);
        }
        std::string why;
        if (!CreateTemporaryFile(TemporaryFolder(), &spool_, &why)) {
            return Fail("cannot hold the JPEG stream in a temporary file: " + why);
        }
        // WIC opens the file itself.
        std::fclose(spool_.stream);
        // Cleared so that the closed handle is not used again; the path stays, for WIC, for
        // reading back and for the removal.
        spool_.stream = nullptr;
        ComRef<IPropertyBag2> options;
        HRESULT hr;
        if (FAILED(hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IWICImagingFactory, reinterpret_cast<void**>(wic_.factory.out()))) ||
            FAILED(hr = wic_.factory->CreateStream(wic_.stream.out())) ||
            FAILED(hr = wic_.stream->InitializeFromFilename(Widen(spool_.path).c_str(), GENERIC_WRITE)) ||
            FAILED(hr = wic_.factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, wic_.encoder.out())) ||
            FAILED(hr = wic_.encoder->Initialize(wic_.stream.get(), WICBitmapEncoderNoCache)) ||
            FAILED(hr = wic_.encoder->CreateNewFrame(wic_.frame.out(), options.out()))) {
            return FailWith("the Windows Imaging Component cannot start a JPEG stream", hr);
        }
        // The quality has to be in the option bag before the frame's Initialize reads it.
        if (options.get() != nullptr) {
            PROPBAG2 option{};
            option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
            VARIANT value{};
            value.vt = VT_R4;
            // WIC takes the quality as a fraction from 0 to 1: 90 becomes 0.9.
            value.fltVal = static_cast<float>(quality_) / 100.0f;
            if (FAILED(hr = options->Write(1, &option, &value))) {
                return FailWith("the Windows Imaging Component refused the JPEG quality", hr);
            }
        }
        const GUID wanted = format.pixelType == TWPT_GRAY ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
        // SetPixelFormat overwrites its argument with the nearest format the encoder supports, so
        // success alone does not mean that the wanted one was taken. The comparison below catches
        // a substitute, which would misread the rows.
        WICPixelFormatGUID granted = wanted;
        if (FAILED(hr = wic_.frame->Initialize(options.get())) || FAILED(hr = wic_.frame->SetSize(format.width, format.height)) ||
            FAILED(hr = wic_.frame->SetPixelFormat(&granted))) {
            return FailWith("the Windows Imaging Component cannot start a JPEG stream", hr);
        }
        if (!IsEqualGUID(granted, wanted)) {
            return Fail("the Windows Imaging Component cannot store this pixel format as JPEG");
        }
        // The resolution is set only when both axes have one, and its result is not checked: the
        // image is encoded either way.
        if (format.xDpi > 0 && format.yDpi > 0) {
            wic_.frame->SetResolution(format.xDpi, format.yDpi);
        }
        return true;
    }

    // Needs a Begin that succeeded, which sized row_ and made the frame. Colour samples arrive as
    // R, G, B and are swapped into row_, since the frame was set up for B, G, R; gray is copied
    // unchanged.
    bool WriteRow(const std::uint8_t* row) override {
        const std::size_t bytes = row_.size();
        if (format_.pixelType == TWPT_RGB) {
            CopyRgbAsBgr(row, bytes, row_.data());
        } else {
            std::copy(row, row + bytes, row_.begin());
        }
        const UINT stride = static_cast<UINT>(bytes);
        const HRESULT hr = wic_.frame->WritePixels(1, stride, stride, row_.data());
        return SUCCEEDED(hr) || FailWith("the Windows Imaging Component cannot encode the image", hr);
    }

    bool Finish() override {
        HRESULT hr;
        // The frame has to be committed before the encoder that contains it.
        if (FAILED(hr = wic_.frame->Commit()) || FAILED(hr = wic_.encoder->Commit())) {
            return FailWith("the Windows Imaging Component cannot finish the JPEG stream", hr);
        }
        // Closed before it is read back.
        wic_.Release();
        spool_.stream = std::fopen(spool_.path.c_str(), "rb");
        if (spool_.stream == nullptr) {
            return Fail("cannot read back the JPEG stream from " + spool_.path);
        }
        std::vector<std::uint8_t> buffer(64 * 1024);
        std::size_t got = 0;
        // fread returns 0 both at the end and on an error; ferror below tells them apart.
        while ((got = std::fread(buffer.data(), 1, buffer.size(), spool_.stream)) > 0) {
            if (!sink_->Put(buffer.data(), got)) {
                // No Fail here: the sink that refused the bytes has the reason itself. The
                // destructor removes the file.
                return false;
            }
        }
        // Asked before the removal, which gives up the stream.
        const bool read = std::ferror(spool_.stream) == 0;
        RemoveTemporaryFile(&spool_);
        return read || Fail("cannot read back the JPEG stream");
    }

    std::string PdfFilter(const RowLayout&) const override { return "/Filter /DCTDecode"; }

private:
    bool FailWith(const std::string& message, HRESULT hr) { return Fail(message + HresultText(hr)); }


    const int quality_;
    ByteSink* sink_ = nullptr;
    RowLayout format_;
    bool comInitialized_ = false;
    TemporaryFile spool_;
    WicEncoding wic_;
    std::vector<BYTE> row_;
};

}  // namespace

std::unique_ptr<StreamEncoder> MakeJpegEncoder(int quality) { return std::make_unique<WicJpegEncoder>(quality); }

}  // namespace scan
