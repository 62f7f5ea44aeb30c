/*
 * Serves the movie's requests for files embedded in the payload. Each method looks a name up in
 * the settings' embedded-file table and unscrambles the stored bytes. It then either writes them
 * through the system helpers or converts them to text. Target paths come from the movie's
 * arguments or from the process's current directory. Bulk extraction writes only the names that
 * pass isPlainFileName.
 */
#include "builtins/library_class.h"

#include "bridge/system_helpers.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace kelvorn::builtins {
namespace {

std::wstring withBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

}  // namespace

LibraryClass::LibraryClass(const ProjectorSettings& settings, const SystemHelpers& system)
    : BuiltinModule(L"kel.Application.Library"), settings_(settings), system_(system) {}

bool LibraryClass::isPlainFileName(const std::wstring& name) {
    // ".." anywhere in the name is refused, so "a..b" fails as well. A slash, a backslash or a
    // colon also fails, which rules out folders and drives.
    if (name.empty() || name == L"." || name.find(L"..") != std::wstring::npos) return false;
    return name.find_first_of(L"\\/:") == std::wstring::npos;
}

bool LibraryClass::extractFile(const std::wstring& name, const std::wstring& path) const {
    if (name.empty() || path.empty()) return false;
    const ScrambledBlob* file = settings_.findEmbeddedFile(name);
    if (!file) return false;
    const std::vector<std::uint8_t> bytes = file->unscrambled();
    // Files larger than the int32 maximum are refused because writeWholeFile takes an int32
    // length.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    return system_.writeWholeFile(path, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

void LibraryClass::extractAll(std::wstring folder) const {
    if (folder.empty()) return;
    folder = withBackslash(std::move(folder));
    // Failures are ignored for each file, so one unwritable file does not stop the files after it.
    for (const auto& entry : settings_.embeddedFileTable) {
        // The names come from whoever built the payload; one such as "..\x.exe" must not
        // land outside the folder the movie chose.
        if (isPlainFileName(entry.first)) extractFile(entry.first, folder + entry.first);
    }
}

// An unknown name gives an empty text. A known file is converted with two zero bytes appended, so
// the text is terminated even when the file contains no zero.
std::wstring LibraryClass::fileText(const std::wstring& name) const {
    const ScrambledBlob* file = settings_.findEmbeddedFile(name);
    if (!file) return {};
    std::vector<std::uint8_t> bytes = file->unscrambled();
    bytes.resize(bytes.size() + 2, 0);  // the conversion stops at the first zero byte
    return system_.fromMultiByte(reinterpret_cast<const char*>(bytes.data())).value_or(L"");
}

bool LibraryClass::initialise() {
    // Without an argument the call does nothing.
    addMethod(new BuiltinMethod(L"extractAllToDir", [this](FormInterface*, const ArgumentList& args, std::wstring&) {
        if (!args.empty()) extractAll(args[0]);
    }));
    addMethod(new BuiltinMethod(L"extractAllToExecPath", [this](FormInterface*, const ArgumentList&, std::wstring&) {
        // The process's current directory: the executable's folder only when the
        // projector was started from there.
        extractAll(system_.currentDirectory());
    }));
    addMethod(new BuiltinMethod(L"extractToExecPath", [this](FormInterface*, const ArgumentList& args, std::wstring&) {
        // Both names must be non-empty. The target name is joined to the current directory as it
        // is given.
        if (args.size() < 2 || args[0].empty() || args[1].empty()) return;
        extractFile(args[0], withBackslash(system_.currentDirectory()) + args[1]);
    }));
    addMethod(new BuiltinMethod(L"extractToFile", [this](FormInterface*, const ArgumentList& args, std::wstring&) {
        if (args.size() >= 2) extractFile(args[0], args[1]);
    }));
    addMethod(new BuiltinMethod(L"extractToVar", [this](FormInterface*, const ArgumentList& args, std::wstring& result) {
        // The reply wraps the text in double quotes, so abc becomes "abc"; without an argument the
        // reply stays empty.
        if (!args.empty()) result = quotedText(fileText(args[0]));
    }));
    return true;
}

}  // namespace kelvorn::builtins
