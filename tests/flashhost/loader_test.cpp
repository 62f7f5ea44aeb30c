// The in-memory loader against hand-built images (relocations, entry-point calls) and a
// small mingw-built DLL (imports, interception thunks, ordinals, exports, resources).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <iterator>
#include <string>

#include "damaged_images.h"
#include "flashhost/player_module.h"
#include "flashhost/window_subclass.h"
#include "pe_builder.h"
#include "tests/support/message_pump.h"

using namespace kelvorn::flash;
using kelvorn::testing::buildPe;
using kelvorn::testing::kCodeRva;
using kelvorn::testing::PeImage;

namespace {

// Volatile because the generated entry-point code writes them where the compiler cannot see;
// g_reasonCount is reset before each load whose calls are counted.
volatile uint32_t g_reasons[16];
volatile uint32_t g_reasonCount;

// Appends an absolute address, low byte first; cutting it to 32 bits means the generated code only
// works in a 32-bit process.
void put32(std::vector<uint8_t>& code, const volatile void* address) {
    uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// DllMain(base, reason, reserved): appends reason to g_reasons and returns TRUE.
std::vector<uint8_t> reasonRecorder() {
    // At entry esp points at the return address and esp+4 at the base, so esp+8 holds the reason.
    std::vector<uint8_t> c = {0x8B, 0x44, 0x24, 0x08};  // mov eax, [esp+8]
    c.insert(c.end(), {0x8B, 0x0D});                    // mov ecx, [g_reasonCount]
    put32(c, &g_reasonCount);
    c.insert(c.end(), {0x89, 0x04, 0x8D});              // mov [g_reasons + ecx*4], eax
    put32(c, g_reasons);
    c.push_back(0x41);                                  // inc ecx
    c.insert(c.end(), {0x89, 0x0D});                    // mov [g_reasonCount], ecx
    put32(c, &g_reasonCount);
    // ret 12 removes the three stdcall arguments, so the loader's stack stays balanced.
    c.insert(c.end(), {0xB8, 1, 0, 0, 0, 0xC2, 0x0C, 0x00});  // mov eax, 1; ret 12
    return c;
}

// Four values on the code page, relocated by three blocks: one with a type-0 entry in
// the middle, an empty one of size 8, and one after it.
PeImage relocationImage(uint32_t imageBase) {
    PeImage image;
    image.imageBase = imageBase;
    image.code = reasonRecorder();
    // Three values are addresses above the preferred base 0x10000000 that relocation must shift;
    // 0x22222222 sits where the type-0 entry points and must stay as it is.
    image.data = {{0x1200, 0x10001000}, {0x1204, 0x22222222}, {0x1208, 0x10002000}, {0x120C, 0x10003000}};
    // An entry holds its type in the top four bits and its page offset in the low twelve: 0x3200
    // is type 3 at 0x1000 + 0x200 = 0x1200, 0x0204 is type 0 at 0x1204, and the trailing 0x0000 is
    // type-0 padding.
    image.relocations = {
        {0x1000, {0x3200, 0x0204, 0x3208, 0x0000}},
        {0x1000, {}, 8},
        {0x1000, {0x320C, 0x0000}},
    };
    return image;
}

uint32_t at(const FlashPlayerModule* module, uint32_t rva) {
    uint32_t v;
    std::memcpy(&v, module->imageBase() + rva, 4);
    return v;
}

std::string binaryDir() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    // Keeps the trailing separator so file names can be appended directly; a path without a
    // separator gives an empty string.
    return s.substr(0, s.find_last_of("\\/") + 1);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(PlayerModuleMapping, RelocatesAllButTypeZeroEntriesAndWalksPastAnEmptyBlock) {
    g_reasonCount = 0;
    auto file = buildPe(relocationImage(0x10000000));
    FlashPlayerModule* module = loadPlayerModule(file.data(), file.size());
    ASSERT_NE(module, nullptr);
    // Unsigned arithmetic wraps, so a load below the preferred base works too: landing at
    // 0x02000000 gives a delta of 0xF2000000, and 0x10001000 plus that delta wraps to 0x02001000.
    const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->imageBase())) - 0x10000000u;
    ASSERT_NE(delta, 0u) << "the image landed at its preferred base; this case needs a delta";
    EXPECT_EQ(at(module, 0x1200), 0x10001000u + delta);
    EXPECT_EQ(at(module, 0x1204), 0x22222222u) << "type-0 entry must be skipped";
    EXPECT_EQ(at(module, 0x1208), 0x10002000u + delta);
    EXPECT_EQ(at(module, 0x120C), 0x10003000u + delta) << "the walk must go on after a block of size 8";
    EXPECT_TRUE(destroyPlayerModule(module));
}

