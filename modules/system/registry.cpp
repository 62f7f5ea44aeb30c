// kel.System.Registry. Every method takes the root ("HKCU" or "HKEY_CURRENT_USER", "HKLM"
// or "HKEY_LOCAL_MACHINE"), the key path below it and the value name ("" for the key's
// default value). Writing and deleting are for the user's own part of the registry only:
// a projector runs with the user's rights and has no business in the machine's settings.
#include "registry.h"

#include "module_sdk.h"

#include <windows.h>

#include <string>
#include <vector>

namespace kelvorn::modules::system {
namespace {

namespace reply = sdk::reply;
using sdk::Arguments;

// Owns one opened registry key for the length of a method call. out() gives the open or create
// call the slot to fill, and the destructor closes the key only when one was actually opened, so a
// failed open leaves nothing to close. Copying is deleted so the handle is closed exactly once.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Turns argument 0 into a predefined root by exact comparison, so "hkcu" or "HKEY_USERS" is a bad
// argument. With writing set, HKLM is refused as denied before any registry call, so write, delete
// and deleteKey never reach the machine's keys.
HKEY root(const Arguments& a, bool writing) {
    const std::wstring& name = a.text(0);
    if (name == L"HKCU" || name == L"HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
    if (name == L"HKLM" || name == L"HKEY_LOCAL_MACHINE") {
        if (writing) throw sdk::Failure(sdk::code::denied, L"HKEY_LOCAL_MACHINE is read-only to projectors");
        return HKEY_LOCAL_MACHINE;
    }
    sdk::Arguments::bad(0, L"not HKCU or HKLM");
}

// Takes forward slashes as separators: "Software/Kelvorn/App" opens the same key as
// "Software\Kelvorn\App". Each caller calls this again for its messages, so failures show the
// converted path.
std::wstring keyPath(const Arguments& a) {
    std::wstring path = a.text(1);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// A missing key or value answers notFound and a refused one answers denied; every other status
// answers failed with its number. The what argument names the operation and the path.
[[noreturn]] void fail(LONG status, const std::wstring& what) {
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        throw sdk::Failure(sdk::code::notFound, what + L": not found");
    if (status == ERROR_ACCESS_DENIED) throw sdk::Failure(sdk::code::denied, what + L": access denied");
    throw sdk::Failure(sdk::code::failed, what + L": system error " + std::to_wstring(status));
}

// A value as its type reads best: text for strings, a number for DWORD and QWORD, an array
// of strings for REG_MULTI_SZ, hexadecimal text for anything else.
std::wstring valueReply(DWORD type, const std::vector<BYTE>& data) {
    // The bytes are read as UTF-16; the count rounds down, so an odd trailing byte is ignored.
    const auto* text = reinterpret_cast<const wchar_t*>(data.data());
    const std::size_t characters = data.size() / sizeof(wchar_t);
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::wstring value(text, characters);
            while (!value.empty() && value.back() == L'\0') value.pop_back();
            return reply::string(value);
        }
        case REG_MULTI_SZ: {
            std::vector<std::wstring> values;
            std::wstring current;
            // Each NUL ends a string and empty runs are skipped, so "a\0b\0\0" gives ["a","b"].
            // Only characters followed by a NUL are kept.
            for (std::size_t i = 0; i < characters; ++i) {
                if (text[i] != L'\0') {
                    current += text[i];
                } else if (!current.empty()) {
                    values.push_back(current);
                    current.clear();
                }
            }
            return reply::strings(values);
        }
        case REG_DWORD:
            // Data shorter than the type needs answers 0 instead of reading past it. A DWORD is
            // unsigned, so 0xFFFFFFFF answers 4294967295, while a QWORD is read as signed.
            return reply::number(data.size() >= 4 ? static_cast<long long>(*reinterpret_cast<const DWORD*>(data.data())) : 0);
        case REG_QWORD:
            return reply::number(data.size() >= 8 ? *reinterpret_cast<const long long*>(data.data()) : 0);
        default: {
            // Two lowercase digits per byte, high half first: the bytes 0x0A 0xFF give "0aff".
            static constexpr wchar_t kHex[] = L"0123456789abcdef";
            std::wstring hex;
            for (BYTE b : data) {
                hex += kHex[b >> 4];
                hex += kHex[b & 15];
            }
            return reply::string(hex);
        }
    }
}

class Registry : public sdk::Module {
public:
    Registry() : Module(L"kel.System.Registry", L"Kelvorn") {}

