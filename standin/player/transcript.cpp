/*
 * Converts text between UTF-16 and UTF-8, taking a direct byte-for-unit copy whenever the text is
 * pure ASCII and calling the Windows converters otherwise. It also appends event lines to the
 * transcript file. Transcript::current() reads the file's path from the environment once. write()
 * escapes each field and joins the fields with tabs after the instance number. It then opens the
 * file for appending, writes the whole line in one call and closes the file again.
 */
#include "standin/player/transcript.h"

#include <windows.h>

#include "base/unique_handle.h"

namespace kelvorn::standin {

namespace {

// An empty range counts as ASCII, and the first byte of 0x80 or above ends the scan with false.
bool isAscii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

}  // namespace

std::string toUtf8(const wchar_t* text, int length) {
    if (!text) return {};
    // A negative length means the text ends at its NUL, which lstrlenW finds.
    if (length < 0) length = lstrlenW(text);
    if (length == 0) return {};
    // Most of what the stand-in logs is ASCII, which needs no converter.
    std::string out(static_cast<size_t>(length), '\0');
    // Units are copied as chars until the first non-ASCII one, for example the é in L"aé". At that
    // point the partial copy is thrown away and the whole text is converted in two calls: one to
    // measure, one to fill. L"aé" comes out as 3 bytes.
    for (int i = 0; i < length; ++i) {
        if (text[i] >= 0x80) {
            const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
            // If measuring fails, size is 0 and the result is empty.
            out.assign(static_cast<size_t>(size), '\0');
            WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
            return out;
        }
        out[static_cast<size_t>(i)] = static_cast<char>(text[i]);
    }
    return out;
}

void fromUtf8Into(std::string_view text, std::wstring& out) {
    out.clear();
    if (text.empty()) return;
    if (isAscii(text.data(), text.size())) {
        // Each byte widens to exactly one wchar_t, which is correct only because every byte was
        // checked to be below 0x80.
        out.assign(text.begin(), text.end());
        return;
    }
    // UTF-8 never takes fewer bytes than UTF-16 takes characters: one pass into room enough.
    out.resize(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()));
    // The buffer is cut to the units actually written: "é" takes 2 bytes and yields 1 unit. A
    // failed conversion returns 0 and leaves out empty.
    out.resize(static_cast<size_t>(size > 0 ? size : 0));
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring out;
    fromUtf8Into(text, out);
    return out;
}

namespace {
// Backslash is escaped as well, so a field holding the two characters \t stays distinct from an
// escaped tab.
std::string escapeField(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}
}  // namespace

Transcript Transcript::current() {
    Transcript transcript;
    wchar_t path[MAX_PATH * 2];
    // The call returns 0 when the variable is unset, and the size it needs, which is larger than
    // the buffer, when the value doesn't fit. In both cases path_ stays empty and on() is false.
    const DWORD n = GetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", path, MAX_PATH * 2);
    if (n > 0 && n < MAX_PATH * 2) transcript.path_.assign(path, n);
    return transcript;
}

void Transcript::write(int instance, const std::vector<std::string>& fields) const {
    if (!on()) return;
    // Instance 3 with fields {"a<TAB>b", "c"} gives 3<TAB>a\tb<TAB>c and a newline.
    std::string line = std::to_string(instance);
    for (const auto& f : fields) {
        line += '\t';
        line += escapeField(f);
    }
    line += '\n';
    // Several players (and processes) may append at once: FILE_APPEND_DATA keeps each
    // write at the end, and one write per line keeps lines whole.
    const win::UniqueHandle file(CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A file that cannot be opened drops the line without any report.
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Looks the path up again on every call, so each line pays for a search of the environment.
void writeTranscript(int instance, const std::vector<std::string>& fields) { Transcript::current().write(instance, fields); }

}  // namespace kelvorn::standin