TEST(PlayerModuleMapping, ImageAtItsPreferredBaseKeepsItsValues) {
    // The loader asks for memory anywhere; an image whose preferred base is where the
    // previous load landed usually lands there again once that memory is free.
    uint32_t base = 0x10000000;
    FlashPlayerModule* module = nullptr;
    // Each miss frees its load and rebuilds the image with the address it just got as the
    // preferred base, in the hope that the allocator returns the freed range; after eight misses
    // module is null and the test is skipped.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto file = buildPe(relocationImage(base));
        module = loadPlayerModule(file.data(), file.size());
        ASSERT_NE(module, nullptr);
        const uint32_t landed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->imageBase()));
        if (landed == base) break;
        destroyPlayerModule(std::exchange(module, nullptr));
        base = landed;
    }
    if (!module) GTEST_SKIP() << "the allocator never gave the same address twice";
    // With a delta of zero, no value may change.
    EXPECT_EQ(at(module, 0x1200), 0x10001000u);
    EXPECT_EQ(at(module, 0x1204), 0x22222222u);
    EXPECT_EQ(at(module, 0x1208), 0x10002000u);
    EXPECT_EQ(at(module, 0x120C), 0x10003000u);
    destroyPlayerModule(module);
}

TEST(PlayerModuleLifecycle, EntryPointSeesAttachThenDetachBeforeTheImageIsFreed) {
    g_reasonCount = 0;
    auto file = buildPe(relocationImage(0x10000000));
    FlashPlayerModule* module = loadPlayerModule(file.data(), file.size());
    ASSERT_NE(module, nullptr);
    // Loading alone must call the entry point twice, process attach first and then thread attach.
    ASSERT_EQ(g_reasonCount, 2u);
    EXPECT_EQ(g_reasons[0], static_cast<uint32_t>(DLL_PROCESS_ATTACH));
    EXPECT_EQ(g_reasons[1], static_cast<uint32_t>(DLL_THREAD_ATTACH));
    void* image = module->imageBase();
    EXPECT_TRUE(destroyPlayerModule(module));
    ASSERT_EQ(g_reasonCount, 4u);
    EXPECT_EQ(g_reasons[2], static_cast<uint32_t>(DLL_THREAD_DETACH));
    EXPECT_EQ(g_reasons[3], static_cast<uint32_t>(DLL_PROCESS_DETACH));
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(image, &info, sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE)) << "the image is released after the detach calls";
    // Destroying a null module must report false.
    EXPECT_FALSE(destroyPlayerModule(nullptr));
}

TEST(PlayerModuleMapping, RejectsImagesCutShort) {
    auto file = buildPe(relocationImage(0x10000000));
    EXPECT_EQ(loadPlayerModule(file.data(), 0x100), nullptr);
    EXPECT_EQ(loadPlayerModule(file.data(), 0x300), nullptr);  // sections beyond the bytes
    EXPECT_EQ(loadPlayerModule(nullptr, 0), nullptr);
}

// Hand-built images whose relocations or entry point reach where they must not.
TEST(PlayerModuleMapping, RefusesRelocationsAndEntryPointsOutsideTheirPlace) {
    struct Case {
        const char* fault;
        PeImage image;
        uint32_t entryPoint;  // 0: the code's
        const char* reason;
    };
    PeImage outside = relocationImage(0x10000000);
    outside.relocations = {{0x2000, {0x3FFE}}};  // 0x2FFE + 4 bytes crosses the image's end
    PeImage unknownType = relocationImage(0x10000000);
    unknownType.relocations = {{0x1000, {0xA200}}};  // a 64-bit relocation in a 32-bit image
    const Case cases[] = {
        {"relocation crossing the image's end", outside, 0, "points outside the image"},
        {"relocation of a 64-bit type", unknownType, 0, "a relocation of type 10"},
        {"entry point in the relocation data", relocationImage(0x10000000), 0x2000, "entry point"},
    };
    for (const Case& c : cases) {
        auto file = buildPe(c.image);
        if (c.entryPoint) {
            // The NT headers are patched at offset 0x40, where this code expects buildPe to put
            // them.
            auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(file.data() + 0x40);
            nt->OptionalHeader.AddressOfEntryPoint = c.entryPoint;
        }
        // Reset for each case, so a nonzero count shows that the entry point of a refused image
        // ran.
        g_reasonCount = 0;
        std::string failure;
        // The fourth argument receives the refusal text, which must contain the case's reason.
        EXPECT_EQ(loadPlayerModule(file.data(), file.size(), nullptr, &failure), nullptr) << c.fault;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << c.fault << ": " << failure;
        EXPECT_EQ(g_reasonCount, 0u) << c.fault << ": the entry point of a refused image ran";
    }
}

