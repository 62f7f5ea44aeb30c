#include "host_fixture.h"

#include <cstdio>
#include <sstream>

#include "flashhost/interception.h"

namespace kelvorn::testing {

using namespace flash;

FlashPlayerModule* standinModule() {
    // One per test program, unloaded as the program ends.
    static const UniquePlayerModule module = [] {
        // nullptr means this executable itself; a missing resource or a failed load leaves the
        // module null for the rest of the program, because the initialiser runs only once.
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(135), L"BIN");
        HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        DWORD size = resource ? SizeofResource(nullptr, resource) : 0;
        return UniquePlayerModule(bytes && size ? loadPlayerModule(bytes, size, playerInterception) : nullptr);
    }();
    return module.get();
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // Two calls: the first, with no buffer, returns the needed length and the second fills it; the
    // length is given explicitly, so no terminator is counted.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {
const wchar_t kHostClass[] = L"KelvornTestHost";

// Says, per notification code, which of the four fields hold string pointers; every other field is
// kept only as a number.
bool isTextField(UINT code, int index) {
    switch (code) {
        case FHN_FSCOMMAND_W: case FHN_FSCOMMAND_A: return index < 2;
        case FHN_FLASH_CALL_W: case FHN_FLASH_CALL_A: return index == 0;
        case FHN_LOAD_RESOURCE_W: case FHN_LOAD_RESOURCE_A:
        case FHN_RESOURCE_REQUESTED_W: case FHN_RESOURCE_REQUESTED_A: return index == 0;
        default: return false;
    }
}
bool isWide(UINT code) {
    return code == FHN_FSCOMMAND_W || code == FHN_FLASH_CALL_W || code == FHN_LOAD_RESOURCE_W ||
           code == FHN_RESOURCE_REQUESTED_W;
}
}  // namespace

LRESULT CALLBACK HostWindow::procedure(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    // Null before the constructor stores the object and after the destructor clears it, so
    // messages in those spans, WM_CREATE among them, go to DefWindowProcW.
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (msg == WM_NOTIFY && self) {
        auto* block = reinterpret_cast<NotifyBlock*>(lp);
        const UINT code = block->header.code;
        if (code == FHN_FLASH_CALL_W) {
            ++self->flashCalls;
            // The call is counted even without an answer; an empty reply sets no return value, and
            // only the wide FlashCall is answered.
            if (self->answer) {
                std::wstring reply = self->answer(reinterpret_cast<const wchar_t*>(block->fields[0]));
                if (!reply.empty()) setReturnValueW(block->header.hwndFrom, reply.c_str());
            }
        }
        if (self->recordAll) {
            Notification n{code, {}, {}, {}};
            for (int i = 0; i < 4; ++i) {
                n.numbers[i] = block->fields[i];
                if (!isTextField(code, i)) continue;
                // A null text pointer records an empty string, so every text field keeps its
                // place; an FSCommand, for example, always records two texts.
                if (isWide(code))
                    n.texts.emplace_back(block->fields[i] ? reinterpret_cast<const wchar_t*>(block->fields[i]) : L"");
                else
                    n.ansi.emplace_back(block->fields[i] ? reinterpret_cast<const char*>(block->fields[i]) : "");
            }
            self->notifications.push_back(std::move(n));
        }
        return 0;
    }
    return DefWindowProcW(window, msg, wp, lp);
}

HostWindow::HostWindow(int x, int y, int width, int height, COLORREF background) {
    // Registered once per process, on the first construction; later windows share the class.
    static ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostWindow::procedure;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kHostClass;
        return RegisterClassW(&wc);
    }();
    (void)atom;
    brush_ = CreateSolidBrush(background);
    window_ = CreateWindowExW(0, kHostClass, L"Kelvorn test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                              width, height, nullptr, nullptr, nullptr, nullptr);
    SetClassLongPtrW(window_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush_));
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
}

HostWindow::~HostWindow() {
    // Cleared first so that messages sent while the window and its children are being destroyed no
    // longer reach this object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    DeleteObject(brush_);
}

