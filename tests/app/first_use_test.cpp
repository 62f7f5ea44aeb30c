// System objects that start-up no longer makes before they are needed: in a process of its
// own, so that no earlier test has loaded their libraries already.
#include "app/app.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <string>

namespace kelvorn {
namespace {

constexpr CLSID kTaskbarList{0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};

// The library the registry names as the class's in-process server, if it is loaded.
HMODULE loadedServer(const CLSID& classId) {
    wchar_t classText[40];
    if (StringFromGUID2(classId, classText, 40) == 0) return nullptr;
    const std::wstring key = std::wstring(L"CLSID\\") + classText + L"\\InprocServer32";
    wchar_t path[MAX_PATH];
    DWORD size = sizeof path;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS) {
        return nullptr;
    }
    return GetModuleHandleW(path);
}

TEST(ApplicationObject, MakesTheTaskbarListOnFirstUseOnly) {
    ASSERT_EQ(loadedServer(kTaskbarList), nullptr) << "something loaded the taskbar library before the test";
    ProjectorApp app;
    EXPECT_EQ(loadedServer(kTaskbarList), nullptr) << "the application object made the taskbar list";
    ITaskbarList* taskbar = app.taskbarList();
    ASSERT_NE(taskbar, nullptr);
    EXPECT_NE(loadedServer(kTaskbarList), nullptr);
    EXPECT_EQ(app.taskbarList(), taskbar) << "a second use makes nothing new";
}

}  // namespace
}  // namespace kelvorn
