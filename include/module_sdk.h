// What a ".kex" author needs beyond the binary interface of runtime_module.h: replies in
// the bridge's value syntax, a reader for the arguments a movie sent, a method made of a
// name and a function that never lets an exception out, and the two exports. See
// docs/sdk.md for the whole story; everything here is inline and needs no system header.
//
//   #include "module_sdk.h"
//   namespace sdk = kelvorn::sdk;
//
//   class Greeter : public sdk::Module {
//   public:
//       Greeter() : Module(L"kel.Greeter") {}
//       bool initialise() override {
//           method(L"hello", [](kelvorn::FormInterface&, const sdk::Arguments& a) {
//               return sdk::reply::string(L"Hello, " + a.text(0));
//           });
//           return true;
//       }
//   };
//   Greeter greeter;
//   KELVORN_EXPORT_MODULES(&greeter)
#pragma once

#include "runtime_module.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvorn::sdk {

// ---------------------------------------------------------------------------------------
// Replies. A method answers one value; the host escapes it for the player, so a reply is
// written plainly except for double quotes inside strings, which travel as "@q@".

namespace reply {

inline std::wstring replaceAll(std::wstring text, std::wstring_view from, std::wstring_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A string: "text", inner double quotes as "@q@". Backslashes, angle brackets and line
// breaks need nothing: the host escapes them on the way out.
inline std::wstring string(std::wstring_view text) {
    return L"\"" + replaceAll(std::wstring(text), L"\"", L"@q@") + L"\"";
}

// Any integer (booleans have their own reply).
template <typename Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
inline std::wstring number(Integer value) {
    return std::to_wstring(value);
}

// A decimal number with up to six fractional digits; not-a-number and infinities, which
// the syntax cannot carry, become null.
inline std::wstring number(double value) {
    if (!std::isfinite(value)) return L"null";
    if (value == std::floor(value) && std::fabs(value) < 9.0e15) return std::to_wstring(static_cast<long long>(value));
    wchar_t text[64];
    std::swprintf(text, 64, L"%.6f", value);
    std::wstring out = text;
    while (out.back() == L'0') out.pop_back();
    if (out.back() == L'.') out.pop_back();
    return out;
}

inline std::wstring boolean(bool value) { return value ? L"true" : L"false"; }
inline std::wstring null() { return L"null"; }
// No value: the movie's call answers undefined.
inline std::wstring none() { return {}; }
// A date: milliseconds since 1 January 1970 (UTC) between two "#".
inline std::wstring date(long long milliseconds) { return L"#" + std::to_wstring(milliseconds) + L"#"; }

// An array of values that are replies already.
inline std::wstring array(const std::vector<std::wstring>& values) {
    std::wstring out = L"[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += L",";
        out += values[i];
    }
    return out + L"]";
}

inline std::wstring strings(const std::vector<std::wstring>& texts) {
    std::vector<std::wstring> values;
    values.reserve(texts.size());
    for (const auto& text : texts) values.push_back(string(text));
    return array(values);
}

// An object: names with values that are replies already, in the order given.
inline std::wstring object(const std::vector<std::pair<std::wstring, std::wstring>>& members) {
    std::wstring out = L"{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += L",";
        out += string(members[i].first) + L":" + members[i].second;
    }
    return out + L"}";
}

// The one error reply of every module built with this SDK:
//   {"error":"CODE","message":"TEXT"}
// A movie tells it from a result by its error member. Double quotes in the message become
// apostrophes, since a top-level object's strings end at the next quote mark.
inline std::wstring error(std::wstring_view code, std::wstring_view message) {
    return object({{L"error", string(code)}, {L"message", string(replaceAll(std::wstring(message), L"\"", L"'"))}});
}

}  // namespace reply

// The error codes the project's modules use.
namespace code {
inline constexpr const wchar_t* badArgument = L"badArgument";  // missing, of the wrong type or out of range
inline constexpr const wchar_t* notFound = L"notFound";        // no such file, form, key, process...
inline constexpr const wchar_t* denied = L"denied";            // the system refused (rights, a locked file)
inline constexpr const wchar_t* failed = L"failed";            // any other failure
inline constexpr const wchar_t* cancelled = L"cancelled";      // the user closed a dialog without choosing
}  // namespace code

// Thrown by a method body (or by Arguments) to answer an error reply.
class Failure : public std::exception {
public:
    Failure(std::wstring code, std::wstring message) : code(std::move(code)), message(std::move(message)) {}
    const char* what() const noexcept override { return "kelvorn::sdk::Failure"; }
    std::wstring code;
    std::wstring message;
};

// ---------------------------------------------------------------------------------------
// Arguments. The host hands every argument over as text (the movie's own conversion of a
// number or boolean); these readers check and convert, and throw a badArgument Failure
// that names the argument when it is missing or malformed.

class Arguments {
public:
    explicit Arguments(const ArgumentList& list) : list_(list) {}

    std::size_t count() const { return list_.size(); }
    bool has(std::size_t i) const { return i < list_.size(); }
    const ArgumentList& all() const { return list_; }

    const std::wstring& text(std::size_t i) const {
        if (!has(i)) bad(i, L"missing");
        return list_[i];
    }
    std::wstring text(std::size_t i, std::wstring fallback) const { return has(i) ? list_[i] : fallback; }
    // A text that must not be empty (a path, a name).
    const std::wstring& nonEmpty(std::size_t i) const {
        const std::wstring& value = text(i);
        if (value.empty()) bad(i, L"empty");
        return value;
    }