std::string makeSwf(int version, int width, int height, const std::string& script) {
    // RECT with 16-bit fields: 5 bits nbits + 4 * 16 = 69 bits -> 9 bytes.
    const int nbits = 16;
    // SWF sizes are in twips, 20 per pixel: a width of 550 becomes 11000.
    const int values[4] = {0, width * 20, 0, height * 20};
    std::string rect;
    uint64_t acc = 0;
    int bits = 0;
    // Appends the low n bits of v, most significant first, and flushes each full byte into rect.
    auto push = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1u);
            if (++bits == 8) { rect += static_cast<char>(acc & 0xFF); acc = 0; bits = 0; }
        }
    };
    push(nbits, 5);
    for (int v : values) push(static_cast<uint32_t>(v), nbits);
    // 69 bits leave 5 in the last byte, so 3 zero bits complete it as the ninth byte.
    if (bits) push(0, 8 - bits);
    std::string body = rect;
    body += std::string("\x00\x18\x01\x00", 4);  // 24 fps, 1 frame
    auto tag = [&](int code, const std::string& data) {
        // Always the long tag form: the code in the upper ten bits, 0x3F in the low six, then a
        // 32-bit length; tag 9 gives 0x027F, written low byte first as 0x7F 0x02.
        const uint16_t header = static_cast<uint16_t>((code << 6) | 0x3F);
        body += static_cast<char>(header & 0xFF);
        body += static_cast<char>(header >> 8);
        const uint32_t n = static_cast<uint32_t>(data.size());
        for (int i = 0; i < 4; ++i) body += static_cast<char>((n >> (8 * i)) & 0xFF);
        body += data;
    };
    tag(9, std::string("\xFF\xFF\xFF", 3));  // SetBackgroundColor
    if (!script.empty()) tag(1000, script);
    body += std::string("\x40\x00", 2);  // ShowFrame
    body += std::string("\x00\x00", 2);  // End
    std::string file = "FWS";
    file += static_cast<char>(version);
    // The length field also counts the 8 bytes of signature, version and length, not just the
    // body.
    const uint32_t total = static_cast<uint32_t>(8 + body.size());
    for (int i = 0; i < 4; ++i) file += static_cast<char>((total >> (8 * i)) & 0xFF);
    return file + body;
}

namespace {
// The folder and its files go when the program ends.
struct TempFolder {
    std::wstring path;
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        wchar_t name[MAX_PATH];
        // The process id makes the name unique to each running test program, and the trailing
        // backslash lets callers append a file name directly.
        swprintf(name, MAX_PATH, L"%lskelvorn-flashhost-%lu\\", base, GetCurrentProcessId());
        CreateDirectoryW(name, nullptr);
        path = name;
    }
    ~TempFolder() {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((path + L"*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((path + found.cFileName).c_str());
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
        RemoveDirectoryW(path.c_str());
    }
};
}  // namespace

std::wstring tempFolder() {
    static TempFolder folder;
    return folder.path;
}

std::wstring writeTempFile(const std::wstring& name, const std::string& bytes) {
    std::wstring path = tempFolder() + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

std::string readWholeFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) out.append(buffer, read);
    CloseHandle(file);
    return out;
}

std::vector<std::string> instanceTranscript(const std::wstring& path, int instance) {
    std::vector<std::string> lines;
    std::istringstream in(readWholeFile(path));
    // The tab is part of the prefix, so instance 1 does not pick up the lines of instance 12; a
    // line of 3, a tab and play yields play.
    const std::string prefix = std::to_string(instance) + "\t";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
}

bool instanceTranscriptHas(const std::wstring& path, int instance, const std::string& line) {
    for (const auto& l : instanceTranscript(path, instance))
        if (l == line) return true;
    return false;
}

bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (!done()) {
        // Unsigned subtraction stays right across a GetTickCount wrap; done() is checked before
        // the clock, so a zero timeout still returns true when the work is already done.
        if (GetTickCount() - start >= milliseconds) return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) break;
        // Waits at most 10 ms and wakes early when any message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void pumpFor(DWORD milliseconds) {
    // done() is never true, so this pumps for the whole time.
    pumpUntil([] { return false; }, milliseconds);
}

FramePixels controlFrame(HWND control) {
    FramePixels frame;
    flash::FrameBitmapBlock block{nullptr};
    // The control must return 1 and hand over a bitmap, which this function then owns and deletes.
    if (SendMessageW(control, flash::FHM_GET_FRAME_BITMAP, 0, reinterpret_cast<LPARAM>(&block)) != 1 || !block.bitmap)
        return frame;
    BITMAP info{};
    GetObjectW(block.bitmap, sizeof info, &info);
    std::vector<uint32_t> pixels(size_t(info.bmWidth) * info.bmHeight);
    BITMAPINFO header{};
    // A negative height asks for a top-down DIB, so row 0 is the top row; 32 bits per pixel with
    // no compression.
    header.bmiHeader = {sizeof(BITMAPINFOHEADER), info.bmWidth, -info.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, block.bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &header,
                               DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(block.bitmap);
    // A partial copy yields an empty frame rather than half-filled pixels.
    if (rows == info.bmHeight) frame = {info.bmWidth, info.bmHeight, std::move(pixels)};
    return frame;
}

}  // namespace kelvorn::testing
