/*
 * Turns image files into one common form, DecodedImage, so that a test can compare pixels whatever
 * the format. Decode chooses a decoder by the file's extension: PNM and BMP are parsed here from
 * the raw bytes, while PNG and TIFF go to DecodePng and DecodeTiff, which sit on the platform's
 * libraries. A decoder that refuses a file returns an image holding only an error text, so callers
 * look at that field before the pixels. ExpandRow brings the rows a writer was given into the same
 * form, which makes the two sides comparable.
 */
#include "decoded_image.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace testhost {

namespace {

// For a path without a dot, find_last_of returns npos and npos + 1 wraps to 0, so the whole path
// comes back in lower case.
std::string Extension(const std::string& path) {
    std::string e = path.substr(path.find_last_of('.') + 1);
    for (char& c : e) {
        // std::tolower is undefined for negative values other than EOF, hence the step through
        // unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return e;
}

}  // namespace

// A file that cannot be opened gives an empty vector; the decoders here then refuse it by its size
// or its missing magic.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DecodedImage Failed(const std::string& why) {
    DecodedImage image;
    image.error = why;
    return image;
}

namespace {

DecodedImage DecodePnm(const std::string& path) {
    const std::vector<std::uint8_t> data = ReadAll(path);
    std::size_t at = 0;
    // Skips whitespace, then collects up to the next whitespace, leaving `at` on the character
    // that ended the token. At the end of the data it returns an empty string.
    auto token = [&]() {
        while (at < data.size() && std::isspace(data[at])) {
            ++at;
        }
        std::string t;
        while (at < data.size() && !std::isspace(data[at])) {
            t += static_cast<char>(data[at++]);
        }
        return t;
    };
    const std::string magic = token();
    DecodedImage image;
    // The leading "0" lets an empty token parse as 0 instead of making std::stoul throw; "013" is
    // still 13, since the base is ten.
    image.width = static_cast<std::uint32_t>(std::stoul("0" + token()));
    image.height = static_cast<std::uint32_t>(std::stoul("0" + token()));
    // A P4 header has no maxval, so asking for one would eat raster bytes.
    const unsigned long maxval = magic != "P4" ? std::stoul("0" + token()) : 1;
    ++at;  // the single whitespace before the raster
    image.channels = magic == "P6" ? 3 : 1;
    image.storedBits = magic == "P4" ? 1 : (maxval > 255 ? 16 : 8);
    const std::size_t sampleBytes = image.storedBits == 16 ? 2 : 1;
    // P4 rows are padded to whole bytes: 13 pixels take (13 + 7) / 8 = 2.
    const std::size_t rowBytes =
        magic == "P4" ? (image.width + 7) / 8 : std::size_t{image.width} * image.channels * sampleBytes;
    // The raster must have exactly the computed size, so extra bytes at the end are refused as
    // well as missing ones.
    if ((magic != "P4" && magic != "P5" && magic != "P6") || data.size() - at != rowBytes * image.height) {
        return Failed("not a well-formed binary PNM: " + path);
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = data.data() + at + y * rowBytes;
        if (magic == "P4") {
            // The leftmost pixel is the high bit: x = 9 is bit 6 of the row's second byte.
            for (std::uint32_t x = 0; x < image.width; ++x) {
                // PBM: 1 is black.
                image.samples.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
            }
        } else if (sampleBytes == 2) {
            // Most significant byte first.
            for (std::size_t i = 0; i < rowBytes; i += 2) {
                image.wide.push_back(static_cast<std::uint16_t>(row[i] << 8 | row[i + 1]));
            }
        } else {
            image.samples.insert(image.samples.end(), row, row + rowBytes);
        }
    }
    return image;
}

// Reads a little-endian number by starting from its last byte: 34 12 gives 0x1234. The caller
// checks that the bytes lie within `d`.
std::uint32_t Le(const std::vector<std::uint8_t>& d, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | d[at + i];
    }
    return v;
}

