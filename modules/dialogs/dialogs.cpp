// kel.Dialogs.BrowseFile, kel.Dialogs.BrowseFileUnicode and kel.Dialogs.BrowseFolder: the
// system's file and folder dialogs, owned by the calling form. The manifest's properties
// (title, defaultDirectory, ...) are get/set commands kept by each class; show() opens the
// dialog and answers the choice.
#include "module_sdk.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace sdk = kelvorn::sdk;
namespace reply = kelvorn::sdk::reply;
using kelvorn::FormInterface;
using sdk::Arguments;

// A class whose properties are plain values: "get" + name answers what "set" + name
// stored (booleans as booleans, the rest as text).
class PropertyModule : public sdk::Module {
public:
    // Every name gets an entry here (empty text or false), so `initialise` registers one get/set
    // pair for each.
    PropertyModule(const wchar_t* className, std::vector<std::wstring> texts, std::vector<std::wstring> flags)
        : Module(className, L"Kelvorn") {
        for (auto& name : texts) texts_[name];
        for (auto& name : flags) flags_[name] = false;
    }

    bool initialise() override {
        for (auto& [name, value] : texts_) {
            // A pointer to a std::map value stays valid when other entries are inserted later, so
            // the lambdas may keep it.
            std::wstring* stored = &value;
            method(L"get" + name, [stored](FormInterface&, const Arguments&) { return reply::string(*stored); });
            method(L"set" + name, [stored](FormInterface&, const Arguments& a) {
                *stored = a.text(0);
                return reply::boolean(true);
            });
        }
        for (auto& [name, value] : flags_) {
            bool* stored = &value;
            method(L"get" + name, [stored](FormInterface&, const Arguments&) { return reply::boolean(*stored); });
            method(L"set" + name, [stored](FormInterface&, const Arguments& a) {
                *stored = a.boolean(0);
                return reply::boolean(true);
            });
        }
        return true;
    }

protected:
    // operator[] inserts an empty entry for a name the constructor was not given.
    const std::wstring& text(const wchar_t* name) { return texts_[name]; }
    bool flag(const wchar_t* name) { return flags_[name]; }

private:
    std::map<std::wstring, std::wstring> texts_;
    std::map<std::wstring, bool> flags_;
};

HWND owner(FormInterface& form) { return static_cast<HWND>(form.formWindow()); }

// The dialog's filter from filterList: "Text files|*.txt|All files|*.*" (description and
// patterns in pairs), or patterns alone ("*.txt;*.md") described by filterText. Empty:
// every file.
std::wstring filterOf(const std::wstring& list, const std::wstring& description) {
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    // Splits on '|' and keeps empty pieces; `<=` makes a trailing bar yield a final empty piece,
    // and an empty list yields one empty piece.
    while (start <= list.size()) {
        std::size_t bar = list.find(L'|', start);
        if (bar == std::wstring::npos) bar = list.size();
        pieces.push_back(list.substr(start, bar - start));
        start = bar + 1;
    }
    std::wstring filter;
    if (list.empty()) {
        filter = std::wstring(L"All files") + L'\0' + L"*.*" + L'\0';
    } else if (pieces.size() == 1) {
        filter = (description.empty() ? pieces[0] : description) + L'\0' + pieces[0] + L'\0';
    } else {
        // Pieces are taken in pairs; an odd last piece has no partner and is left out: "A|*.a|B"
        // gives only the pair A, *.a.
        for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) filter += pieces[i] + L'\0' + pieces[i + 1] + L'\0';
    }
    // The extra null ends the filter: "Text|*.txt" becomes Text\0*.txt\0\0.
    return filter + L'\0';
}

// show(): the chosen path; with allowMultiple an array of paths; null when cancelled.
// showSave(): a path to save to (the system asks before an existing file is replaced).
class BrowseFile : public PropertyModule {
public:
    BrowseFile(const wchar_t* className, bool withButtonAndFilterText)
        : PropertyModule(className,
                         withButtonAndFilterText
                             ? std::vector<std::wstring>{L"defaultDirectory", L"title", L"filterList", L"defaultExtension",
                                                         L"buttonText", L"filterText", L"defaultFilename"}
                             : std::vector<std::wstring>{L"defaultDirectory", L"title", L"filterList", L"defaultExtension",
                                                         L"defaultFilename"},
                         {L"allowMultiple"}) {}

