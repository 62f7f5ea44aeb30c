// What every built-in class shares: the author text, a tick that does nothing, and a
// method object made from a function, so each class's unit reads as its method table.
#pragma once

#include "include/runtime_module.h"

#include <functional>
#include <string>
#include <utility>

namespace kelvorn::builtins {

inline constexpr wchar_t kAuthor[] = L"Kelvorn";
inline constexpr wchar_t kVersion[] = L"1.0.0";

class BuiltinModule : public RuntimeModule {
public:
    explicit BuiltinModule(std::wstring name) : RuntimeModule(kAuthor, kVersion, std::move(name)) {}
    void tick() override {}
};

// One method: the body gets the calling form, the arguments and the emptied result text.
class BuiltinMethod final : public MethodObject {
public:
    using Body = std::function<void(FormInterface* form, const ArgumentList& arguments, std::wstring& result)>;

    BuiltinMethod(std::wstring name, Body body) : name_(std::move(name)), body_(std::move(body)) {}

    const wchar_t* invoke(FormInterface* form, const ArgumentList& arguments) override {
        result.clear();
        body_(form, arguments, result);
        return result.c_str();
    }
    std::wstring name() override { return name_; }

private:
    std::wstring name_;
    Body body_;
};

// A double quote, the text unchanged, a double quote.
inline std::wstring quotedText(const std::wstring& text) { return L"\"" + text + L"\""; }

}  // namespace kelvorn::builtins