DecodedImage DecodeBmp(const std::string& path) {
    const std::vector<std::uint8_t> d = ReadAll(path);
    // The size test comes first because the reads after it rely on the 54 bytes of the file header
    // (14) and info header (40).
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || Le(d, 0x0E, 4) != 40 || Le(d, 0x1E, 4) != 0) {
        return Failed("not an uncompressed BMP: " + path);
    }
    DecodedImage image;
    image.width = Le(d, 0x12, 4);
    const std::int32_t height = static_cast<std::int32_t>(Le(d, 0x16, 4));
    // A negative height marks rows stored top first; the sign is used again below to find each
    // row.
    image.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    const int bits = static_cast<int>(Le(d, 0x1C, 2));
    image.channels = bits == 24 ? 3 : 1;
    image.storedBits = bits == 1 ? 1 : 8;
    // The header counts pixels per metre: 5906 gives 150.01 dots per inch.
    image.xDpi = Le(d, 0x26, 4) * 0.0254;
    const std::size_t offset = Le(d, 0x0A, 4);
    // Rows are padded to four bytes: 13 pixels of 24 bits are 312 bits, (312 + 31) / 32 = 10
    // words, 40 bytes.
    const std::size_t stride = (std::size_t{image.width} * bits + 31) / 32 * 4;
    if (d.size() < offset + stride * image.height || d.size() != Le(d, 0x02, 4)) {
        return Failed("truncated BMP: " + path);
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Bottom-up files hold the last row first: with height 5, y = 0 is stored row 4.
        const std::uint32_t stored = height < 0 ? y : image.height - 1 - y;
        const std::uint8_t* row = d.data() + offset + stored * stride;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (bits == 24) {
                // BMP stores blue, green, red; the samples are wanted as red, green, blue.
                image.samples.push_back(row[x * 3 + 2]);
                image.samples.push_back(row[x * 3 + 1]);
                image.samples.push_back(row[x * 3]);
            } else {
                // The palette decides which bit value is black, so a 1-bit file is looked up like
                // an 8-bit one.
                const unsigned index = bits == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
                // The palette's blue entry is the gray level of a gray palette.
                image.samples.push_back(d[54 + index * 4]);
            }
        }
    }
    return image;
}

}  // namespace

bool UnderWine() {
#if defined(_WIN32)
    // Wine's ntdll exports this function and that of Windows does not.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

int TiffCompression(const std::string& path) {
    const std::vector<std::uint8_t> d = ReadAll(path);
    if (d.size() < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) {
        return -1;
    }
    const bool little = d[0] == 'I';
    // Puts a number together in the file's own byte order: 259 is stored as 03 01 in an II file
    // and as 01 03 in an MM file.
    auto read = [&](std::size_t at, int bytes) -> std::uint32_t {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint32_t byte = d[at + static_cast<std::size_t>(i)];
            value |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
        }
        return value;
    };
    const std::size_t ifd = read(4, 4);
    if (ifd + 2 > d.size()) {
        return -1;
    }
    const std::uint32_t entries = read(ifd, 2);
    // The bound keeps each 12-byte entry inside the data, so a directory that is cut short ends
    // the search.
    for (std::uint32_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= d.size(); ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        if (read(at, 2) == 259) {
            // A SHORT value sits at the start of the entry's four-byte value field in either byte
            // order, so two bytes at offset 8 are enough.
            return static_cast<int>(read(at + 8, 2));
        }
    }
    return -1;
}

DecodedImage Decode(const std::string& path) {
    const std::string e = Extension(path);
    if (e == "png") {
        return DecodePng(path);
    }
    if (e == "tif" || e == "tiff") {
        return DecodeTiff(path);
    }
    if (e == "bmp") {
        return DecodeBmp(path);
    }
    // An extension not named above also ends here, where the magic number decides.
    return DecodePnm(path);
}

// Whole-byte pixels are copied as they are. In 1-bit rows a set bit becomes 255, the opposite of
// PBM, and the spare bits after `width` pixels are dropped.
std::vector<std::uint8_t> ExpandRow(const std::uint8_t* row, std::uint32_t width, int bitsPerPixel) {
    if (bitsPerPixel != 1) {
        return std::vector<std::uint8_t>(row, row + std::size_t{width} * (bitsPerPixel / 8));
    }
    std::vector<std::uint8_t> samples;
    for (std::uint32_t x = 0; x < width; ++x) {
        samples.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
    }
    return samples;
}

}  // namespace testhost
