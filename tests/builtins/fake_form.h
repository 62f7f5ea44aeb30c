// A form double for the built-in classes: it records what the classes ask of a form.
// Timer events arrive on the system's timer thread, so the record is locked.
#pragma once

#include "bridge/lock.h"
#include "builtins/form_operations.h"
#include "include/runtime_module.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorn::testing {

struct MovieCall {
    std::wstring function;
    std::wstring arguments;
    std::wstring separator;
    DWORD time;  // GetTickCount-style milliseconds (timeGetTime)
};

class FakeForm final : public FormInterface {
public:
    explicit FakeForm(std::int32_t index, std::wstring formName = L"", HWND window = nullptr)
        : index(index), window(window) {
        name = std::move(formName);
    }

    std::vector<MovieCall> calls() {
        bridge::LockGuard guard(lock);
        return calls_;
    }
    void record(MovieCall call) {
        bridge::LockGuard guard(lock);
        calls_.push_back(std::move(call));
    }

    std::int32_t index;
    HWND window;
    std::vector<std::wstring> operations;  // user-interface thread only
    std::wstring windowState = L"nor";
    std::wstring modalAnswer;

private:
    bridge::Lock lock;
    std::vector<MovieCall> calls_;
};

// Routes the form operations to FakeForm for the life of the object.
class FakeFormOperations {
public:
    FakeFormOperations();
    ~FakeFormOperations();

    // What createForm asked for, and what it answers.
    static inline std::vector<std::wstring> createdForms;
    static inline bool createAnswer = true;
    static inline std::vector<std::int32_t> minimised;
    static inline int restoredAll = 0;
};

// Invokes `method` of `module` the way the dispatcher does and copies the reply.
std::wstring invoke(RuntimeModule& module, const std::wstring& method, FormInterface* form,
                    const ArgumentList& arguments = {});

}  // namespace kelvorn::testing
