// The Windows Imaging Component's JPEG encoder, writing through a
// SinkStream. WIC's objects are made on the thread that calls Begin, which
// joins a single-threaded apartment for them (or the one it is in) and
// leaves it when the encoder goes; rows may come from another thread, as
// korvane-scan's writer thread gives them, one call at a time.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "com_support.h"
#include "jpeg_encoder.h"
#include "sink_stream.h"

namespace codecs {

namespace {

class WicJpegEncoder : public JpegEncoder {
public:
    WicJpegEncoder() = default;
    ~WicJpegEncoder() override {
        // The stream goes last: the encoder holds a reference to it.
        Release();
        stream_.reset();
        if (comInitialized_) {
            CoUninitialize();
        }
    }
    WicJpegEncoder(const WicJpegEncoder&) = delete;
    WicJpegEncoder& operator=(const WicJpegEncoder&) = delete;

    bool Begin(const JpegFrame& frame, ByteSink& sink) override {
        const std::string problem = JpegFrameProblem(frame);
        if (!problem.empty()) {
            return Fail(problem);
        }
        rgb_ = frame.components == 3;
        row_.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.components));
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comInitialized_ = SUCCEEDED(init);
        if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
            return FailWith("COM could not be initialized", init);
        }
        stream_ = std::make_unique<SinkStream>(sink);
        ComRef<IPropertyBag2> options;
        HRESULT hr;
        if (FAILED(hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                         reinterpret_cast<void**>(factory_.out()))) ||
            FAILED(hr = factory_->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder_.out())) ||
            FAILED(hr = encoder_->Initialize(stream_.get(), WICBitmapEncoderNoCache)) ||
            FAILED(hr = encoder_->CreateNewFrame(frame_.out(), options.out()))) {
            return FailWith("the Windows Imaging Component cannot start a JPEG stream", hr);
        }
        if (options.get() != nullptr) {
            PROPBAG2 option{};
            option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
            VARIANT value{};
            value.vt = VT_R4;
            value.fltVal = static_cast<float>(frame.quality) / 100.0f;
            if (FAILED(hr = options->Write(1, &option, &value))) {
                return FailWith("the Windows Imaging Component refused the JPEG quality", hr);
            }
        }
        const GUID wanted = rgb_ ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat8bppGray;
        WICPixelFormatGUID granted = wanted;
        if (FAILED(hr = frame_->Initialize(options.get())) || FAILED(hr = frame_->SetSize(frame.width, frame.height)) ||
            FAILED(hr = frame_->SetPixelFormat(&granted))) {
            return FailWith("the Windows Imaging Component cannot start a JPEG stream", hr);
        }
        if (!IsEqualGUID(granted, wanted)) {
            return Fail("the Windows Imaging Component cannot store this pixel format as JPEG");
        }
        if (frame.xDpi > 0 && frame.yDpi > 0) {
            frame_->SetResolution(frame.xDpi, frame.yDpi);
        }
        return true;
    }

    bool WriteRow(const std::uint8_t* row) override {
        if (frame_.get() == nullptr) {
            return Fail("the JPEG stream is not going");
        }
        const std::size_t bytes = row_.size();
        if (rgb_) {
            // WIC's colour order is B, G, R.
            for (std::size_t i = 0; i + 2 < bytes; i += 3) {
                row_[i] = row[i + 2];
                row_[i + 1] = row[i + 1];
                row_[i + 2] = row[i];
            }
        } else {
            std::copy(row, row + bytes, row_.begin());
        }
        const UINT stride = static_cast<UINT>(bytes);
        const HRESULT hr = frame_->WritePixels(1, stride, stride, row_.data());
        return (SUCCEEDED(hr) && !stream_->sinkFailed()) ||
               FailWith("the Windows Imaging Component cannot encode the image", hr);
    }

    bool Finish() override {
        if (frame_.get() == nullptr) {
            return Fail("the JPEG stream is not going");
        }
        HRESULT hr;
        if (FAILED(hr = frame_->Commit()) || FAILED(hr = encoder_->Commit())) {
            return FailWith("the Windows Imaging Component cannot finish the JPEG stream", hr);
        }
        Release();
        // An encoder may carry on past a write its stream refused.
        return !stream_->sinkFailed();
    }

private:
    void Release() {
        frame_.Reset();
        encoder_.Reset();
        factory_.Reset();
    }

    bool FailWith(const std::string& message, HRESULT hr) {
        // A sink that failed has the reason itself.
        return stream_ != nullptr && stream_->sinkFailed() ? false : Fail(message + HresultText(hr));
    }

    bool rgb_ = false;
    bool comInitialized_ = false;
    std::vector<BYTE> row_;
    std::unique_ptr<SinkStream> stream_;
    ComRef<IWICImagingFactory> factory_;
    ComRef<IWICBitmapEncoder> encoder_;
    ComRef<IWICBitmapFrameEncode> frame_;
};

}  // namespace

std::unique_ptr<JpegEncoder> MakeJpegEncoder() { return std::make_unique<WicJpegEncoder>(); }

}  // namespace codecs
