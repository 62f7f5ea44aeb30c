// What the control tests and the round-trip benchmark share: the stand-in loaded from this
// program's resource "BIN" 135, a parent window that records notifications and answers
// FlashCall, SWF movies made on the fly, and message pumping.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "flashhost/control_site.h"
#include "flashhost/player_module.h"

namespace kelvorn::testing {

// The process's module, loaded once from the resource.
flash::FlashPlayerModule* standinModule();

struct Notification {
    UINT code;
    std::vector<std::wstring> texts;  // wide text fields
    std::vector<std::string> ansi;    // ANSI text fields
    UINT_PTR numbers[4];
};

// A top-level window that hosts control windows and answers their notifications.
class HostWindow {
public:
    HostWindow(int x, int y, int width, int height, COLORREF background);
    ~HostWindow();
    HWND handle() const { return window_; }

    // Called for each FHN_FLASH_CALL_W; its text is set as the return value when not empty.
    std::function<std::wstring(const std::wstring& request)> answer;
    std::vector<Notification> notifications;
    bool recordAll = true;
    size_t flashCalls = 0;

    static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM);

private:
    HWND window_ = nullptr;
    HBRUSH brush_ = nullptr;
};

// An uncompressed SWF with the stand-in's test script in tag 1000.
std::string makeSwf(int version, int width, int height, const std::string& script);

// A folder of its own under the temporary path, and a file written into it.
std::wstring tempFolder();
std::wstring writeTempFile(const std::wstring& name, const std::string& bytes);
std::string readWholeFile(const std::wstring& path);

// The lines of one player instance in a stand-in transcript file, without the instance
// number; and whether one of them is exactly `line`.
std::vector<std::string> instanceTranscript(const std::wstring& path, int instance);
bool instanceTranscriptHas(const std::wstring& path, int instance, const std::string& line);

// The control's frame (FHM_GET_FRAME_BITMAP) as 0x00RRGGBB pixels, top row first; empty
// when the control gives none.
struct FramePixels {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
FramePixels controlFrame(HWND control);

// Pumps messages until done() or the time is up; returns done().
bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds);
void pumpFor(DWORD milliseconds);

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

}  // namespace kelvorn::testing
