// The player as a private component: the replacement routines for its intercepted imports,
// the memory paths under which movies held in memory are offered to it, the stream pairs
// and the wrapping URL moniker that serve them, and the resource handlers of the forms.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <urlmon.h>

#include <string>

#include "flashhost/player_module.h"

namespace kelvorn::flash {

// The interception table, to be given to loadPlayerModule: a replacement for each of the
// fourteen intercepted imports, found by function name without regard to case.
void* playerInterception(const char* dll, const char* function);

// ---- Memory paths -----------------------------------------------------------------------

inline constexpr wchar_t kMemoryPathMarker[] = L"D7BAED74924D435D84DB8A1E89E7AE3A";
inline constexpr wchar_t kMemoryMovieName[] = L"4BC37A1F293B47169DBC8019C50075F5.swf";
// Set as the Movie before a memory path, so that the player starts a fresh load even when
// the same path is set again; binding it gives no storage.
inline constexpr wchar_t kDummyMovieUrl[] = L"file://AGKJGSAKLHASKLASKLSAKLKLSAKLAKLL.swf";

struct MemoryPath {
    LONG number = 0;
    std::wstring remainder;  // the file relative to the movie
};

// A memory path may stand anywhere in the text (a file URL, either kind of slash).
bool parseMemoryPath(const std::wstring& text, MemoryPath& out);
// Z:\FromMemory\<marker>\<number>\<movie name>, with the next number of the module's counter.
std::wstring makeMemoryPath(FlashPlayerModule* module);

// ---- Stream pairs -----------------------------------------------------------------------

// The reader side of a stream pair: bytes written before a bind-status callback is attached
// collect in one memory stream and arrive in one OnDataAvailable; bytes written after go
// out at once.
class StreamReader {
public:
    // Counted like a COM object, so that win::ComPtr holds it.
    ULONG AddRef() noexcept;
    ULONG Release() noexcept;
    HRESULT write(const void* bytes, ULONG count);
    void end();
    void attach(IBindStatusCallback* callback);
    bool isEmpty();

private:
    friend HRESULT createStreamPair(StreamReader** reader, IStream** writer);
    StreamReader();
    ~StreamReader();
    HRESULT deliver(IStream* stream, ULONG size);

    LONG refs_ = 1;
    bridge::Lock lock_;
    win::ComPtr<IStream> buffer_;
    ULONG total_ = 0;
    win::ComPtr<IBindStatusCallback> callback_;
    bool started_ = false;
    bool hasData_ = false;
    bool ended_ = false;
};

// A reader and its write-only IStream; the writer's last Release ends the data. Both come
// with one reference each.
HRESULT createStreamPair(StreamReader** reader, IStream** writer);

// ---- Resource handlers ------------------------------------------------------------------

// Asked for every non-memory URL the player binds. On entry *stream holds the writer of a
// fresh stream pair (without a reference of the handler's own). The handler writes the
// content there and returns S_OK or MK_S_ASYNCHRONOUS, or puts a stream of its own (with a
// reference, which is released after its content has been copied), or returns anything
// else to decline. Called with the handler lock held: it must not register a handler.
using ResourceHandlerW = HRESULT(CALLBACK*)(const wchar_t* url, IStream** stream, FlashPlayerModule* module,
                                            void* user);
using ResourceHandlerA = HRESULT(CALLBACK*)(const char* url, IStream** stream, FlashPlayerModule* module, void* user);

// Returns the handler's id (1, 2, ...); 0 without a module or handler. Never removed.
LONG addResourceHandler(FlashPlayerModule* module, ResourceHandlerW handler, void* user);
// An ANSI handler gets the URL in the ANSI code page.
LONG addResourceHandlerA(FlashPlayerModule* module, ResourceHandlerA handler, void* user);

// Asked first by the replacement of CreateURLMoniker when set (FlashPlayerModule::urlFilter):
// FALSE refuses the URL.
using UrlFilter = BOOL(CALLBACK*)(const wchar_t* url, void* user);

// ---- Movies from memory on a control window ---------------------------------------------

// FHM_LOAD_MOVIE_FROM_MEMORY(_INTO_LAYER): plays size bytes as the main movie (layer false)
// or in a level. Returns 1, or 0 when nothing was started.
LRESULT loadMovieFromMemory(FlashPlayerModule* module, HWND control, bool layer, LONG level, const void* data,
                            LONG size);
// FHM_OPEN_MOVIE_STREAM(_INTO_LAYER): the same with the writer handed out (one reference).
LRESULT openMovieStream(FlashPlayerModule* module, HWND control, bool layer, LONG level, IStream** writer);

// The real CreateURLMoniker with its replacement wrapped around the result, as the player
// gets it (for tests and tools that bind like the player).
HRESULT createWrappingMoniker(FlashPlayerModule* module, IMoniker* context, const wchar_t* url, IMoniker** out);

// Drops the pending readers and handler list; called when the module goes.
void releaseResourceContext(FlashPlayerModule* module);

}  // namespace kelvorn::flash
