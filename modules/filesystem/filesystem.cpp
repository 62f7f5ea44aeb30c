// kel.FileSystem: whole files as text (UTF-8 or UTF-16) or base64, and the usual file and
// folder operations, on the user's absolute paths (paths.h says which are accepted).
#include "base64.h"
#include "binary_file.h"
#include "paths.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace sdk = kelvorn::sdk;
namespace reply = kelvorn::sdk::reply;
using kelvorn::FormInterface;
using kelvorn::modules::files::checkedPath;
using kelvorn::modules::files::fail;
using kelvorn::modules::UniqueFind;
using kelvorn::modules::files::FileHandle;
using sdk::Arguments;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file into memory with a single ReadFile call. Both share modes are granted, so
// other processes may keep reading and writing the file while it is open.
Bytes readAll(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) fail(L"read", path);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) fail(L"read", path);
    // Files over 256 MiB are refused before any buffer is allocated. The cap also keeps the size
    // within the DWORD that ReadFile takes.
    if (size.QuadPart > 256 * 1024 * 1024) throw sdk::Failure(sdk::code::failed, L"read: larger than 256 MiB: " + path);
    Bytes bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file skips ReadFile and returns an empty vector. Otherwise a short read counts as a
    // failure, so the caller never sees part of a file.
    if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                           got != bytes.size()))
        fail(L"read", path);
    return bytes;
}

// Writes every byte or fails; `append` adds to the end of an existing file.
void writeAll(const std::wstring& path, const Bytes& bytes, bool append) {
    // Appending asks only for FILE_APPEND_DATA with OPEN_ALWAYS, so the file is created if missing
    // and every write lands at its end. A plain write uses CREATE_ALWAYS, which truncates an
    // existing file.
    FileHandle file(CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) fail(append ? L"append" : L"write", path);
    DWORD written = 0;
    // With no bytes the file is still created or truncated, but WriteFile is skipped. A short
    // write is reported as a failure.
    if (!bytes.empty() && (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                           written != bytes.size()))
        fail(append ? L"append" : L"write", path);
}

enum class Encoding { Utf8, Utf16 };

// When argument i is absent, "utf-8" applies. The words are compared exactly, so "UTF-8" in
// capitals is refused.
Encoding encodingArgument(const Arguments& a, std::size_t i) {
    const std::wstring word = a.text(i, L"utf-8");
    if (word == L"utf-8" || word == L"utf8") return Encoding::Utf8;
    if (word == L"utf-16" || word == L"utf16" || word == L"unicode") return Encoding::Utf16;
    sdk::Arguments::bad(i, L"not utf-8 or utf-16");
}

// A file's text: a byte-order mark decides (and is dropped); without one, UTF-8.
std::wstring decodeText(const Bytes& bytes) {
    // A leading FF FE pair means UTF-16 little-endian: each following byte pair becomes one
    // wchar_t, low byte first, and an odd final byte is dropped by the integer division. Example:
    // FF FE 41 00 gives "A".
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
        return text;
    }
    // The three-byte mark EF BB BF is skipped when present. Anything else is read as UTF-8 from
    // its first byte.
    std::size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    const int length = static_cast<int>(bytes.size() - skip);
    if (length == 0) return {};
    const char* start = reinterpret_cast<const char*>(bytes.data()) + skip;
    // The first call only measures the wide length and the second fills the buffer, so the string
    // is sized exactly before conversion.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, start, length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, start, length, text.data(), wide);
    return text;
}

// UTF-8 without a mark; UTF-16 little-endian with its mark when `mark` is set.
Bytes encodeText(const std::wstring& text, Encoding encoding, bool mark) {
    Bytes bytes;
    if (encoding == Encoding::Utf16) {
        // The FF FE mark goes first, then each code unit low byte first, which is the layout
        // decodeText reads back.
        if (mark) bytes = {0xFF, 0xFE};
        for (wchar_t c : text) {
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return bytes;
    }
    // Empty text returns no bytes early, so a zero length never reaches the conversion call.
    if (text.empty()) return bytes;
    // Measure, resize, then convert, as in decodeText. The mark argument plays no part for UTF-8.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<char*>(bytes.data()),
                        length, nullptr, nullptr);
    return bytes;
}

