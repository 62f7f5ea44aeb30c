// The runtime executable must not carry the payload marker anywhere (code, data or
// resources): a projector's reader takes the first marker from the start of the file and
// would read garbage in front of the real payload. And the libraries a start does not need
// must not be among those the system loads with it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::string fromEnvironment(const char* variable, const char* relative) {
    const char* folder = std::getenv(variable);
    if (!folder) return {};
    std::string path = std::string(folder) + relative;
    if (path[0] == '/') path = "Z:" + path;  // a Unix path seen from Wine
    return path;
}

void expectNoMarker(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 100000u);
    const std::array<unsigned char, 8> marker{0x14, 0x09, 0x13, 0x49, 0x49, 0x13, 0x09, 0x14};
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()), bytes.end()) << path;
}

TEST(RuntimeExecutable, CarriesNoPayloadMarker) {
    const std::string built = fromEnvironment("KELVORN_BINARY_DIR", "/bin/kelvorn.exe");
    ASSERT_FALSE(built.empty());
    expectNoMarker(built);
    // The distributed copy too, when this run follows `make dist`.
    const std::string distributed = fromEnvironment("KELVORN_SOURCE_DIR", "/dist/kelvorn.exe");
    if (std::ifstream(distributed).good()) expectNoMarker(distributed);
}

// The libraries of the executable's import table, in lower case.
std::set<std::string> importedLibraries(const std::string& path) {
    std::set<std::string> names;
    const HMODULE image = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image) return names;
    const auto base = reinterpret_cast<const unsigned char*>(image);
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         imports.VirtualAddress && entry->Name; ++entry) {
        std::string name = reinterpret_cast<const char*>(base + entry->Name);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        names.insert(name);
    }
    FreeLibrary(image);
    return names;
}

// The shell and the hash provider are loaded at their first use, the dump writer at a
// crash: an import of any of them would load it into every start again.
TEST(RuntimeExecutable, ImportsNoLibraryThatAStartDoesNotNeed) {
    const std::set<std::string> imported = importedLibraries(fromEnvironment("KELVORN_BINARY_DIR", "/bin/kelvorn.exe"));
    ASSERT_TRUE(imported.count("kernel32.dll")) << "the import table was not read";
    for (const char* later : {"shell32.dll", "bcrypt.dll", "dbghelp.dll"}) EXPECT_FALSE(imported.count(later)) << later;
}

}  // namespace
