// A stranger's session file: the reader and the record codec must refuse
// damage with an error, never read outside the file or the record, and
// never allocate what a length claims before the bytes are there.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record_codec.h"
#include "session_file.h"

namespace {
std::string Name(TW_UINT16) { return "cap"; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    session::SessionReader reader(file);
    if (reader.Open()) {
        session::Call call;
        int calls = 0;
        while (reader.Next(call) == session::SessionReader::Step::kCall && ++calls < 10000) {
            session::DescribeRecord(call.dat, call.before, Name);
            session::DescribeRecord(call.dat, call.after, Name);
            session::StripRecord strip;
            std::vector<std::uint8_t> bytes;
            std::string error;
            if (session::DecodeStrip(call.after, strip, error)) {
                session::InflateStrip(strip, bytes, error);
            }
            session::RedactStrip(call.after, error);
        }
    }
    std::fclose(file);
    return 0;
}
