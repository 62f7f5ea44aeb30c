// Reading the payload: the settings record behind the first marker, from a file or from
// bytes in memory. Every length and count from the file is checked against what is left
// of it before it is used.
#include "payload/payload.h"

#include "payload/image_extent.h"
#include "payload/payload_fields.h"
#include "payload/stdio_file.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelvorn {
namespace {

using payload_io::UniqueFile;
using payload_io::fileSize;
using payload_io::openFile;
using payload_io::seekFile;

// Where the settings record comes from: exact-length reads, and how much is left, so
// that no length or count from the file is trusted beyond what the file can hold.
class Input {
public:
    virtual ~Input() = default;
    virtual bool read(void* to, std::size_t n) = 0;
    virtual std::uint64_t remaining() const = 0;
    // Where the next byte lies in the file, for a block that is placed to match it.
    virtual std::uint64_t position() const = 0;
};

class MemoryInput final : public Input {
public:
    explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool read(void* to, std::size_t n) override {
        if (n > bytes_.size()) return false;
        if (n) std::memcpy(to, bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        return true;
    }
    std::uint64_t remaining() const override { return bytes_.size(); }
    std::uint64_t position() const override { return 0; }

private:
    std::span<const std::uint8_t> bytes_;
};

class FileInput final : public Input {
public:
    FileInput(std::FILE* f, std::uint64_t position, std::uint64_t size) : f_(f), position_(position), size_(size) {}
    bool read(void* to, std::size_t n) override {
        if (n > remaining() || std::fread(to, 1, n, f_) != n) return false;
        position_ += n;
        return true;
    }
    std::uint64_t remaining() const override { return size_ - position_; }
    std::uint64_t position() const override { return position_; }

private:
    std::FILE* f_;
    std::uint64_t position_;
    std::uint64_t size_;
};

class Reader {
public:
    explicit Reader(Input& in) : in_(in) {}

    bool int32(std::int32_t& value) {
        std::uint8_t b[4];
        if (!in_.read(b, 4)) return false;
        value = static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) |
                                          (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
        return true;
    }

    bool bool32(bool& value) {
        std::int32_t raw;
        if (!int32(raw)) return false;
        value = raw == 1;
        return true;
    }

    // n bytes after a length field; a length of zero or less reads nothing.
    template <typename Vector>
    bool bytes(std::int32_t n, Vector& out) {
        out.clear();
        if (n <= 0) return true;
        if (static_cast<std::uint64_t>(n) > in_.remaining()) return false;
        out.resize(static_cast<std::size_t>(n));
        return in_.read(out.data(), out.size());
    }

    // A stored block: its bytes lie in memory at the offset within a page they have in
    // the file, so reading it copies whole pages.
    bool bytes(std::int32_t n, StoredBytes& out) {
        out.clear();
        if (n <= 0) return true;
        if (static_cast<std::uint64_t>(n) > in_.remaining()) return false;
        out.makeRoom(static_cast<std::size_t>(n), in_.position());
        return in_.read(out.data(), out.size());
    }

    template <typename Vector>
    bool lengthAndBytes(Vector& out) {
        std::int32_t n;
        return int32(n) && bytes(n, out);
    }

    bool string(std::wstring& value) {
        std::vector<std::uint8_t> raw;
        if (!lengthAndBytes(raw)) return false;
        scrambleString(raw);
        const auto zero = std::find(raw.begin(), raw.end(), std::uint8_t{0});
        auto wide = utf8ToWide({reinterpret_cast<const char*>(raw.data()),
                                static_cast<std::size_t>(zero - raw.begin())});
        if (!wide) return false;
        value = std::move(*wide);
        return true;
    }

    bool blob(ScrambledBlob& value, BlobKind kind) {
        std::int32_t ignored;
        return int32(ignored) && rawBlob(value, kind);
    }

    bool rawBlob(ScrambledBlob& value, BlobKind kind) {
        value = ScrambledBlob(kind);
        return lengthAndBytes(value.stored());
    }

    bool image(CompressedImage& value, BlobKind kind) {
        std::int32_t stored;
        value.data = ScrambledBlob(kind);
        return int32(stored) && int32(value.rawLength) && bytes(stored, value.data.stored());
    }

    // A plain string in the file, protected as soon as it is read.
    bool protectedText(ProtectedValue& value) {
        std::wstring text;
        if (!string(text)) return false;
        value = text.empty() ? ProtectedValue() : ProtectedValue::fromText(text);
        wipe(text);
        return true;
    }

    bool valueRecord(ProtectedValue& value) {
        std::int32_t kind;
        if (!int32(kind)) return false;
        if (kind == 1) {
            std::vector<std::uint8_t> enciphered;
            if (!lengthAndBytes(enciphered)) return false;
            value = ProtectedValue::fromEnciphered(std::move(enciphered));
            return true;
        }
        return protectedText(value);
    }

