// What the tests' runtime modules share. They are built against include/ alone, as a
// ".kex" from elsewhere would be, so this header needs nothing of the host either.
#pragma once

#include "runtime_module.h"

#include <cstddef>
#include <string>
#include <utility>

namespace kelvorn::probe {

// A method whose body is a plain function of the calling form. A call without a form
// answers "noform", which no test script expects, so such a call shows in the transcript.
class Method : public MethodObject {
public:
    using Body = std::wstring (*)(FormInterface& form, const ArgumentList& arguments);
    Method(std::wstring name, Body body) : name_(std::move(name)), body_(body) {}
    const wchar_t* invoke(FormInterface* form, const ArgumentList& arguments) override {
        result = form ? body_(*form, arguments) : L"\"noform\"";
        return result.c_str();
    }
    std::wstring name() override { return name_; }

private:
    std::wstring name_;
    Body body_;
};

// The i-th argument, empty when the script passed fewer.
inline const wchar_t* argument(const ArgumentList& arguments, std::size_t i) {
    return i < arguments.size() ? arguments[i].c_str() : L"";
}

// A string in the bridge's value syntax.
inline std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

}  // namespace kelvorn::probe

// The two exports through which the host finds a library's one module.
#define KELVORN_EXPORT_PROBE(object)                                                   \
    extern "C" __declspec(dllexport) int GetNumPlugins(void) { return 1; }            \
    extern "C" __declspec(dllexport) kelvorn::RuntimeModule* GetPluginInstance(int index) { \
        return index == 0 ? &(object) : nullptr;                                       \
    }
