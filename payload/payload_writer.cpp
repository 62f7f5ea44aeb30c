/*
 * Turns ProjectorSettings into the byte layout the reader parses: the marker, then the settings
 * record, with each field written by the value overload that matches the member's type, nested
 * forms and tables included. Output gathers in a 64 KiB buffer that is handed to the caller's
 * sink. The first refused sink call or oversized length clears ok_, and every later write then
 * does nothing, so writePayload only has to flush and check ok() at the end.
 */
#include "payload/payload_writer.h"

#include "payload/payload_fields.h"
#include "base/utf8.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace kelvorn {
namespace {

class Writer {
public:
    explicit Writer(const PayloadSink& sink) : sink_(sink) {}

    bool ok() const { return ok_; }

    // Spans of kBuffer bytes or more skip the buffer, but the buffer is flushed first so the sink
    // still gets bytes in order. Smaller spans flush only when they would overflow: 65000 buffered
    // plus 1000 new is more than 65536, so the 65000 go out first.
    void raw(std::span<const std::uint8_t> bytes) {
        if (!ok_ || bytes.empty()) return;
        if (bytes.size() >= kBuffer) {
            flush();
            ok_ = ok_ && sink_(bytes);
            return;
        }
        if (buffer_.size() + bytes.size() > kBuffer) flush();
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }

    // The buffer is cleared even after a failure, so a failed writer keeps no data.
    void flush() {
        if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_);
        buffer_.clear();
    }

    // Little-endian, as the reader decodes it: -1 becomes FF FF FF FF, and 258 becomes 02 01 00
    // 00.
    void int32(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                   static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
        raw(b);
    }

    // The reader's bool32 takes only 1 as true, so true must be written as exactly 1.
    void bool32(bool value) { int32(value ? 1 : 0); }

    void lengthAndBytes(std::span<const std::uint8_t> bytes) {
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            ok_ = false;  // does not fit the format's length field
            return;
        }
        int32(static_cast<std::int32_t>(bytes.size()));
        raw(bytes);
    }

    // The UTF-8 copy is scrambled in place. scrambleString undoes itself, so the reader makes the
    // same call. No terminating zero is written; the length field gives the size.
    void string(std::wstring_view text) {
        std::string utf8 = wideToUtf8(text);
        std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(utf8.data()), utf8.size());
        scrambleString(bytes);
        lengthAndBytes(bytes);
    }

    // The leading zero fills the int32 that the reader's blob reads and ignores.
    void blob(const ScrambledBlob& value) {
        int32(0);
        lengthAndBytes(value.stored());
    }

    // Stored length, uncompressed length, then the bytes with no further length field, which is
    // the order the reader's image reads them in.
    void image(const CompressedImage& value) {
        int32(static_cast<std::int32_t>(value.data.size()));
        int32(value.rawLength);
        raw(value.data.stored());
    }

    // Always stored enciphered (kind 1): a scrambled string would carry the secret
    // in a form anyone can undo.
    void valueRecord(const ProtectedValue& value) {
        int32(1);
        lengthAndBytes(value.enciphered());
    }

    // Counts come before their entries in the same int32 form that the reader's repeat reads.
    void count(std::size_t n) { int32(static_cast<std::int32_t>(n)); }

    void table(const std::map<std::wstring, ProtectedValue>& values) {
        count(values.size());
        for (const auto& [name, value] : values) {
            string(name);
            valueRecord(value);
        }
    }

    // One field's value, stored as its member's type says.
    void value(std::int32_t v) { int32(v); }
    void value(bool v) { bool32(v); }
    void value(const std::wstring& v) { string(v); }
    void value(const ScrambledBlob& v) { lengthAndBytes(v.stored()); }
    void value(const CompressedImage& v) { image(v); }
    // Deciphered here and written as text. The reader's protectedText enciphers it again as soon
    // as it is read.
    void value(const ProtectedValue& v) { string(v.text()); }  // the password, a plain string
    void value(const std::map<std::wstring, ProtectedValue>& v) { table(v); }

    template <typename T, std::size_t N>
    void value(const std::array<T, N>& v) {
        for (const auto& each : v) value(each);
    }

    void value(const std::vector<FormDefinition>& v) {
        count(v.size());
        for (const auto& f : v) form(f);
    }

    void value(const std::vector<ScrambledBlob>& v) {
        count(v.size());
        for (const auto& m : v) blob(m);
    }

    void value(const std::vector<ProtectedValue>& v) {
        count(v.size());
        for (const auto& each : v) valueRecord(each);
    }

    void value(const std::map<std::wstring, ScrambledBlob>& v) {
        count(v.size());
        for (const auto& [name, file] : v) {
            string(name);
            blob(file);
        }
    }

    // A record in the layout of its own version (1..newest): the version, then the
    // fields that version stores.
    template <typename Record, typename Fields>
    void record(const Record& r, const Fields& fields, std::int32_t newest) {
        // A version of 0 is written as 1, and a version above newest is written as newest. Fields
        // are then chosen by this clamped v, so the reader, which skips fields whose since is
        // above the stored version, reads exactly the fields written here.
        const std::int32_t v = std::clamp(r.version, 1, newest);
        int32(v);
        forEachField(fields, [&](const auto& field) {
            // The lambda always returns true, so every field is visited and only the version test
            // skips one.
            if (v >= field.since) value(r.*field.member);
            return true;
        });
    }

    void form(const FormDefinition& f) { record(f, kFormFields, kNewestFormVersion); }

    void settings(const ProjectorSettings& s) {
        // The marker comes first because the reader finds its first occurrence and parses from the
        // end of it.
        raw(payloadMarker());
        record(s, kSettingsFields, kNewestSettingsVersion);
    }

private:
    static constexpr std::size_t kBuffer = 1 << 16;
    const PayloadSink& sink_;
    std::vector<std::uint8_t> buffer_;
    bool ok_ = true;
};

}  // namespace

// Deflates at the best level into a blob of the given kind. Empty input or a zlib error gives
// rawLength 0 and an empty blob, not an error. compressBound sizes the buffer for the worst case,
// and compress2 sets size to the real length, hence the resize.
CompressedImage CompressedImage::fromPlain(std::span<const std::uint8_t> plain, BlobKind kind) {
    CompressedImage image{0, ScrambledBlob(kind)};
    if (plain.empty()) return image;
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::vector<std::uint8_t> packed(size);
    if (compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return image;
    }
    packed.resize(size);
    image.rawLength = static_cast<std::int32_t>(plain.size());
    image.data = ScrambledBlob::fromPlain(std::move(packed), kind);
    return image;
}

// The final flush is needed because the last buffered bytes reach the sink only then.
bool writePayload(const ProjectorSettings& settings, const PayloadSink& sink) {
    Writer writer(sink);
    writer.settings(settings);
    writer.flush();
    return writer.ok();
}

// The sink never refuses, so the vector gets every byte the writer produced.
std::vector<std::uint8_t> serialisePayload(const ProjectorSettings& settings) {
    std::vector<std::uint8_t> out;
    writePayload(settings, [&](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    });
    return out;
}

}  // namespace kelvorn