    // A count of zero or less reads no entries. No room is reserved up front: every
    // entry takes at least four bytes of the file, so a corrupted count ends the
    // reading at the end of the file, not in a huge allocation.
    template <typename F>
    bool repeat(F&& entry) {
        std::int32_t count;
        if (!int32(count)) return false;
        for (std::int32_t i = 0; i < count; ++i) {
            if (!entry()) return false;
        }
        return true;
    }

    bool table(std::map<std::wstring, ProtectedValue>& out) {
        return repeat([&] {
            std::wstring name;
            ProtectedValue value;
            if (!string(name) || !valueRecord(value)) return false;
            out.insert_or_assign(std::move(name), std::move(value));  // later entries win
            return true;
        });
    }

    // One field's value, stored as its member's type says.
    bool value(std::int32_t& v) { return int32(v); }
    bool value(bool& v) { return bool32(v); }
    bool value(std::wstring& v) { return string(v); }
    bool value(ScrambledBlob& v) { return rawBlob(v, v.kind()); }
    bool value(CompressedImage& v) { return image(v, v.data.kind()); }
    bool value(std::map<std::wstring, ProtectedValue>& v) { return table(v); }
    bool value(FormDefinition& v) { return form(v); }

    template <typename T, std::size_t N>
    bool value(std::array<T, N>& v) {
        for (auto& each : v) {
            if (!value(each)) return false;
        }
        return true;
    }

    // The password.
    bool value(ProtectedValue& v) { return protectedText(v); }

    bool value(std::vector<FormDefinition>& v) {
        return repeat([&] { return value(v.emplace_back()); });
    }

    bool value(std::vector<ScrambledBlob>& v) {
        return repeat([&] { return blob(v.emplace_back(), BlobKind::File); });
    }

    bool value(std::vector<ProtectedValue>& v) {
        return repeat([&] { return valueRecord(v.emplace_back()); });
    }

    bool value(std::map<std::wstring, ScrambledBlob>& v) {
        return repeat([&] {
            std::wstring name;
            ScrambledBlob file;
            if (!string(name) || !blob(file, BlobKind::File)) return false;
            v.insert_or_assign(std::move(name), std::move(file));
            return true;
        });
    }

    // A record: its version, then the fields that version stores.
    template <typename Record, typename Fields>
    bool record(Record& r, const Fields& fields) {
        if (!int32(r.version)) return false;
        return forEachField(fields, [&](const auto& field) { return r.version < field.since || value(r.*field.member); });
    }

    bool form(FormDefinition& f) { return record(f, kFormFields); }
    bool settings(ProjectorSettings& s) { return record(s, kSettingsFields); }

private:
    static void wipe(std::wstring& text) {
        volatile wchar_t* p = text.data();
        for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    }

    Input& in_;
};

// Where the search for the marker starts: past the runtime's own image when the file
// is a projector, else (a payload saved on its own, a damaged image) at the first byte.
std::uint64_t markerSearchStart(std::FILE* f, std::uint64_t size) {
    std::uint8_t head[kImageHeadBytes];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    return imageDataEnd(std::span(head, got), size);
}

// Finds the end of the first marker in a file at or after `start`, the file positioned
// there, reading it in chunks; the last seven bytes of each chunk are carried over so a
// marker across a chunk boundary is found too.
std::optional<std::uint64_t> findMarkerEnd(std::FILE* f, std::uint64_t start) {
    const auto marker = payloadMarker();
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<std::uint8_t> buffer(kChunk + marker.size());
    std::size_t carried = 0;
    std::uint64_t bufferStart = start;  // file offset of buffer[0]
    for (;;) {
        const std::size_t got = std::fread(buffer.data() + carried, 1, kChunk, f);
        if (got == 0) return std::nullopt;
        const std::size_t filled = carried + got;
        const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(filled);
        const auto hit = std::search(buffer.begin(), end, marker.begin(), marker.end());
        if (hit != end) return bufferStart + static_cast<std::uint64_t>(hit - buffer.begin()) + marker.size();
        carried = std::min(filled, marker.size() - 1);
        std::memmove(buffer.data(), buffer.data() + filled - carried, carried);
        bufferStart += filled - carried;
    }
}

}  // namespace

bool readPayload(std::span<const std::uint8_t> bytes, ProjectorSettings& settings) {
    settings = ProjectorSettings{};
    const auto marker = payloadMarker();
    const auto hit = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    if (hit == bytes.end()) return false;
    MemoryInput in(bytes.subspan(static_cast<std::size_t>(hit - bytes.begin()) + marker.size()));
    Reader reader(in);
    try {
        return reader.settings(settings);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool readPayload(const NativePath& path, ProjectorSettings& settings) {
    settings = ProjectorSettings{};
    UniqueFile f = openFile(path, false);
    if (!f) return false;
    const auto size = fileSize(f.get());
    if (!size) return false;
    const std::uint64_t searchStart = markerSearchStart(f.get(), *size);
    if (!seekFile(f.get(), searchStart)) return false;
    const auto start = findMarkerEnd(f.get(), searchStart);
    if (!start || !seekFile(f.get(), *start)) return false;
    FileInput in(f.get(), *start, *size);
    Reader reader(in);
    try {
        return reader.settings(settings);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace kelvorn