// Converts a FILETIME, a count of 100-nanosecond ticks from the Windows epoch, into milliseconds
// from the Unix epoch.
long long unixMilliseconds(const FILETIME& time) {
    const long long ticks = (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The constant is the tick count between the two epochs, and 10000 ticks make one millisecond.
    // Example: the constant plus 10000 ticks gives 1.
    return (ticks - 116444736000000000LL) / 10000;
}

// Gets size, attributes and the three times in one call. A path it cannot read becomes an "info"
// failure through fail.
WIN32_FILE_ATTRIBUTE_DATA attributesOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) fail(L"info", path);
    return data;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes the folder and any missing parents.
void makeFolders(const std::wstring& path) {
    if (isFolder(path)) return;
    // The search starts before the last character, so a trailing backslash is not taken as the
    // split point. Example: "C:\a\b\" finds the slash at index 4 and recurses on "C:\a".
    const std::size_t slash = path.find_last_of(L'\\', path.size() > 1 ? path.size() - 2 : 0);
    // Parents are made first. A slash at index 2 or less is the one in "C:\", where the recursion
    // stops.
    if (slash != std::wstring::npos && slash > 2) makeFolders(path.substr(0, slash));
    // ERROR_ALREADY_EXISTS is accepted, so a folder made elsewhere between the isFolder check and
    // this call is not reported.
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) fail(L"makeFolder", path);
}

// Every method takes its path through checkedPath, so a refused path fails before any file is
// touched.
class FileSystem : public sdk::Module {
public:
    FileSystem() : Module(L"kel.FileSystem", L"Kelvorn") {}

    bool initialise() override {
        texts();
        queries();
        changes();
        return true;
    }

private:
    void texts() {
        method(L"readText", [](FormInterface&, const Arguments& a) {
            return reply::string(decodeText(readAll(checkedPath(a, 0))));
        });
        // writeText(path, text[, encoding]): a UTF-16 file starts with its byte-order mark.
        method(L"writeText", [](FormInterface&, const Arguments& a) {
            const std::wstring path = checkedPath(a, 0);
            // The mark flag is always set here, but encodeText uses it only for UTF-16, so UTF-8
            // files get no mark.
            writeAll(path, encodeText(a.text(1), encodingArgument(a, 2), true), false);
            return reply::boolean(true);
        });
        // appendText(path, text[, encoding]): a new UTF-16 file gets the mark, an old one not.
        method(L"appendText", [](FormInterface&, const Arguments& a) {
            const std::wstring path = checkedPath(a, 0);
            // Existence is read before writing, because writeAll creates the file. Any path whose
            // attributes cannot be read counts as fresh.
            const bool fresh = GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
            writeAll(path, encodeText(a.text(1), encodingArgument(a, 2), fresh), true);
            return reply::boolean(true);
        });
        method(L"readBinary", [](FormInterface&, const Arguments& a) {
            return reply::string(kelvorn::modules::files::toBase64(readAll(checkedPath(a, 0))));
        });
        method(L"writeBinary", [](FormInterface&, const Arguments& a) {
            const std::wstring path = checkedPath(a, 0);
            // Text that does not decode is refused as argument 1 before the file is opened, so an
            // existing file stays intact.
            const auto bytes = kelvorn::modules::files::fromBase64(a.text(1));
            if (!bytes) sdk::Arguments::bad(1, L"not base64");
            writeAll(path, *bytes, false);
            return reply::boolean(true);
        });
    }

