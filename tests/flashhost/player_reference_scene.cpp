// Draws every movie of the reference corpus with the stand-in, each in a windowed control
// of its stage's size, and writes the movie and its picture (a binary PPM) into the folder
// given, where the reference test compares them with Ruffle's. Movies other writers made
// (placed in the folder beforehand) are drawn the same way, at the size their header gives.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "flashhost/messages.h"
#include "host_fixture.h"
#include "player/swf_file.h"
#include "tests/player/corpus.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;
using namespace kelvorn::player::testing;

namespace {

bool writeFile(const std::wstring& path, const char* data, size_t size) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// The control's frame as a PPM picture.
bool snapshot(HWND control, const std::wstring& path) {
    const FramePixels frame = controlFrame(control);
    if (frame.pixels.empty()) return false;
    std::string ppm = "P6\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
    for (uint32_t p : frame.pixels) ppm += {char(p >> 16), char(p >> 8), char(p)};
    return writeFile(path, ppm.data(), ppm.size());
}

// Draws one movie already in the folder and writes its picture beside it.
bool drawMovie(const std::wstring& folder, const std::wstring& name, int width, int height) {
    HostWindow host(40, 40, width + 40, height + 60, RGB(128, 128, 128));
    HWND control = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                       host.handle(), reinterpret_cast<HMENU>(1), nullptr, nullptr);
    const std::wstring path = folder + name + L".swf";
    S1InBlock put{path.c_str(), E_FAIL};
    SendMessageW(control, FHM_MOVIE_PUT_W, 0, reinterpret_cast<LPARAM>(&put));
    const bool loaded = pumpUntil([&] {
        for (const auto& note : host.notifications)
            if (note.code == FHN_READY_STATE_CHANGE) return true;
        return false;
    }, 10000);
    pumpFor(200);
    const bool drawn = loaded && snapshot(control, folder + name + L".ppm");
    DestroyWindow(control);
    return drawn;
}

// The stage size in pixels of a movie file, from its header.
bool stageSize(const std::wstring& path, int* width, int* height) {
    std::vector<uint8_t> bytes;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        uint8_t chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
    }
    const auto file = kelvorn::player::SwfFile::open(kelvorn::player::Bytes(bytes.data(), bytes.size()));
    if (!file) return false;
    const auto& frame = file->header().frameSize;
    *width = (frame.xMax - frame.xMin) / 20;
    *height = (frame.yMax - frame.yMin) / 20;
    return *width > 0 && *height > 0;
}

// The names of the movies in the folder (without ".swf").
std::vector<std::wstring> moviesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*.swf").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring file = found.cFileName;
        names.push_back(file.substr(0, file.size() - 4));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !standinModule()) return 2;
    std::wstring folder = widen(argv[1]);
    if (folder.back() != L'\\') folder += L'\\';
    int failures = 0;
    for (const std::wstring& name : moviesIn(folder)) {
        int width = 0, height = 0;
        if (!stageSize(folder + name + L".swf", &width, &height) || !drawMovie(folder, name, width, height)) {
            std::printf("reference scene: %ls not drawn\n", name.c_str());
            ++failures;
        }
    }
    for (const CorpusMovie& m : referenceCorpus()) {
        const std::wstring name = widen(m.name);
        if (!writeFile(folder + name + L".swf", reinterpret_cast<const char*>(m.swf.data()), m.swf.size())) return 3;
        if (!drawMovie(folder, name, m.width, m.height)) {
            std::printf("reference scene: %s not drawn\n", m.name.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
