// kel.System: the machine and its user, as the System properties of the manifest read
// them (kel.System.computerName sends getcomputerName).
#include "registry.h"

#include "module_sdk.h"

#include <windows.h>

#include <string>

namespace {

namespace sdk = kelvorn::sdk;
namespace reply = kelvorn::sdk::reply;
using kelvorn::FormInterface;
using sdk::Arguments;

// A text value under HKEY_LOCAL_MACHINE, empty when missing.
std::wstring machineText(const wchar_t* key, const wchar_t* value) {
    // The size is in bytes, one character short of the buffer, so the last zeroed character stays
    // a terminator. Any failure, such as a missing value, another type or text too long for the
    // buffer, answers empty.
    wchar_t text[512] = L"";
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return {};
    return text;
}

constexpr const wchar_t* kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The version the system really runs (GetVersionEx answers what the manifest allows).
RTL_OSVERSIONINFOW systemVersion() {
    // RtlGetVersion is looked up at run time. If it cannot be found, info stays zeroed: the name
    // is then "Windows 0.0" and the service pack is empty.
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    using Query = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        if (auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))))
            query(&info);
    }
    return info;
}

std::wstring versionName(const RTL_OSVERSIONINFOW& v) {
    // Major times 100 plus minor: 6.1 gives 601, "Windows 7". Windows 10 and 11 both report 10.0,
    // so the build number decides: 22000 and later is Windows 11.
    const DWORD version = v.dwMajorVersion * 100 + v.dwMinorVersion;
    switch (version) {
        case 500: return L"Windows 2000";
        case 501: return L"Windows XP";
        case 502: return L"Windows XP x64";
        case 600: return L"Windows Vista";
        case 601: return L"Windows 7";
        case 602: return L"Windows 8";
        case 603: return L"Windows 8.1";
        case 1000: return v.dwBuildNumber >= 22000 ? L"Windows 11" : L"Windows 10";
        default: return L"Windows " + std::to_wstring(v.dwMajorVersion) + L"." + std::to_wstring(v.dwMinorVersion);
    }
}

// "YYYY-MM-DD HH:MM:SS" in the machine's time zone.
std::wstring localTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t text[32];
    // Every field is zero-padded to a fixed width, so the text is always 19 characters long and
    // sorts as text in time order.
    wsprintfW(text, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    return text;
}

bool userIsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Builds the SID of the built-in Administrators group. If that fails, the answer is false.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return false;
    BOOL member = FALSE;
    // With a null token, the calling thread's effective token is checked, so a user whose
    // administrator rights are filtered answers false until elevated. A failed check also counts
    // as not a member, and the SID is freed on both paths.
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

// "en-US": the user's language and country.
std::wstring language() {
    wchar_t lang[16] = L"", country[16] = L"";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, lang, 16);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, country, 16);
    // Two-letter codes such as "en" and "US". Without a country, only the language is answered.
    return country[0] ? std::wstring(lang) + L"-" + country : lang;
}

// The first CD or DVD drive as "D:\", empty without one.
std::wstring cdDrive() {
    wchar_t root[] = L"A:\\";
    const DWORD drives = GetLogicalDrives();
    // Bit i of GetLogicalDrives is drive letter 'A' + i; root is rewritten for each present drive
    // and the first CD-ROM in letter order is answered.
    for (int i = 0; i < 26; ++i) {
        if (!(drives & (1u << i))) continue;
        root[0] = static_cast<wchar_t>(L'A' + i);
        if (GetDriveTypeW(root) == DRIVE_CDROM) return root;
    }
    return {};
}

class System : public sdk::Module {
public:
    System() : Module(L"kel.System", L"Kelvorn") {}