// A real DLL with one fault each: refused with a reason, and no null pointer or stray read
// on the way.
TEST(PlayerModuleMapping, RefusesDamagedDllsWithTheReason) {
    const auto images = kelvorn::testing::damagedImages(readFile(binaryDir() + "kelvorn-fixture-loader.dll"),
                                                        "kelvorn-fixture-ordinal.dll");
    // Five means each damage lambda found its target in the fixture DLL.
    ASSERT_EQ(images.size(), 5u) << "a fault could not be placed in the fixture DLL";
    for (const auto& image : images) {
        std::string failure;
        EXPECT_EQ(loadPlayerModule(image.bytes.data(), image.bytes.size(), nullptr, &failure), nullptr) << image.fault;
        EXPECT_NE(failure.find(image.reason), std::string::npos) << image.fault << ": " << failure;
    }
}

// ---- Imports, exports and resources of a real DLL --------------------------------------

namespace {

// Global because the replacement is a plain function reached through a thunk and has no other
// place to keep state.
struct CreateFileSeen {
    void* real = nullptr;
    void* context = nullptr;
    std::string name;
    int calls = 0;
} g_seen;

// The thunk passes the real CreateFileA address and the module ahead of the seven original
// arguments; as __stdcall, this function removes all nine, which leaves the caller's stack
// balanced.
HANDLE __stdcall interceptCreateFileA(void* real, void* context, LPCSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags, HANDLE templ) {
    g_seen.real = real;
    g_seen.context = context;
    g_seen.name = name ? name : "";
    ++g_seen.calls;
    return reinterpret_cast<decltype(&CreateFileA)>(real)(name, access, share, security, disposition, flags, templ);
}

// Called for each import; a non-null result replaces that import, so only CreateFileA, matched
// case-insensitively, is intercepted and every other import keeps its real address.
void* lookupInterceptions(const char*, const char* function) {
    return lstrcmpiA(function, "CreateFileA") == 0 ? reinterpret_cast<void*>(&interceptCreateFileA) : nullptr;
}

class LoadedFixture : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = readFile(binaryDir() + "kelvorn-fixture-loader.dll");
        ASSERT_FALSE(file_.empty());
        module_ = loadPlayerModule(file_.data(), file_.size(), lookupInterceptions);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { destroyPlayerModule(module_); }

    // The address of the import slot of the first record for `function`, or null when the module
    // imports no such name.
    void* const* slotOf(const char* function) const {
        for (const auto& record : module_->imports)
            if (record.function == function) return record.slot;
        return nullptr;
    }

    std::vector<uint8_t> file_;
    FlashPlayerModule* module_ = nullptr;
};

}  // namespace

TEST_F(LoadedFixture, CreateFileAGoesThroughAnInterceptionThunkWithTheExactBytes) {
    void* const* slot = slotOf("CreateFileA");
    ASSERT_NE(slot, nullptr);
    void* realCreateFile = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateFileA"));
    auto u32 = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    // The 18 expected thunk bytes: fixed bytes at offsets 0, 1, 6, 11, 12 and 17, the module
    // pointer at 2 to 5, the real CreateFileA at 7 to 10 and the replacement at 13 to 16.
    uint8_t expected[18] = {0x58, 0x68};
    const uint32_t context = u32(module_);
    std::memcpy(expected + 2, &context, 4);
    expected[6] = 0x68;
    const uint32_t real = u32(realCreateFile), replacement = u32(reinterpret_cast<void*>(&interceptCreateFileA));
    std::memcpy(expected + 7, &real, 4);
    expected[11] = 0x50;
    expected[12] = 0x68;
    std::memcpy(expected + 13, &replacement, 4);
    expected[17] = 0xC3;
    // One thunk only, since lookupInterceptions replaces nothing but CreateFileA.
    ASSERT_EQ(module_->interceptionThunks.size(), 1u);
    EXPECT_EQ(*slot, module_->interceptionThunks[0].get());
    EXPECT_EQ(std::memcmp(*slot, expected, sizeof expected), 0);

    // A call through the thunk reaches the replacement with (real, module, arguments) and
    // returns to the caller with a balanced stack.
    using Open = HANDLE(__stdcall*)(const char*);
    auto open = reinterpret_cast<Open>(findExport(module_, "fixtureOpen"));
    ASSERT_NE(open, nullptr);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // Opening this test program's own file uses a name that exists, so the real CreateFileA
    // succeeds.
    HANDLE h = open(self);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.real, realCreateFile);
    EXPECT_EQ(g_seen.context, module_);
    EXPECT_EQ(g_seen.name, self);
}

