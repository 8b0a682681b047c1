// PNG and TIFF on Windows, through the Windows Imaging Component: the
// frame takes rows as they arrive with repeated WritePixels calls.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <vector>

#include "encoders.h"

namespace scan {

namespace {

// Releases a COM interface when it goes.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    Interface** out() {
        Reset();
        return &pointer_;
    }
    void Reset() {
        if (pointer_ != nullptr) {
            pointer_->Release();
            pointer_ = nullptr;
        }
    }

private:
    Interface* pointer_ = nullptr;
};

std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

BYTE WicTiffCompression(TiffCompression compression) {
    switch (compression) {
        case TiffCompression::kNone: return WICTiffCompressionNone;
        case TiffCompression::kDeflate: return WICTiffCompressionZIP;
        case TiffCompression::kLzw: break;
    }
    return WICTiffCompressionLZW;
}

class WicWriter : public ImageWriter {
public:
    WicWriter(OutputFile& file, const GUID& container, TiffCompression compression = TiffCompression::kLzw)
        : file_(file), container_(container), compression_(compression) {}
    ~WicWriter() override {
        ReleaseAll();
        if (comInitialized_) {
            CoUninitialize();
        }
    }
    WicWriter(const WicWriter&) = delete;
    WicWriter& operator=(const WicWriter&) = delete;

    bool Begin(const ImageFormat& format) override {
        format_ = format;
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comInitialized_ = SUCCEEDED(init);
        if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
            return FailWith("COM could not be initialized", init);
        }
        HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(factory_.out()));
        if (FAILED(hr)) {
            return FailWith("the Windows Imaging Component is not available", hr);
        }
        // WIC opens the file itself.
        file_.ReleaseStream();
        const std::wstring path = Widen(file_.temporaryPath());
        if (FAILED(hr = factory_->CreateStream(stream_.out())) ||
            FAILED(hr = stream_->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
            FAILED(hr = factory_->CreateEncoder(container_, nullptr, encoder_.out())) ||
            FAILED(hr = encoder_->Initialize(stream_.get(), WICBitmapEncoderNoCache))) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        ComRef<IPropertyBag2> options;
        if (FAILED(hr = encoder_->CreateNewFrame(frame_.out(), options.out()))) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        if (IsEqualGUID(container_, GUID_ContainerFormatTiff) && options.get() != nullptr) {
            // WIC's own choice is no compression: ask for the one chosen, as libtiff's writer is told.
            PROPBAG2 option{};
            option.pstrName = const_cast<LPOLESTR>(L"TiffCompressionMethod");
            VARIANT value{};
            value.vt = VT_UI1;
            value.bVal = WicTiffCompression(compression_);
            if (FAILED(hr = options->Write(1, &option, &value))) {
                return FailWith("cannot choose the compression of " + file_.path(), hr);
            }
        }
        if (FAILED(hr = frame_->Initialize(options.get())) ||
            FAILED(hr = frame_->SetSize(format.width, format.height))) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        if (format.xDpi > 0 && format.yDpi > 0) {
            frame_->SetResolution(format.xDpi, format.yDpi);
        }
        // 16-bit samples keep the host's order, as WIC's own formats do;
        // 48-bit RGB keeps its order too.
        const bool wide = format.BitsPerSample() == 16;
        const GUID wanted = format.pixelType == TWPT_BW     ? GUID_WICPixelFormatBlackWhite
                            : format.pixelType == TWPT_GRAY ? (wide ? GUID_WICPixelFormat16bppGray
                                                                    : GUID_WICPixelFormat8bppGray)
                            : wide                          ? GUID_WICPixelFormat48bppRGB
                                                            : GUID_WICPixelFormat24bppBGR;
        WICPixelFormatGUID granted = wanted;
        if (FAILED(hr = frame_->SetPixelFormat(&granted))) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        if (!IsEqualGUID(granted, wanted)) {
            return Fail("the Windows Imaging Component cannot store this pixel format in " + file_.path());
        }
        row_.resize(format.RowBytes());
        return true;
    }

    bool WriteRow(const std::uint8_t* row) override {
        const std::size_t bytes = row_.size();
        if (format_.pixelType == TWPT_RGB && format_.BitsPerSample() == 8) {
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
        return SUCCEEDED(hr) || FailWith("cannot write " + file_.path(), hr);
    }

    bool Finish() override {
        HRESULT hr;
        if (FAILED(hr = frame_->Commit()) || FAILED(hr = encoder_->Commit())) {
            return FailWith("cannot write " + file_.path(), hr);
        }
        // The file must be closed before it is renamed into place.
        ReleaseAll();
        return true;
    }

private:
    bool FailWith(const std::string& message, HRESULT hr) {
        char code[32];
        wsprintfA(code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(hr));
        return Fail(message + code);
    }

    void ReleaseAll() {
        frame_.Reset();
        encoder_.Reset();
        stream_.Reset();
        factory_.Reset();
    }

    OutputFile& file_;
    const GUID container_;
    const TiffCompression compression_;
    ImageFormat format_;
    bool comInitialized_ = false;
    ComRef<IWICImagingFactory> factory_;
    ComRef<IWICStream> stream_;
    ComRef<IWICBitmapEncoder> encoder_;
    ComRef<IWICBitmapFrameEncode> frame_;
    std::vector<BYTE> row_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePngWriter(OutputFile& file) {
    return std::make_unique<WicWriter>(file, GUID_ContainerFormatPng);
}

std::unique_ptr<ImageWriter> MakeTiffWriter(OutputFile& file, TiffCompression compression) {
    return std::make_unique<WicWriter>(file, GUID_ContainerFormatTiff, compression);
}

}  // namespace scan
