#include "player/swf_file.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "player/lzma_decoder.h"

namespace kelvorn::player {
namespace {

// Declared lengths beyond this are taken for damage, not for a movie.
constexpr uint32_t kMaxFileLength = 256u << 20;
constexpr size_t kChunk = 64 * 1024;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Inflates into out (which already holds the header) until it reaches limit bytes or the
// stream ends or breaks. Grows out as data really arrives, so a damaged length field
// costs no more memory than the data behind it.
void inflateZlib(Bytes in, std::vector<uint8_t>& out, size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < limit) {
        const size_t before = out.size();
        out.resize(std::min(limit, before + kChunk));
        z.next_out = out.data() + before;
        z.avail_out = static_cast<uInt>(out.size() - before);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
}

// "ZWS": the compressed length (which writers do not all fill in correctly, so it is not
// trusted), the five LZMA property bytes, then the coded stream.
void inflateLzma(Bytes in, std::vector<uint8_t>& out, size_t limit, std::string& reason) {
    auto properties = readLzmaProperties(in.size() < 4 ? Bytes{} : in.subspan(4), &reason);
    if (!properties) return;
    reason = decodeLzma(*properties, in.subspan(9), limit - out.size(), out).error;
}

}  // namespace

std::optional<SwfFile> SwfFile::open(Bytes bytes, std::string* error) { return open(bytes, nullptr, error); }

std::optional<SwfFile> SwfFile::open(std::vector<uint8_t>&& bytes, std::string* error) {
    return open(bytes, &bytes, error);
}

std::optional<SwfFile> SwfFile::open(Bytes bytes, std::vector<uint8_t>* owned, std::string* error) {
    if (bytes.size() < 8 || (bytes[0] != 'F' && bytes[0] != 'C' && bytes[0] != 'Z') || bytes[1] != 'W' ||
        bytes[2] != 'S') {
        setError(error, "not a SWF file");
        return std::nullopt;
    }
    SwfFile file;
    file.header_.compression = static_cast<char>(bytes[0]);
    file.header_.version = bytes[3];
    const uint32_t declared = SwfReader(bytes.subspan(4, 4)).u32();
    if (declared < 8 || declared > kMaxFileLength) {
        setError(error, "SWF file length out of range");
        return std::nullopt;
    }
    file.header_.fileLength = declared;
    std::shared_ptr<std::vector<uint8_t>> data;
    std::string lzmaFault;
    if (file.header_.compression == 'F') {
        const size_t length = std::min<size_t>(declared, bytes.size());
        if (owned) {
            owned->resize(length);  // `bytes` views `owned`, and goes with it
            data = std::make_shared<std::vector<uint8_t>>(std::move(*owned));
        } else {
            data = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.begin() + length);
        }
    } else {
        data = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.begin() + 8);
        if (file.header_.compression == 'C') inflateZlib(bytes.subspan(8), *data, declared);
        else inflateLzma(bytes.subspan(8), *data, declared, lzmaFault);
    }
    file.incomplete_ = data->size() < declared;
    file.data_ = std::move(data);

    SwfReader r(Bytes(*file.data_).subspan(8));
    file.header_.frameSize = readRect(r);
    file.header_.frameRate = r.u16() / 256.0;  // 8.8, though players ignore the fraction
    file.header_.frameCount = r.u16();
    if (r.failed()) {
        setError(error, lzmaFault.empty() ? "SWF header truncated" : "SWF header truncated: " + lzmaFault);
        return std::nullopt;
    }
    file.bodyOffset_ = 8 + r.position();
    return file;
}
Bytes SwfFile::body() const {
    return Bytes(*data_).subspan(bodyOffset_);
}

TagList readTags(Bytes data) {
    TagList list;
    SwfReader r(data);
    while (r.remaining() > 0) {
        const uint16_t header = r.u16();
        uint32_t length = header & 0x3F;
        if (length == 0x3F) length = r.u32();
        const Bytes body = r.bytes(length);
        if (r.failed()) {
            list.truncated = true;
            break;
        }
        list.tags.push_back({static_cast<uint16_t>(header >> 6), body});
        if (header >> 6 == kTagEnd) return list;
    }
    list.truncated = true;
    return list;
}

}  // namespace kelvorn::player