TEST_F(LoadedFixture, OtherImportsKeepTheRealAddressAndAreRecorded) {
    void* const* slot = slotOf("GetTickCount");
    ASSERT_NE(slot, nullptr);
    // No interception was returned for it, so the slot holds kernel32's own address.
    EXPECT_EQ(*slot, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));
    bool recorded = false;
    for (const auto& record : module_->imports)
        if (record.function == "GetTickCount") recorded = lstrcmpiA(record.dll.c_str(), "kernel32.dll") == 0;
    EXPECT_TRUE(recorded);
    using Ticks = DWORD(__stdcall*)();
    EXPECT_NE(reinterpret_cast<Ticks>(findExport(module_, "fixtureTicks"))(), 0u);
}

TEST_F(LoadedFixture, ImportByOrdinalResolves) {
    using Ordinal = int(__stdcall*)();
    auto call = reinterpret_cast<Ordinal>(findExport(module_, "fixtureOrdinal"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call(), 42);
    // No record may carry the name fixtureFortyTwo, which shows the call was resolved by ordinal
    // and not by that name.
    for (const auto& record : module_->imports) EXPECT_NE(record.function, "fixtureFortyTwo");
}

TEST_F(LoadedFixture, SectionsGetTheProtectionTheirCharacteristicsAsk) {
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        module_->imageBase() + reinterpret_cast<const IMAGE_DOS_HEADER*>(module_->imageBase())->e_lfanew);
    const auto protectionAt = [&](uint32_t rva) {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(module_->imageBase() + rva, &info, sizeof info);
        return info.Protect;
    };
    // The header page is checked apart from the sections.
    EXPECT_EQ(protectionAt(0), static_cast<DWORD>(PAGE_READONLY)) << "headers";
    std::map<std::string, DWORD> seen;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // A section name fills all 8 bytes without a terminator when it is 8 long, hence strnlen;
        // each name keys the protection of its section's first page.
        seen[std::string(reinterpret_cast<const char*>(section->Name), strnlen(reinterpret_cast<const char*>(section->Name), 8))] =
            protectionAt(section->VirtualAddress);
    }
    // A section missing from the map reads 0 through operator[] and fails here.
    EXPECT_EQ(seen[".text"], static_cast<DWORD>(PAGE_EXECUTE_READ));
    EXPECT_EQ(seen[".rdata"], static_cast<DWORD>(PAGE_READONLY));
    EXPECT_EQ(seen[".data"], static_cast<DWORD>(PAGE_READWRITE));
}

TEST_F(LoadedFixture, FindExportIsCaseSensitive) {
    // The three lookups differ only in case or in name.
    EXPECT_NE(findExport(module_, "DllGetClassObject"), nullptr);
    EXPECT_EQ(findExport(module_, "dllgetclassobject"), nullptr);
    EXPECT_EQ(findExport(module_, "Missing"), nullptr);
}

TEST_F(LoadedFixture, MenuOnlyInUsEnglishIsFoundUnderAnotherThreadLocale) {
    // ctest runs this program with LC_ALL=de_DE.UTF-8, which Wine takes as the system
    // and user locale: then only the last fall-back, US English, can find the menu.
    if (LANGIDFROMLCID(GetSystemDefaultLCID()) == 1033 || LANGIDFROMLCID(GetUserDefaultLCID()) == 1033)
        GTEST_SKIP() << "system or user locale is US English; run with LC_ALL=de_DE.UTF-8";
    const LCID previous = GetThreadLocale();
    // A German thread locale, so none of the thread, user or system languages is US English.
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
    ResourceData menu;
    // Type 4 is the menu resource type; id 300 is looked up by number here and NAMEDMENU below by
    // string.
    EXPECT_TRUE(findResource(module_, MAKEINTRESOURCEA(4), MAKEINTRESOURCEA(300), menu));
    EXPECT_NE(menu.data, nullptr);
    EXPECT_GT(menu.size, 0u);
    if (menu.data) {
        // Loading the found bytes as a menu shows they form a whole menu template.
        HMENU loaded = LoadMenuIndirectA(menu.data);
        EXPECT_NE(loaded, nullptr);
        if (loaded) DestroyMenu(loaded);
    }
    ResourceData named;
    EXPECT_TRUE(findResource(module_, MAKEINTRESOURCEA(4), "NAMEDMENU", named));
    ResourceData missing;
    EXPECT_FALSE(findResource(module_, MAKEINTRESOURCEA(4), MAKEINTRESOURCEA(301), missing));
    EXPECT_FALSE(findResource(module_, MAKEINTRESOURCEA(4), "OTHER", missing));
    // Only EXPECT checks come before this, so the thread locale is restored even when one of them
    // fails.
    SetThreadLocale(previous);
}

