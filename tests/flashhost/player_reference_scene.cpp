// Draws every movie of the reference corpus with the stand-in, each in a windowed control
// of its stage's size, and writes the movie and its picture (a binary PPM) into the folder
// given, where the reference test compares them with Ruffle's.
#include <windows.h>

#include <cstdio>
#include <fstream>

#include "flashhost/messages.h"
#include "host_fixture.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !standinModule()) return 2;
    std::wstring folder = widen(argv[1]);
    if (folder.back() != L'\\') folder += L'\\';
    int failures = 0;
    for (const CorpusMovie& m : referenceCorpus()) {
        const std::wstring name = widen(m.name);
        if (!writeFile(folder + name + L".swf", reinterpret_cast<const char*>(m.swf.data()), m.swf.size())) return 3;
        HostWindow host(40, 40, m.width + 40, m.height + 60, RGB(128, 128, 128));
        HWND control = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE, 0, 0, m.width, m.height,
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
        if (!loaded || !snapshot(control, folder + name + L".ppm")) {
            std::printf("reference scene: %s not drawn\n", m.name.c_str());
            ++failures;
        }
        DestroyWindow(control);
    }
    return failures ? 1 : 0;
}
