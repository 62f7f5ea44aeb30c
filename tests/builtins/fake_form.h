// A form double for the built-in classes: it records what the classes ask of a form.
// Timer events arrive on the system's timer thread, so the movie calls are locked.
#pragma once

#include "base/lock.h"
#include "bridge/system_helpers.h"
#include "builtins/application_services.h"
#include "builtins/form_operations.h"
#include "include/runtime_module.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvorn::testing {

struct MovieCall {
    std::wstring function;
    std::wstring arguments;
    std::wstring separator;
    DWORD time;  // timeGetTime
};

class FakeForm final : public FormInterface {
public:
    explicit FakeForm(std::int32_t index, std::wstring formName = L"", HWND window = nullptr)
        : index(index), window(window) {
        name = std::move(formName);
    }

    std::int32_t formIndex() override { return index; }
    void* formWindow() override { return window; }
    void* instanceHandle() override { return GetModuleHandleW(nullptr); }
    bool callMovieFunction(const wchar_t* function, const wchar_t* arguments, const wchar_t* separator) override {
        {
            bridge::LockGuard guard(lock_);
            calls_.push_back({function, arguments, separator, timeGetTime()});
        }
        // Like a real form, whose player runs the movie on the user-interface thread: the
        // caller waits until the movie has handled the call.
        if (player) SendMessageW(player, WM_APP, 0, reinterpret_cast<LPARAM>(this));
        if (throwOnMovieCall) throw std::runtime_error("the form failed");
        return true;
    }
    void hide() override { operations.push_back(L"hide"); }
    void maximise() override { operations.push_back(L"maximise"); }
    void minimise() override { operations.push_back(L"minimise"); }
    void restore() override { operations.push_back(L"restore"); }
    void shake(const wchar_t* count) override { operations.push_back(std::wstring(L"shake ") + count); }
    std::wstring getWindowState() override { return windowState; }
    void enableExitHandler() override { operations.push_back(L"exit handler"); }

    std::vector<MovieCall> calls() {
        bridge::LockGuard guard(lock_);
        return calls_;
    }

    std::int32_t index;
    HWND window;
    HWND player = nullptr;  // a window of the user-interface thread standing for the movie
    bool throwOnMovieCall = false;  // each movie call throws once recorded
    std::vector<std::wstring> operations;  // user-interface thread only
    std::wstring windowState = L"nor";

private:
    bridge::Lock lock_;
    std::vector<MovieCall> calls_;
};

// Application services that record what they were asked.
class FakeApplicationServices final : public builtins::ApplicationServices {
public:
    bool createFormAtRunTime(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                             int x, int y, int width, int height) override;
    void minimise(std::int32_t formIndex) override { minimised.push_back(formIndex); }
    void restore() override { ++restoredAll; }
    void setMinimiseToTray(bool enabled) noexcept override { minimiseToTray = enabled; }
    int formCount() const noexcept override { return formsMade; }
    const std::wstring& title() const noexcept override { return currentTitle; }
    void setTitle(const std::wstring& title) override { currentTitle = title; }
    HINSTANCE instanceHandle() const noexcept override { return GetModuleHandleW(nullptr); }
    void setTopmost() override { requests.push_back(L"topmost"); }
    void clearTopmost() override { requests.push_back(L"not topmost"); }
    void hideMainForm() override { requests.push_back(L"hide main form"); }
    void requestExit(int code) override { requests.push_back(L"exit " + std::to_wstring(code)); }
    bool speak(const std::wstring& text) override {
        requests.push_back(L"say " + text);
        return true;
    }
    SystemHelpers& systemHelpers() noexcept override { return system; }

    std::vector<std::wstring> createdForms;
    bool createAnswer = true;
    std::vector<std::int32_t> minimised;
    int restoredAll = 0;
    bool minimiseToTray = false;
    int formsMade = 0;
    std::wstring currentTitle;
    std::vector<std::wstring> requests;  // the main-form and exit requests, in order
    SystemHelpers system;
};

// Invokes `method` of `module` the way the dispatcher does and copies the reply.
std::wstring invoke(RuntimeModule& module, const std::wstring& method, FormInterface* form,
                    const ArgumentList& arguments = {});

}  // namespace kelvorn::testing