TEST(PlayerModuleClasses, ClassNamesAreUniqueAndTheWideClassExists) {
    // Two calls must never give the same name.
    EXPECT_NE(makeUniqueClassName(), makeUniqueClassName());
    auto file = readFile(binaryDir() + "kelvorn-fixture-loader.dll");
    FlashPlayerModule* module = loadPlayerModule(file.data(), file.size());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module->ansiClassAtom, 0);
    EXPECT_NE(module->wideClassAtom, 0);
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    // The class is registered under its generated name and is visible through the ANSI lookup.
    ASSERT_TRUE(GetClassInfoExA(nullptr, module->ansiClassName.c_str(), &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_GLOBALCLASS | CS_DBLCLKS));
    // The class procedure is the module's thunk, not a function inside the DLL.
    EXPECT_EQ(reinterpret_cast<void*>(info.lpfnWndProc), module->windowProcThunk.get());
    const uint8_t* thunk = static_cast<const uint8_t*>(module->windowProcThunk.get());
    // Only the fixed bytes are checked; offsets 2 to 5 and 8 to 11 hold 4-byte values that are
    // left unchecked.
    EXPECT_EQ(thunk[0], 0x58);
    EXPECT_EQ(thunk[1], 0x68);
    EXPECT_EQ(thunk[6], 0x50);
    EXPECT_EQ(thunk[7], 0x68);
    EXPECT_EQ(thunk[12], 0xC3);
    // A control window without a player (this DLL makes none) still exists.
    HWND window = createControlWindow(module, 0, L"control", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    if (window) DestroyWindow(window);
    destroyPlayerModule(module);
}

// ---- Subclassing a window of another class ----------------------------------------------

namespace {

// A private message, so the default procedure never answers it.
constexpr UINT kPing = WM_APP + 5;

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Answers 7, a value that shows the message reached the original procedure.
    return message == kPing ? 7 : DefWindowProcW(window, message, wParam, lParam);
}

struct Listener {
    int heard = 0;
    // Lets the subclass procedure forward to whatever procedure was installed before it.
    WindowSubclass* subclass = nullptr;
};

// The object comes first, ahead of the usual four window-procedure arguments; the result of
// callPrevious is returned, so the sender still sees 7.
LRESULT CALLBACK listening(Listener* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message == kPing) ++self->heard;
    return self->subclass->callPrevious(window, message, wParam, lParam);
}

}  // namespace

TEST(WindowSubclassing, MessagesPassThroughTheObjectUntilTheHolderGoes) {
    HWND window =
        kelvorn::testing_support::makeTestWindow(L"KelvornSubclassTest", plainProcedure, WS_POPUP, 0, {0, 0, 10, 10});
    ASSERT_NE(window, nullptr);
    const LONG_PTR original = GetWindowLongPtrW(window, GWLP_WNDPROC);
    Listener listener;
    {
        WindowSubclass subclass;
        listener.subclass = &subclass;
        // Routes the window's messages through a thunk to listening, with &listener as its first
        // argument.
        ASSERT_TRUE(subclass.install(window, &listener, reinterpret_cast<void*>(&listening)));
        EXPECT_NE(GetWindowLongPtrW(window, GWLP_WNDPROC), original);
        EXPECT_EQ(SendMessageW(window, kPing, 0, 0), 7);
        EXPECT_EQ(listener.heard, 1);
    }
    // The window's own procedure is back, so the freed thunk is never called.
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), original);
    // The message still gets 7, but the listener no longer counts it.
    EXPECT_EQ(SendMessageW(window, kPing, 0, 0), 7);
    EXPECT_EQ(listener.heard, 1);
    DestroyWindow(window);
}