    bool initialise() override {
        // An omitted value name means "", the default value. A first query with no buffer learns
        // the type and size, and a second one fills a buffer of that size.
        method(L"read", [](FormInterface&, const Arguments& a) {
            Key key;
            const std::wstring value = a.text(2, L"");
            LONG status = RegOpenKeyExW(root(a, false), keyPath(a).c_str(), 0, KEY_QUERY_VALUE, key.out());
            if (status != ERROR_SUCCESS) fail(status, L"read " + keyPath(a));
            DWORD type = 0, size = 0;
            status = RegQueryValueExW(key.get(), value.c_str(), nullptr, &type, nullptr, &size);
            if (status != ERROR_SUCCESS) fail(status, L"read " + keyPath(a) + L"\\" + value);
            std::vector<BYTE> data(size);
            status = RegQueryValueExW(key.get(), value.c_str(), nullptr, &type, data.data(), &size);
            if (status != ERROR_SUCCESS) fail(status, L"read " + keyPath(a) + L"\\" + value);
            // The second query writes the byte count it returned into size, and trimming to it
            // keeps valueReply on those bytes only.
            data.resize(size);
            return valueReply(type, data);
        });
        // Any failure to open answers false rather than failing; only an unknown root still
        // throws. has(2) separates an omitted name (the key alone decides) from "" (the default
        // value must exist).
        method(L"exists", [](FormInterface&, const Arguments& a) {
            Key key;
            if (RegOpenKeyExW(root(a, false), keyPath(a).c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
                return reply::boolean(false);
            if (!a.has(2)) return reply::boolean(true);
            return reply::boolean(RegQueryValueExW(key.get(), a.text(2).c_str(), nullptr, nullptr, nullptr, nullptr) ==
                                  ERROR_SUCCESS);
        });
        // write(root, key, value, data[, type]): type "string" (the default), "number"
        // (a 32-bit DWORD) or "expand" (a string with %VARIABLES%). The key is made when
        // missing.
        method(L"write", [](FormInterface&, const Arguments& a) {
            // The root is checked first, so HKLM is refused before the type is checked or a key is
            // made.
            HKEY top = root(a, true);
            const std::wstring type = a.text(4, L"string");
            if (type != L"string" && type != L"number" && type != L"expand")
                sdk::Arguments::bad(4, L"not string, number or expand");
            Key key;
            // Opens the key, or creates every missing level of the path, with only the right to
            // set values.
            LONG status = RegCreateKeyExW(top, keyPath(a).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr);
            if (status != ERROR_SUCCESS) fail(status, L"write " + keyPath(a));
            const std::wstring& name = a.text(2);
            if (type == L"number") {
                // Both signed and unsigned 32-bit values are accepted and the cast keeps the bits,
                // so -1 is stored as 0xFFFFFFFF and read back as 4294967295.
                const DWORD number = static_cast<DWORD>(a.integer(3, -2147483648LL, 4294967295LL));
                status = RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
            } else {
                const std::wstring& data = a.text(3);
                status = RegSetValueExW(key.get(), name.c_str(), 0, type == L"string" ? REG_SZ : REG_EXPAND_SZ,
                                        reinterpret_cast<const BYTE*>(data.c_str()),
                                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
            }
            if (status != ERROR_SUCCESS) fail(status, L"write " + keyPath(a) + L"\\" + name);
            return reply::boolean(true);
        });
        // delete(root, key, value): one value; deleteKey(root, key): a key without sub-keys.
        method(L"delete", [](FormInterface&, const Arguments& a) {
            HKEY top = root(a, true);
            Key key;
            // A failed open and a failed delete reach the same fail call, so a missing key and a
            // missing value both answer notFound.
            LONG status = RegOpenKeyExW(top, keyPath(a).c_str(), 0, KEY_SET_VALUE, key.out());
            if (status == ERROR_SUCCESS) status = RegDeleteValueW(key.get(), a.text(2).c_str());
            if (status != ERROR_SUCCESS) fail(status, L"delete " + keyPath(a) + L"\\" + a.text(2));
            return reply::boolean(true);
        });
        method(L"deleteKey", [](FormInterface&, const Arguments& a) {
            HKEY top = root(a, true);
            // Beyond empty text, this rejects a path made only of separators, such as "\" or "//",
            // which names no sub-key.
            if (a.nonEmpty(1).find_first_not_of(L"\\/") == std::wstring::npos) sdk::Arguments::bad(1, L"no key");
            // RegDeleteKeyW removes a key together with its values but not a key that still has
            // sub-keys; that refusal comes back as a failure status.
            const LONG status = RegDeleteKeyW(top, keyPath(a).c_str());
            if (status != ERROR_SUCCESS) fail(status, L"deleteKey " + keyPath(a));
            return reply::boolean(true);
        });
        return true;
    }
};

}  // namespace

// A function-local static, so the module is built on the first call; system.cpp exports it through
// this call.
RuntimeModule& registry() {
    static Registry module;
    return module;
}

}  // namespace kelvorn::modules::system
