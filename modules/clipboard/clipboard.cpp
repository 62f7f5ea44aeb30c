// kel.Clipboard: the system clipboard's text and file lists (what Explorer's copy puts
// there and its paste takes).
#include "module_sdk.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace sdk = kelvorn::sdk;
namespace reply = kelvorn::sdk::reply;
using kelvorn::FormInterface;
using sdk::Arguments;

// The clipboard, open for as long as this lives. Another program may hold it for a
// moment, so opening is tried a few times.
class OpenClipboardScope {
public:
    explicit OpenClipboardScope(HWND owner) {
        for (int attempt = 0; attempt < 10 && !open_; ++attempt) {
            open_ = OpenClipboard(owner) != FALSE;
            if (!open_) Sleep(20);
        }
        if (!open_) throw sdk::Failure(sdk::code::denied, L"the clipboard is in use");
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    // Runs only when construction succeeded, because a throwing constructor runs no destructor, so
    // CloseClipboard follows only a successful open.
    ~OpenClipboardScope() { CloseClipboard(); }

private:
    bool open_ = false;
};

// Memory for the clipboard: freed here unless the clipboard took it.
class ClipboardMemory {
public:
    // Moveable memory is the kind SetClipboardData takes; zero-filling means unwritten bytes read
    // as nulls.
    explicit ClipboardMemory(std::size_t bytes) : memory_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)) {
        if (!memory_) throw sdk::Failure(sdk::code::failed, L"out of memory");
    }
    ClipboardMemory(const ClipboardMemory&) = delete;
    ClipboardMemory& operator=(const ClipboardMemory&) = delete;
    ~ClipboardMemory() {
        if (memory_) GlobalFree(memory_);
    }
    // The offset lets a header and the data after it share one block; the caller keeps offset plus
    // bytes within the allocated size.
    void fill(const void* data, std::size_t bytes, std::size_t offset = 0) {
        auto* start = static_cast<char*>(GlobalLock(memory_));
        std::memcpy(start + offset, data, bytes);
        GlobalUnlock(memory_);
    }
    // Once SetClipboardData succeeds the clipboard owns the block, so the pointer is dropped to
    // stop the destructor freeing it; on failure the throw leaves it here to be freed.
    void give(UINT format) {
        if (!SetClipboardData(format, memory_)) throw sdk::Failure(sdk::code::failed, L"the clipboard refused the data");
        memory_ = nullptr;
    }

private:
    HGLOBAL memory_;
};

HWND owner(FormInterface& form) { return static_cast<HWND>(form.formWindow()); }

std::wstring readText() {
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return {};
    const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
    // A block that cannot be locked reads as empty text.
    std::wstring out = text ? text : L"";
    GlobalUnlock(data);
    return out;
}

std::vector<std::wstring> readFiles() {
    std::vector<std::wstring> files;
    auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    if (!drop) return files;
    // Passing 0xFFFFFFFF as the index asks for the number of files.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The first call gives the length without the terminator, hence +1; the second copies and
        // returns the length, and resizing drops the null.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        files.push_back(path);
    }
    return files;
}

class Clipboard : public sdk::Module {
public:
    Clipboard() : Module(L"kel.Clipboard", L"Kelvorn") {}

    bool initialise() override {
        method(L"getText", [](FormInterface& f, const Arguments&) {
            OpenClipboardScope open(owner(f));
            return reply::string(readText());
        });
        method(L"setText", [](FormInterface& f, const Arguments& a) {
            const std::wstring& text = a.text(0);
            // The size counts the terminating null: "hi" needs 3 characters, 6 bytes.
            ClipboardMemory memory((text.size() + 1) * sizeof(wchar_t));
            memory.fill(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            // The data is prepared before opening, so the clipboard is held only for the swap.
            OpenClipboardScope open(owner(f));
            EmptyClipboard();
            memory.give(CF_UNICODETEXT);
            return reply::boolean(true);
        });
        method(L"hasText", [](FormInterface&, const Arguments&) {
            // Asking whether a format is available needs no open clipboard.
            return reply::boolean(IsClipboardFormatAvailable(CF_UNICODETEXT));
        });
        method(L"getFiles", [](FormInterface& f, const Arguments&) {
            OpenClipboardScope open(owner(f));
            return reply::strings(readFiles());
        });
        // setFiles(path, path...): a file list as Explorer's copy leaves it.
        method(L"setFiles", [](FormInterface& f, const Arguments& a) {
            if (a.count() == 0) sdk::Arguments::bad(0, L"missing");
            std::wstring list;
            // Each path ends with a null and one more null ends the list: "a", "b" become
            // a\0b\0\0.
            for (std::size_t i = 0; i < a.count(); ++i) list += a.nonEmpty(i) + L'\0';
            list += L'\0';
            ClipboardMemory memory(sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
            DROPFILES header{};
            // pFiles is the byte offset from the start of the block to the list, which follows the
            // header directly; fWide marks the paths as wide characters.
            header.pFiles = sizeof(DROPFILES);
            header.fWide = TRUE;
            memory.fill(&header, sizeof header);
            memory.fill(list.data(), list.size() * sizeof(wchar_t), sizeof header);
            OpenClipboardScope open(owner(f));
            EmptyClipboard();
            memory.give(CF_HDROP);
            return reply::boolean(true);
        });
        method(L"hasFiles", [](FormInterface&, const Arguments&) {
            return reply::boolean(IsClipboardFormatAvailable(CF_HDROP));
        });
        method(L"clear", [](FormInterface& f, const Arguments&) {
            OpenClipboardScope open(owner(f));
            // Answers whether EmptyClipboard succeeded, not whether anything was there.
            return reply::boolean(EmptyClipboard() != FALSE);
        });
        return true;
    }
};

Clipboard clipboard;

}  // namespace

KELVORN_EXPORT_MODULES(&clipboard)
KELVORN_MODULE_CLASSES("kel.Clipboard")
