// Screenshots of the whole X screen for tests under Wine: what a person would see, taken
// by ImageMagick's import outside Wine and read back as pixels.
#pragma once

#include "tests/support/projector_harness.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvorn::testing_support {

class ScreenShot {
public:
    // Takes one of the whole screen, or of one X window (its id, for windows that are not
    // part of the screen's picture, as 32-bit layered windows without a compositor);
    // nullopt when none arrived within `milliseconds`. The picture is written under a
    // temporary name and renamed when whole, so a half-written file is never read.
    static std::optional<ScreenShot> take(DWORD milliseconds = 15000, const std::string& window = "root") {
        static int counter = 0;
        const std::string unixPath = "/tmp/kelvorn-shot-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(++counter) + ".ppm";
        std::wstring path = L"Z:" + widen(unixPath);
        for (wchar_t& c : path) {
            if (c == L'/') c = L'\\';
        }
        DeleteFileW(path.c_str());
        if (!runOnX("timeout 20 import -window " + window + " -depth 8 ppm:" + unixPath + ".part </dev/null >/dev/null 2>&1 && mv " +
                    unixPath + ".part " + unixPath)) {
            return std::nullopt;
        }
        for (DWORD waited = 0; waited < milliseconds && !fileExists(path); waited += 20) Sleep(20);
        std::optional<ScreenShot> shot = parse(fileText(path));
        DeleteFileW(path.c_str());
        return shot;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel at screen coordinates (Wine's unmanaged windows sit at their X position).
    COLORREF pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
        const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3;
        return RGB(rgb_[at], rgb_[at + 1], rgb_[at + 2]);
    }

private:
    // A binary PPM ("P6", width, height, 255, then three bytes a pixel).
    static std::optional<ScreenShot> parse(const std::string& file) {
        std::istringstream in(file);
        std::string magic;
        int maximum = 0;
        ScreenShot shot;
        if (!(in >> magic >> shot.width_ >> shot.height_ >> maximum) || magic != "P6" || maximum != 255) {
            return std::nullopt;
        }
        in.get();  // the one white-space character before the pixels
        const std::size_t size = static_cast<std::size_t>(shot.width_) * shot.height_ * 3;
        const std::size_t start = static_cast<std::size_t>(in.tellg());
        if (shot.width_ <= 0 || shot.height_ <= 0 || file.size() < start + size) return std::nullopt;
        shot.rgb_.assign(file.begin() + start, file.begin() + start + size);
        return shot;
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

// Polls `condition` until it holds or `milliseconds` of real time have passed. Unlike
// waitUntil it keeps to the clock when the condition itself takes time, as one taking
// screenshots (a few hundred milliseconds each) does.
template <typename Condition>
bool waitOnScreen(Condition condition, DWORD milliseconds = 20000) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

}  // namespace kelvorn::testing_support