    void queries() {
        method(L"exists", [](FormInterface&, const Arguments& a) {
            return reply::boolean(GetFileAttributesW(checkedPath(a, 0).c_str()) != INVALID_FILE_ATTRIBUTES);
        });
        method(L"isFolder", [](FormInterface&, const Arguments& a) { return reply::boolean(isFolder(checkedPath(a, 0))); });
        method(L"size", [](FormInterface&, const Arguments& a) {
            const auto data = attributesOf(checkedPath(a, 0));
            // The high and low halves are joined into one 64-bit size. Example: high 1 and low 0
            // give 4294967296.
            return reply::number((static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        });
        // {"size":N,"folder":B,"readOnly":B,"hidden":B,"created":date,"modified":date,"accessed":date}
        method(L"info", [](FormInterface&, const Arguments& a) {
            const auto data = attributesOf(checkedPath(a, 0));
            // Each flag tests its own attribute bit, and the three times are converted to Unix
            // milliseconds.
            return reply::object({
                {L"size", reply::number((static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow)},
                {L"folder", reply::boolean(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)},
                {L"readOnly", reply::boolean(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)},
                {L"hidden", reply::boolean(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)},
                {L"created", reply::date(unixMilliseconds(data.ftCreationTime))},
                {L"modified", reply::date(unixMilliseconds(data.ftLastWriteTime))},
                {L"accessed", reply::date(unixMilliseconds(data.ftLastAccessTime))},
            });
        });
        // list(folder[, pattern]): the names (not paths) in the folder, sub-folders with a
        // "\" at the end, sorted by name; "." and ".." left out.
        method(L"list", [](FormInterface&, const Arguments& a) {
            const std::wstring folder = checkedPath(a, 0);
            const std::wstring pattern = a.text(1, L"*");
            // The pattern must be non-empty and contain no "\", "/" or ":", so it cannot reach
            // another folder or drive.
            if (pattern.empty() || pattern.find_first_of(L"\\/:") != std::wstring::npos)
                sdk::Arguments::bad(1, L"not a file-name pattern");
            if (!isFolder(folder)) throw sdk::Failure(sdk::code::notFound, L"list: no folder " + folder);
            std::vector<std::wstring> names;
            WIN32_FIND_DATAW entry;
            // A backslash is added only when the folder lacks one. Example: "C:\x" and "*" give
            // "C:\x\*".
            const std::wstring search = folder + (folder.back() == L'\\' ? L"" : L"\\") + pattern;
            const UniqueFind found(FindFirstFileW(search.c_str(), &entry));
            // No match, or any other failure of the first search, gives an empty list rather than
            // an error.
            if (!found) return reply::strings(names);
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                names.push_back(name + ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? L"\\" : L""));
            } while (FindNextFileW(found.get(), &entry));
            // std::sort compares code units, so the order is case-sensitive: "B" sorts before "a".
            std::sort(names.begin(), names.end());
            return reply::strings(names);
        });
    }

    void changes() {
        // copy(from, to[, overwrite]): an existing target stays unless overwrite is true.
        method(L"copy", [](FormInterface&, const Arguments& a) {
            const std::wstring from = checkedPath(a, 0), to = checkedPath(a, 1);
            // CopyFileW's last argument means fail if the target exists, so it is the negation of
            // overwrite, which defaults to false.
            if (!CopyFileW(from.c_str(), to.c_str(), !a.boolean(2, false))) fail(L"copy", from + L" -> " + to);
            return reply::boolean(true);
        });
        method(L"move", [](FormInterface&, const Arguments& a) {
            const std::wstring from = checkedPath(a, 0), to = checkedPath(a, 1);
            // MOVEFILE_COPY_ALLOWED lets a move to another volume copy and then delete the source.
            // An existing target is replaced only when argument 2 is true.
            const DWORD flags = MOVEFILE_COPY_ALLOWED | (a.boolean(2, false) ? MOVEFILE_REPLACE_EXISTING : 0);
            if (!MoveFileExW(from.c_str(), to.c_str(), flags)) fail(L"move", from + L" -> " + to);
            return reply::boolean(true);
        });
        // delete(path): a file, or an empty folder.
        method(L"delete", [](FormInterface&, const Arguments& a) {
            const std::wstring path = checkedPath(a, 0);
            // The kind is checked first: RemoveDirectoryW for a folder, which fails unless the
            // folder is empty, and DeleteFileW otherwise.
            if (!(isFolder(path) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))) fail(L"delete", path);
            return reply::boolean(true);
        });
        method(L"makeFolder", [](FormInterface&, const Arguments& a) {
            makeFolders(checkedPath(a, 0));
            return reply::boolean(true);
        });
    }
};

FileSystem fileSystem;

}  // namespace

KELVORN_EXPORT_MODULES(&fileSystem, &kelvorn::modules::files::binaryFiles())
KELVORN_MODULE_CLASSES("kel.FileSystem kel.FileSystem.BinaryFile")