    bool initialise() override {
        text(L"getlocalTime", [] { return localTime(); });
        text(L"getcomputerName", [] {
            wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = L"";
            DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
            // If the call fails, name stays "" and empty text is answered.
            GetComputerNameW(name, &size);
            return std::wstring(name);
        });
        text(L"getcomputerOwner", [] { return machineText(kCurrentVersion, L"RegisteredOwner"); });
        text(L"getcomputerCompany", [] { return machineText(kCurrentVersion, L"RegisteredOrganization"); });
        text(L"getlanguage", [] { return language(); });
        text(L"getwinVerString", [] { return versionName(systemVersion()); });
        text(L"getservicePack", [] { return std::wstring(systemVersion().szCSDVersion); });
        text(L"getwinVerStringDetail", [] {
            const RTL_OSVERSIONINFOW v = systemVersion();
            std::wstring detail = versionName(v) + L" " + std::to_wstring(v.dwMajorVersion) + L"." +
                                  std::to_wstring(v.dwMinorVersion) + L"." + std::to_wstring(v.dwBuildNumber);
            if (v.szCSDVersion[0]) detail += std::wstring(L" ") + v.szCSDVersion;
            return detail;
        });
        text(L"getCDDrive", [] { return cdDrive(); });
        // Megahertz of the first processor as the system recorded it at boot.
        method(L"getCPUSpeed", [](FormInterface&, const Arguments&) {
            DWORD mhz = 0, size = sizeof mhz;
            // If the value is missing, mhz stays 0 and 0 is answered.
            RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"~MHz",
                         RRF_RT_REG_DWORD, nullptr, &mhz, &size);
            return reply::number(static_cast<long long>(mhz));
        });
        // Megabytes of physical memory.
        method(L"getRAMSize", [](FormInterface&, const Arguments&) {
            MEMORYSTATUSEX status{};
            status.dwLength = sizeof status;
            GlobalMemoryStatusEx(&status);
            // Bytes to megabytes, rounded down: 8589934592 bytes answer 8192.
            return reply::number(static_cast<long long>(status.ullTotalPhys / (1024 * 1024)));
        });
        method(L"getisAdmin", [](FormInterface&, const Arguments&) { return reply::boolean(userIsAdministrator()); });
        // setlocalTime("YYYY-MM-DD HH:MM:SS"): needs the right to change the clock.
        method(L"setlocalTime", [](FormInterface&, const Arguments& a) {
            SYSTEMTIME t{};
            unsigned year, month, day, hour, minute, second;
            // Only the pattern is checked here; SetLocalTime judges whether the fields make a real
            // time.
            if (swscanf(a.text(0).c_str(), L"%u-%u-%u %u:%u:%u", &year, &month, &day, &hour, &minute, &second) != 6)
                sdk::Arguments::bad(0, L"not YYYY-MM-DD HH:MM:SS");
            t.wYear = static_cast<WORD>(year);
            t.wMonth = static_cast<WORD>(month);
            t.wDay = static_cast<WORD>(day);
            t.wHour = static_cast<WORD>(hour);
            t.wMinute = static_cast<WORD>(minute);
            t.wSecond = static_cast<WORD>(second);
            if (!SetLocalTime(&t)) {
                // Missing rights answer denied; every other failure is reported as a bad argument
                // 0.
                if (GetLastError() == ERROR_PRIVILEGE_NOT_HELD || GetLastError() == ERROR_ACCESS_DENIED)
                    throw sdk::Failure(sdk::code::denied, L"the user may not change the clock");
                sdk::Arguments::bad(0, L"not a valid time");
            }
            return reply::boolean(true);
        });
        // The processor speed and the memory size belong to the machine.
        for (const wchar_t* fixed : {L"setCPUSpeed", L"setRAMSize"}) {
            // The return type is given because the body only throws: every call answers denied.
            method(fixed, [](FormInterface&, const Arguments&) -> std::wstring {
                throw sdk::Failure(sdk::code::denied, L"a property of the machine");
            });
        }
        return true;
    }

private:
    // Wraps a reader that takes no arguments as a method answering its text, so each text property
    // above needs only its reader.
    template <typename Read>
    void text(const wchar_t* name, Read read) {
        method(name, [read](FormInterface&, const Arguments&) { return reply::string(read()); });
    }
};

System systemModule;

}  // namespace

// One library exports both modules; the registry module is built by the call to registry().
KELVORN_EXPORT_MODULES(&systemModule, &kelvorn::modules::system::registry())
KELVORN_MODULE_CLASSES("kel.System kel.System.Registry")