    bool initialise() override {
        method(L"show", [this](FormInterface& f, const Arguments&) { return choose(f, false); });
        method(L"showSave", [this](FormInterface& f, const Arguments&) { return choose(f, true); });
        return PropertyModule::initialise();
    }

private:
    std::wstring choose(FormInterface& form, bool saving) {
        const std::wstring filter = filterOf(text(L"filterList"), text(L"filterText"));
        // A large buffer holds a multiple selection; the default filename is copied in, and at
        // most size - 1 characters are copied, so the buffer always ends with a null.
        std::vector<wchar_t> chosen(32768, L'\0');
        text(L"defaultFilename").copy(chosen.data(), chosen.size() - 1);
        // Multiple selection applies only to opening, never to saving.
        const bool multiple = !saving && flag(L"allowMultiple");
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner(form);
        dialog.lpstrFilter = filter.c_str();
        dialog.lpstrFile = chosen.data();
        dialog.nMaxFile = static_cast<DWORD>(chosen.size());
        // An empty property is passed as null so that the dialog uses its own default.
        dialog.lpstrInitialDir = text(L"defaultDirectory").empty() ? nullptr : text(L"defaultDirectory").c_str();
        dialog.lpstrTitle = text(L"title").empty() ? nullptr : text(L"title").c_str();
        dialog.lpstrDefExt = text(L"defaultExtension").empty() ? nullptr : text(L"defaultExtension").c_str();
        // OFN_EXPLORER makes a multiple selection come back null-separated; OFN_NOCHANGEDIR keeps
        // the process's current directory unchanged.
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                       (saving ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST) |
                       (multiple ? OFN_ALLOWMULTISELECT : 0);
        const BOOL ok = saving ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
        if (!ok) {
            // An error code of 0 means the user cancelled, which answers null rather than failing.
            if (CommDlgExtendedError() != 0) throw sdk::Failure(sdk::code::failed, L"the file dialog did not open");
            return reply::null();
        }
        if (!multiple) return reply::string(chosen.data());
        // Several files: the folder, then each name, each ended by a null; one file: its path.
        std::vector<std::wstring> paths;
        // The first string is the folder; the loop walks the names that follow until the empty
        // string that ends the list.
        const std::wstring folder = chosen.data();
        for (const wchar_t* name = chosen.data() + folder.size() + 1; *name; name += wcslen(name) + 1)
            paths.push_back(folder + (folder.back() == L'\\' ? L"" : L"\\") + name);
        // When only one file is picked the buffer holds its full path alone, so the loop adds
        // nothing and that path is used.
        if (paths.empty()) paths.push_back(folder);
        return reply::strings(paths);
    }
};

// Starts the folder dialog in defaultDirectory.
int CALLBACK startIn(HWND dialog, UINT message, LPARAM, LPARAM folder) {
    // BFFM_INITIALIZED arrives once the dialog is ready; TRUE says the lParam is a path string,
    // not an item list.
    if (message == BFFM_INITIALIZED && folder) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, folder);
    return 0;
}

// show(): the chosen folder, or null when cancelled.
class BrowseFolder : public PropertyModule {
public:
    BrowseFolder() : PropertyModule(L"kel.Dialogs.BrowseFolder", {L"defaultDirectory", L"title"}, {}) {}

    bool initialise() override {
        method(L"show", [this](FormInterface& f, const Arguments&) {
            // The new dialog style needs a COM apartment; CoUninitialize is called only when this
            // call succeeded, S_FALSE included, which keeps the calls balanced.
            const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            BROWSEINFOW browse{};
            browse.hwndOwner = owner(f);
            browse.lpszTitle = text(L"title").c_str();
            browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
            browse.lpfn = &startIn;
            // The pointer refers to the module's stored text, which outlives the dialog.
            browse.lParam = text(L"defaultDirectory").empty() ? 0 : reinterpret_cast<LPARAM>(text(L"defaultDirectory").c_str());
            PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
            // Stays null when cancelled or when the choice has no file-system path.
            std::wstring result = reply::null();
            if (chosen) {
                wchar_t path[MAX_PATH] = L"";
                if (SHGetPathFromIDListW(chosen, path)) result = reply::string(path);
                // The chosen item list is the caller's to free.
                CoTaskMemFree(chosen);
            }
            if (SUCCEEDED(com)) CoUninitialize();
            return result;
        });
        return PropertyModule::initialise();
    }
};

// BrowseFile has buttonText and filterText; BrowseFileUnicode has the other five texts only.
BrowseFile browseFile(L"kel.Dialogs.BrowseFile", true);
BrowseFile browseFileUnicode(L"kel.Dialogs.BrowseFileUnicode", false);
BrowseFolder browseFolder;

}  // namespace

KELVORN_EXPORT_MODULES(&browseFile, &browseFileUnicode, &browseFolder)
KELVORN_MODULE_CLASSES("kel.Dialogs.BrowseFile kel.Dialogs.BrowseFileUnicode kel.Dialogs.BrowseFolder")
