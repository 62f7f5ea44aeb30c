// The player control loaded by hand from an image in memory: mapping, relocation, import
// resolution with interception thunks, the entry-point calls, exports, resources, and the
// window classes whose windows host a player.
#pragma once

#include "base/lock.h"
#include "base/unique_handle.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvorn::flash {

// Asked once per import resolved by name while the image's imports are resolved: the
// replacement routine for (DLL name, function name), or null to keep the real function.
// A replacement is __stdcall and receives (real function, FlashPlayerModule*, the
// caller's own arguments...), removing all of them from the stack.
using InterceptionLookup = void* (*)(const char* dll, const char* function);

struct ImportRecord {
    std::string dll;
    std::string function;
    void** slot;  // the import address table entry inside the image
};

class StreamReader;

// A movie load waiting for the player's first bind to its memory path.
struct PendingStream {
    std::wstring path;
    win::ComPtr<StreamReader> reader;  // the table's reference
};

struct ResourceHandlerEntry {
    LONG id;
    void* ansiHandler;  // used only when there is no wide handler
    void* wideHandler;
    void* user;
};

struct ResourceData {
    const void* data = nullptr;
    DWORD size = 0;
};

// The real urlmon entry points that the player's monikers are wrapped around.
struct RealUrlmon {
    FARPROC createUrlMoniker = nullptr;
    FARPROC registerBindStatusCallback = nullptr;
};

// State of the movie-from-memory machinery that lives in the module (filled in by the
// interception layer): the real urlmon entry points, counters and locks.
struct ResourceContext {
    // Loads urlmon when the player first asks for a moniker, so that a movie that loads
    // nothing by URL never loads it (nor wininet and the shell, which it pulls in). Both
    // entry points are null when it cannot be loaded.
    RealUrlmon realUrlmon();
    win::UniqueLibrary urlmon;  // under urlmonLock
    RealUrlmon urlmonEntries;   // under urlmonLock
    bridge::Lock urlmonLock;
    LONG memoryPathCounter = 100;
    LONG handlerCounter = 1;
    bridge::Lock handlerLock;  // also guards the counters
    bridge::Lock streamLock;
    bridge::Lock windowLock;
    std::vector<PendingStream> streams;             // under streamLock
    std::map<LONG, HWND> windows;                   // memory-path number -> control window; windowLock
    std::vector<ResourceHandlerEntry> handlers;     // registration order; handlerLock
};

class FlashPlayerModule {
public:
    FlashPlayerModule();
    ~FlashPlayerModule();
    FlashPlayerModule(const FlashPlayerModule&) = delete;
    FlashPlayerModule& operator=(const FlashPlayerModule&) = delete;

    using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

    uint8_t* imageBase() const noexcept { return static_cast<uint8_t*>(image.get()); }

    win::UniqueVirtualMemory image;  // the mapped image, or empty
    uint32_t imageSize = 0;  // SizeOfImage: every read of the image stays below it
    std::vector<win::UniqueVirtualMemory> interceptionThunks;
    EntryPoint entryPoint = nullptr;
    std::vector<ImportRecord> imports;
    std::vector<win::UniqueLibrary> dependencies;
    ResourceContext resources;
    std::vector<std::pair<std::string, std::string>> classNames;  // (asked for, unique)
    std::map<WORD, HCURSOR> cursorsById;
    std::map<std::string, HCURSOR> cursorsByName;
    bridge::Lock soundLock;
    LONG soundOn = 1;
    LONG volume = 0xFFFF;
    std::map<HWAVEOUT, int> soundSampleSizes;
    std::map<HWAVEOUT, std::vector<uint8_t>> soundFormats;
    ATOM ansiClassAtom = 0;
    ATOM wideClassAtom = 0;
    std::string ansiClassName;
    std::wstring wideClassName;
    win::UniqueVirtualMemory windowProcThunk;
    UINT_PTR trimTimer = 0;
    void* soundListener = nullptr;
    void* soundListenerUser = nullptr;
    void* urlFilter = nullptr;
    void* urlFilterUser = nullptr;

    // The instance handle given to every class and window the player registers or makes;
    // the host leaves it null.
    HINSTANCE instanceValue = nullptr;
    InterceptionLookup interceptions = nullptr;
    bool comInitialised = false;
};

// Loads the player from its file image. Null when the image is refused (damaged, an
// import that cannot be resolved, ...); `failure` then says why, as does the debugger
// output.
FlashPlayerModule* loadPlayerModule(const void* image, size_t size, InterceptionLookup interceptions = nullptr,
                                    std::string* failure = nullptr);

// Unloads and deletes the module; false when none was given.
bool destroyPlayerModule(FlashPlayerModule* module);

// A control window of the module's wide class; the arguments of CreateWindowExW without
// the class.
HWND createControlWindow(FlashPlayerModule* module, DWORD exStyle, const wchar_t* windowName, DWORD style, int x,
                         int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);

// An export by exact name, or null.
void* findExport(const FlashPlayerModule* module, const char* name);

// A resource of the image by type and name (integer ids as MAKEINTRESOURCEA), tried in
// the thread, system and user languages, then neutral, then US English.
bool findResource(const FlashPlayerModule* module, const char* type, const char* name, ResourceData& out);

// A window class name unique within the process.
std::string makeUniqueClassName();

// The two thunk kinds, each in its own executable allocation (empty when none could be
// made). The window-procedure thunk calls procedure(object, window, message, wparam,
// lparam); the interception thunk calls replacement(real, context, arguments...).
win::UniqueVirtualMemory makeWindowProcThunk(void* object, void* procedure);
win::UniqueVirtualMemory makeInterceptionThunk(void* context, void* real, void* replacement);

// The owner of a loaded module: it unloads the module when it goes.
struct PlayerModuleDeleter {
    void operator()(FlashPlayerModule* module) const noexcept;
};
using UniquePlayerModule = std::unique_ptr<FlashPlayerModule, PlayerModuleDeleter>;

}  // namespace kelvorn::flash