    // Decimal digits with an optional sign, nothing else; within 64 bits.
    long long integer(std::size_t i) const {
        const std::wstring& value = text(i);
        std::size_t at = (!value.empty() && (value[0] == L'-' || value[0] == L'+')) ? 1 : 0;
        if (at == value.size()) bad(i, L"not an integer");
        unsigned long long magnitude = 0;
        for (; at < value.size(); ++at) {
            if (value[at] < L'0' || value[at] > L'9') bad(i, L"not an integer");
            magnitude = magnitude * 10 + static_cast<unsigned>(value[at] - L'0');
            if (magnitude > 9223372036854775807ULL) bad(i, L"out of range");
        }
        const long long signedValue = static_cast<long long>(magnitude);
        return value[0] == L'-' ? -signedValue : signedValue;
    }
    long long integer(std::size_t i, long long fallback) const { return has(i) ? integer(i) : fallback; }
    long long integer(std::size_t i, long long low, long long high) const {
        const long long value = integer(i);
        if (value < low || value > high)
            bad(i, L"out of range (" + std::to_wstring(low) + L" to " + std::to_wstring(high) + L")");
        return value;
    }

    // A decimal number as ActionScript writes one ("-1.5", "3", "1e-7").
    double number(std::size_t i) const {
        const std::wstring& value = text(i);
        wchar_t* end = nullptr;
        const double parsed = value.empty() ? 0 : std::wcstod(value.c_str(), &end);
        if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(parsed)) bad(i, L"not a number");
        return parsed;
    }

    // "true" or "false" exactly (an ActionScript boolean as text).
    bool boolean(std::size_t i) const {
        const std::wstring& value = text(i);
        if (value == L"true") return true;
        if (value == L"false") return false;
        bad(i, L"not true or false");
    }
    bool boolean(std::size_t i, bool fallback) const { return has(i) ? boolean(i) : fallback; }

    [[noreturn]] static void bad(std::size_t i, const std::wstring& why) {
        throw Failure(code::badArgument, L"argument " + std::to_wstring(i + 1) + L": " + why);
    }

private:
    const ArgumentList& list_;
};

// ---------------------------------------------------------------------------------------
// Methods and modules.

// A method made of its name and a function. Whatever the function throws stops here: a
// Failure becomes its error reply, anything else the "failed" error reply. A command that
// reaches it without a calling form answers the "notFound" error.
class Method : public MethodObject {
public:
    using Body = std::function<std::wstring(FormInterface& form, const Arguments& arguments)>;

    Method(std::wstring name, Body body) : name_(std::move(name)), body_(std::move(body)) {}

    const wchar_t* invoke(FormInterface* form, const ArgumentList& arguments) override {
        result.clear();
        try {
            result = form ? body_(*form, Arguments(arguments)) : reply::error(code::notFound, L"no calling form");
        } catch (const Failure& failure) {
            result = reply::error(failure.code, failure.message);
        } catch (const std::exception& e) {
            std::wstring what;
            for (const char* c = e.what(); *c; ++c) what += static_cast<wchar_t>(static_cast<unsigned char>(*c));
            result = reply::error(code::failed, what);
        } catch (...) {
            result = reply::error(code::failed, L"unexpected error");
        }
        return result.c_str();
    }
    std::wstring name() override { return name_; }

private:
    std::wstring name_;
    Body body_;
};

// A module with a tick that does nothing and a short way to add methods. Derive, name the
// class in the constructor and add the methods in initialise().
class Module : public RuntimeModule {
public:
    explicit Module(std::wstring className, std::wstring author = L"", std::wstring version = L"1.0.0")
        : RuntimeModule(std::move(author), std::move(version), std::move(className)) {}
    void tick() override {}

protected:
    void method(std::wstring methodName, Method::Body body) {
        addMethod(new Method(std::move(methodName), std::move(body)));
    }
};

}  // namespace kelvorn::sdk

// The two exports through which the host finds a library's modules, given as pointers to
// objects that live as long as the library (static objects):
//   KELVORN_EXPORT_MODULES(&files, &binaryFiles)
#define KELVORN_EXPORT_MODULES(...)                                                              \
    namespace {                                                                                  \
    kelvorn::RuntimeModule* const kelvornExportedModules[] = {__VA_ARGS__};                      \
    }                                                                                            \
    extern "C" __declspec(dllexport) int GetNumPlugins(void) {                                   \
        return static_cast<int>(sizeof kelvornExportedModules / sizeof kelvornExportedModules[0]); \
    }                                                                                            \
    extern "C" __declspec(dllexport) kelvorn::RuntimeModule* GetPluginInstance(int index) {      \
        return index >= 0 && index < GetNumPlugins() ? kelvornExportedModules[index] : nullptr;  \
    }

// Optional: the class names a library provides, separated by spaces, for tools that
// describe a projector without loading its libraries (`kelvorn-pack dump`):
//   KELVORN_MODULE_CLASSES("kel.FileSystem kel.FileSystem.BinaryFile")
#define KELVORN_MODULE_CLASSES(names) extern "C" __declspec(dllexport) const char KelvornModuleClasses[] = names;
