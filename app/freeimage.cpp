#include "app/freeimage.h"

#include "base/proc_address.h"

#include <string>

namespace kelvorn {

namespace {

// The library's own builds export stdcall names decorated; other builds do not.
template <typename Function>
Function findExport(HMODULE library, const char* plain, const char* decorated) {
    FARPROC function = GetProcAddress(library, plain);
    if (!function) function = GetProcAddress(library, decorated);
    return win::functionCast<Function>(function);
}

std::wstring besideExecutable(const wchar_t* fileName) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + fileName;
}

}  // namespace

bool FreeImageLibrary::initialise() {
    if (library_) return true;
    const std::wstring path = besideExecutable(L"FreeImage.dll");
    // Only the copy beside the executable: a library of that name found elsewhere on
    // the search path is not ours to load.
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    win::UniqueLibrary library(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library) return false;
    using InitialiseFunction = void(__stdcall*)(BOOL loadLocalPluginsOnly);
    auto initialise = findExport<InitialiseFunction>(library.get(), "FreeImage_Initialise",
                                                     "_FreeImage_Initialise@4");
    auto deInitialise = findExport<DeInitialiseFunction>(library.get(), "FreeImage_DeInitialise",
                                                         "_FreeImage_DeInitialise@0");
    if (!initialise || !deInitialise) return false;
    initialise(FALSE);
    library_ = std::move(library);
    deInitialise_ = deInitialise;
    return true;
}

void FreeImageLibrary::deinitialise() {
    if (!library_) return;
    deInitialise_();
    deInitialise_ = nullptr;
    library_.reset();
}

}  // namespace kelvorn
