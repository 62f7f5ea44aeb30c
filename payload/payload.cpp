#include "payload/payload.h"

#include "payload/image_extent.h"
#include "payload/payload_fields.h"
#include "base/utf8.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>

namespace kelvorn {
namespace {

// ---------------------------------------------------------------------------------
// Files

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

UniqueFile openFile(const NativePath& path, bool write) {
#ifdef _WIN32
    return UniqueFile(_wfopen(path.c_str(), write ? L"wb+" : L"rb"));
#else
    return UniqueFile(std::fopen(path.c_str(), write ? "wb+" : "rb"));
#endif
}

bool seekFile(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::optional<std::uint64_t> fileSize(std::FILE* f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return std::nullopt;
    const __int64 size = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return std::nullopt;
    const off_t size = ftello(f);
#endif
    if (size < 0 || !seekFile(f, 0)) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const NativePath& path) {
    UniqueFile f = openFile(path, false);
    if (!f) return std::nullopt;
    const auto size = fileSize(f.get());
    if (!size || *size > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
    try {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
        if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------
// Reading

// Where the settings record comes from: exact-length reads, and how much is left, so
// that no length or count from the file is trusted beyond what the file can hold.
class Input {
public:
    virtual ~Input() = default;
    virtual bool read(void* to, std::size_t n) = 0;
    virtual std::uint64_t remaining() const = 0;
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

    bool valueRecord(ProtectedValue& value) {
        std::int32_t kind;
        if (!int32(kind)) return false;
        if (kind == 1) {
            std::vector<std::uint8_t> enciphered;
            if (!lengthAndBytes(enciphered)) return false;
            value = ProtectedValue::fromEnciphered(std::move(enciphered));
            return true;
        }
        std::wstring text;
        if (!string(text)) return false;
        value = text.empty() ? ProtectedValue() : ProtectedValue::fromText(text);
        wipe(text);
        return true;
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

    // The password: a plain string in the file, protected as soon as it is read.
    bool value(ProtectedValue& v) {
        std::wstring password;
        if (!string(password)) return false;
        v = password.empty() ? ProtectedValue() : ProtectedValue::fromText(password);
        wipe(password);
        return true;
    }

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

// The marker's bytes XORed with a mask that only exists at run time.
constexpr std::uint8_t kMaskedMarker[8] = {0x14 ^ 0xA5, 0x09 ^ 0xA5, 0x13 ^ 0xA5, 0x49 ^ 0xA5,
                                           0x49 ^ 0xA5, 0x13 ^ 0xA5, 0x09 ^ 0xA5, 0x14 ^ 0xA5};
volatile std::uint8_t markerMask = 0xA5;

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

// ---------------------------------------------------------------------------------
// Writing

class Writer {
public:
    explicit Writer(const PayloadSink& sink) : sink_(sink) {}

    bool ok() const { return ok_; }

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

    void flush() {
        if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_);
        buffer_.clear();
    }

    void int32(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                   static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
        raw(b);
    }

    void bool32(bool value) { int32(value ? 1 : 0); }

    void lengthAndBytes(std::span<const std::uint8_t> bytes) {
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            ok_ = false;  // does not fit the format's length field
            return;
        }
        int32(static_cast<std::int32_t>(bytes.size()));
        raw(bytes);
    }

    void string(std::wstring_view text) {
        std::string utf8 = wideToUtf8(text);
        std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(utf8.data()), utf8.size());
        scrambleString(bytes);
        lengthAndBytes(bytes);
    }

    void blob(const ScrambledBlob& value) {
        int32(0);
        lengthAndBytes(value.stored());
    }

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
        const std::int32_t v = std::clamp(r.version, 1, newest);
        int32(v);
        forEachField(fields, [&](const auto& field) {
            if (v >= field.since) value(r.*field.member);
            return true;
        });
    }

    void form(const FormDefinition& f) { record(f, kFormFields, kNewestFormVersion); }

    void settings(const ProjectorSettings& s) {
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

// ---------------------------------------------------------------------------------

std::array<std::uint8_t, 8> payloadMarker() noexcept {
    std::array<std::uint8_t, 8> marker;
    const std::uint8_t mask = markerMask;
    for (std::size_t i = 0; i < marker.size(); ++i) marker[i] = kMaskedMarker[i] ^ mask;
    return marker;
}

ScrambledBlob ScrambledBlob::fromPlain(std::vector<std::uint8_t> plain, BlobKind kind) {
    ScrambledBlob blob(kind);
    blob.stored_.assign(plain.begin(), plain.end());
    scrambleBlob(blob.stored_, kind);
    return blob;
}

ScrambledBlob ScrambledBlob::fromStored(std::vector<std::uint8_t> stored, BlobKind kind) {
    ScrambledBlob blob(kind);
    blob.stored_.assign(stored.begin(), stored.end());
    return blob;
}

std::vector<std::uint8_t> ScrambledBlob::unscrambled() const {
    std::vector<std::uint8_t> plain(stored_.begin(), stored_.end());
    scrambleBlob(plain, kind_);
    return plain;
}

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

std::optional<std::vector<std::uint8_t>> CompressedImage::decompressed() const {
    if (data.empty() || rawLength <= 0) return std::nullopt;
    // The raw length comes from the file: a zlib stream cannot inflate to more than
    // about 1032 times its own size, so anything beyond that is corrupt and must not
    // become an allocation.
    const std::uint64_t limit = static_cast<std::uint64_t>(data.size()) * 1032 + 64;
    if (static_cast<std::uint64_t>(rawLength) > limit) return std::nullopt;
    try {
        const std::vector<std::uint8_t> packed = data.unscrambled();
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(rawLength));
        uLongf size = static_cast<uLongf>(raw.size());
        if (uncompress(raw.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) {
            return std::nullopt;
        }
        raw.resize(size);
        return raw;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool FormDefinition::writeMovieTo(const NativePath& path) const {
    const std::vector<std::uint8_t> bytes = movieBytes();
    UniqueFile f = openFile(path, true);
    if (!f) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
    return std::fflush(f.get()) == 0;
}

int FormDefinition::movieVersion() const noexcept {
    const auto& stored = movie.stored();
    if (stored.size() < 4) return -1;
    return stored[3] ^ blobMask(3, stored.size(), movie.kind());
}

bool FormDefinition::setMovieVersion(std::uint8_t version) noexcept {
    auto& stored = movie.stored();
    if (stored.size() < 4) return false;
    stored[3] = version ^ blobMask(3, stored.size(), movie.kind());
    return true;
}

bool FormDefinition::readMovieFrom(const NativePath& path) {
    auto bytes = readWholeFile(path);
    if (!bytes) return false;
    movie = ScrambledBlob::fromPlain(std::move(*bytes), BlobKind::Movie);
    return true;
}

const ScrambledBlob* ProjectorSettings::findEmbeddedFile(const std::wstring& name) const {
    const auto it = embeddedFileTable.find(name);
    return it == embeddedFileTable.end() ? nullptr : &it->second;
}

std::optional<std::wstring> ProjectorSettings::secureVariable(const std::wstring& name) const {
    const auto it = secureVariableTable.find(name);
    if (it == secureVariableTable.end()) return std::nullopt;
    return it->second.text();
}

std::optional<std::wstring> ProjectorSettings::globalVariable(const std::wstring& name) const {
    const auto it = globalVariableTable.find(name);
    if (it == globalVariableTable.end()) return std::nullopt;
    return it->second.text();
}

std::vector<std::pair<std::wstring, std::wstring>> ProjectorSettings::globalVariables() const {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    out.reserve(globalVariableTable.size());
    for (const auto& [name, value] : globalVariableTable) out.emplace_back(name, value.text());
    return out;
}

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

bool writePayload(const ProjectorSettings& settings, const PayloadSink& sink) {
    Writer writer(sink);
    writer.settings(settings);
    writer.flush();
    return writer.ok();
}

std::vector<std::uint8_t> serialisePayload(const ProjectorSettings& settings) {
    std::vector<std::uint8_t> out;
    writePayload(settings, [&](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    });
    return out;
}

}  // namespace kelvorn
