// Movies and files served to the player from memory: memory paths, stream pairs, the
// wrapping URL moniker with its bind-status-callback wrapper, URL binding and the
// resource handlers.
#include <windows.h>
#include <ole2.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "base/proc_address.h"
#include "flashhost/interception.h"
#include "flashhost/ansi_text.h"
#include "flashhost/messages.h"
#include "flashhost/written_bytes_stream.h"

namespace kelvorn::flash {

namespace {

// Returned whenever the data will reach the player later through its bind-status callback instead
// of through the bind's out pointer.
constexpr HRESULT kAsynchronous = MK_S_ASYNCHRONOUS;
// Size of the single buffer that copyInto allocates for each copy and fills on each Read.
constexpr ULONG kCopyChunk = 0x100000;

using RealCreateUrlMoniker = HRESULT(WINAPI*)(IMoniker*, LPCWSTR, IMoniker**);
using RealRegisterCallback = HRESULT(WINAPI*)(IBindCtx*, IBindStatusCallback*, IBindStatusCallback**, DWORD);

// Goes through the urlmon CreateURLMoniker that ResourceContext::realUrlmon resolves, so the
// hooked entry point is never re-entered; *out is cleared first so every failure leaves it null,
// and E_NOTIMPL means urlmon or its export could not be found.
HRESULT realUrlMoniker(FlashPlayerModule* module, IMoniker* context, const wchar_t* url, IMoniker** out) {
    *out = nullptr;
    auto create = win::functionCast<RealCreateUrlMoniker>(module->resources.realUrlmon().createUrlMoniker);
    if (!create) return E_NOTIMPL;
    win::ComPtr<IMoniker> moniker;
    const HRESULT hr = create(context, url, moniker.put());
    if (FAILED(hr)) return hr;  // a moniker handed out with a failure is dropped
    // A success code that still produced no moniker is turned into E_FAIL, so callers may rely on
    // a non-null result whenever the call succeeds.
    if (!moniker) return E_FAIL;
    *out = moniker.detach();
    return hr;
}

// Finds the control window that openMovieStream recorded under a memory path's number; null when
// the number was never recorded. The lock is needed because openMovieStream writes the same map.
HWND controlWindowOf(FlashPlayerModule* module, LONG number) {
    bridge::LockGuard lock(module->resources.windowLock);
    auto it = module->resources.windows.find(number);
    return it == module->resources.windows.end() ? nullptr : it->second;
}

// The player's Base (wide), asked for its length first.
std::wstring wideBase(HWND control) {
    // The first message carries no buffer, so the receiver only reports the length it needs;
    // lengths of 0 or 1 are treated as having no Base.
    S1OutBlock probe{nullptr, 0, E_FAIL};
    SendMessageW(control, FHM_BASE_GET_W, 0, reinterpret_cast<LPARAM>(&probe));
    if (FAILED(probe.hr) || probe.length <= 1) return {};
    std::wstring base(static_cast<size_t>(probe.length), L'\0');
    S1OutBlock get{base.data(), probe.length, E_FAIL};
    SendMessageW(control, FHM_BASE_GET_W, 0, reinterpret_cast<LPARAM>(&get));
    // If the reported length changed between the two messages, the Base is discarded rather than
    // returned cut short.
    if (FAILED(get.hr) || get.length != probe.length) return {};
    // Drops the terminating null and any later nulls that the sized buffer still holds.
    base.resize(std::wcslen(base.c_str()));
    return base;
}

// Tries the wide call first and falls back to the ANSI call, converting its result with the ANSI
// code page. A result of MAX_PATH or more means the buffer was too small, and that is treated like
// a failure; an empty string comes back when both calls fail.
std::wstring currentDirectory() {
    wchar_t directory[MAX_PATH + 1] = {};
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, directory);
    if (n > 0 && n < MAX_PATH) return directory;
    char ansi[MAX_PATH + 1] = {};
    const DWORD m = GetCurrentDirectoryA(MAX_PATH, ansi);
    if (m == 0 || m >= MAX_PATH) return {};
    wchar_t converted[MAX_PATH + 1] = {};
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, converted, MAX_PATH);
    return converted;
}

// ---- The writer -------------------------------------------------------------------------

class StreamWriter final : public IStream {
public:
    // The writer keeps the reader alive through reader_, because its last Release still has to
    // call the reader's end().
    explicit StreamWriter(StreamReader* reader) : reader_(win::ComPtr<StreamReader>::share(reader)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Only these three interfaces are answered; the object is a sink for writing, not a full
        // stream.
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    // Dropping the last reference is how a writer marks the end of the data: end() reports
    // OnStopBinding once the data has reached a callback.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            reader_->end();
            delete this;
        }
        return n;
    }
    // Write-only: reading, seeking and every other IStream member below report E_NOTIMPL.
    STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Write(const void* bytes, ULONG count, ULONG* written) override {
        if (written) *written = 0;
        // A zero-length write with a null pointer is accepted, and StreamReader::write treats a
        // count of 0 as the end of the data, just as the last Release does.
        if (count && !bytes) return STG_E_INVALIDPOINTER;
        const HRESULT hr = reader_->write(bytes, count);
        // The written count is reported only on success; a partial buffer write (STG_E_MEDIUMFULL)
        // reports 0.
        if (written && SUCCEEDED(hr)) *written = count;
        return hr;
    }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~StreamWriter() = default;
    // Starts at 1 because createStreamPair hands that first reference to its caller without an
    // AddRef.
    LONG refs_ = 1;
    win::ComPtr<StreamReader> reader_;
};

// ---- The bind-status-callback wrapper ---------------------------------------------------

class CallbackWrapper final : public IBindStatusCallback {
public:
    // The wrapped callback is whatever RegisterBindStatusCallback returned as the previous one, so
    // it may be null; every forwarder below checks for that.
    void wrap(IBindStatusCallback* inner) { inner_ = win::ComPtr<IBindStatusCallback>::share(inner); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
            *out = static_cast<IBindStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        // Further interfaces (IHttpNegotiate, IAuthenticate...) are the player's own.
        if (inner_) return inner_->QueryInterface(iid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP OnStartBinding(DWORD reserved, IBinding* binding) override {
        // When no callback is wrapped, notifications are accepted with S_OK, while queries such as
        // GetPriority and GetBindInfo report E_NOTIMPL.
        return inner_ ? inner_->OnStartBinding(reserved, binding) : S_OK;
    }
    STDMETHODIMP GetPriority(LONG* priority) override { return inner_ ? inner_->GetPriority(priority) : E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD reserved) override { return inner_ ? inner_->OnLowResource(reserved) : S_OK; }
    STDMETHODIMP OnProgress(ULONG progress, ULONG max, ULONG code, LPCWSTR text) override {
        return inner_ ? inner_->OnProgress(progress, max, code, text) : S_OK;
    }
    STDMETHODIMP OnStopBinding(HRESULT status, LPCWSTR error) override {
        return inner_ ? inner_->OnStopBinding(status, error) : S_OK;
    }
    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override {
        return inner_ ? inner_->GetBindInfo(flags, info) : E_NOTIMPL;
    }
    STDMETHODIMP OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) override {
        return inner_ ? inner_->OnDataAvailable(flags, size, format, medium) : S_OK;
    }
    STDMETHODIMP OnObjectAvailable(REFIID iid, IUnknown* object) override {
        return inner_ ? inner_->OnObjectAvailable(iid, object) : S_OK;
    }

private:
    ~CallbackWrapper() = default;
    // Starts at 1 so that BindToStorage can adopt the new wrapper without an extra AddRef.
    LONG refs_ = 1;
    win::ComPtr<IBindStatusCallback> inner_;
};

// ---- Binding a URL ----------------------------------------------------------------------

bool sameMemoryStream(const std::wstring& a, const std::wstring& b) {
    // Both texts must parse; the number and the remainder are compared after backslashes became
    // slashes. For example, "Z:\FromMemory\<marker>\3\a" and "Z:/FromMemory/<marker>/3/a" name the
    // same stream, and whatever comes before the marker is ignored.
    MemoryPath x, y;
    return parseMemoryPath(a, x) && parseMemoryPath(b, y) && x.number == y.number && x.remainder == y.remainder;
}

// Removes the first pending entry whose path names the same memory stream and hands the table's
// reference to the caller, so each reader opened by openMovieStream is attached at most once; null
// when no entry matches.
win::ComPtr<StreamReader> takePendingReader(FlashPlayerModule* module, const std::wstring& url) {
    bridge::LockGuard lock(module->resources.streamLock);
    auto& streams = module->resources.streams;
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        if (!sameMemoryStream(it->path, url)) continue;
        win::ComPtr<StreamReader> reader = std::move(it->reader);  // the table's reference
        streams.erase(it);
        return reader;
    }
    return nullptr;
}

// The foreign stream's whole content, from its start, through one 1 MiB buffer.
void copyInto(IStream* from, IStream* writer) {
    LARGE_INTEGER zero{};
    // Rewinds so that a stream the handler has already written and left at its end is copied
    // whole.
    from->Seek(zero, STREAM_SEEK_SET, nullptr);
    // Allocated without throwing; if the allocation fails, nothing is copied.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyChunk]);
    if (!buffer) return;
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = from->Read(buffer.get(), kCopyChunk, &read);
        // A zero-byte read marks the end; a read returning S_FALSE along with some bytes still has
        // those bytes copied before the next read ends the loop.
        if (FAILED(hr) || read == 0) break;
        writer->Write(buffer.get(), read, nullptr);
    }
}

// Offers a non-memory URL to the resource handlers in registration order; true when one
// served it.
bool offerToHandlers(FlashPlayerModule* module, const std::wstring& url, IStream* writer) {
    bridge::LockGuard lock(module->resources.handlerLock);
    // The handler lock is held for every call, so handlers run one at a time and in the order
    // addHandler appended them.
    for (const auto& entry : module->resources.handlers) {
        // A handler may write into the writer it is given, or replace the pointer with a stream of
        // its own.
        IStream* stream = writer;
        HRESULT hr;
        // The wide form is preferred; addHandler sets only one of the two for each entry.
        if (entry.wideHandler) {
            hr = reinterpret_cast<ResourceHandlerW>(entry.wideHandler)(url.c_str(), &stream, module, entry.user);
        } else if (entry.ansiHandler) {
            const std::string ansi = toAnsi(url);
            hr = reinterpret_cast<ResourceHandlerA>(entry.ansiHandler)(ansi.c_str(), &stream, module, entry.user);
        } else {
            continue;
        }
        // A different stream counts as served whatever the handler returned; the handler passes
        // one reference to it, which is released after the copy.
        if (stream && stream != writer) {
            const auto own = win::ComPtr<IStream>::adopt(stream);  // the handler's reference
            copyInto(own.get(), writer);
            return true;
        }
        // Otherwise only S_OK or MK_S_ASYNCHRONOUS count as served; S_FALSE or a failure moves on
        // to the next handler.
        if (hr == S_OK || hr == kAsynchronous) return true;
    }
    return false;
}

// Offers a file relative to the movie to the control window that loaded it (and so to its
// parent and listener); true when one of them says it served the file.
bool askControlWindow(HWND control, const std::wstring& file, IStream* writer) {
    // Registered once per process on first use; the same name always yields the same message
    // number.
    static const UINT message = RegisterWindowMessageW(kLoadExternalResourceMessageName);
    const win::UniqueBstr url(SysAllocString(file.c_str()));
    // Keeps an extra reference on the writer until the synchronous SendMessageA below has
    // returned.
    const auto stream = win::ComPtr<IStream>::share(writer);  // the block's reference
    LoadExternalResourceBlock block{url.get(), nullptr, stream.get(), 0};
    SendMessageA(control, message, 0, reinterpret_cast<LPARAM>(&block));
    const win::UniqueCoTaskMemory ansiUrl(block.ansiUrl);  // made by the receiver, ours to free
    // Only the receiver's handled flag decides the result; its return value is ignored.
    return block.handled != 0;
}

// Asks the control window that loaded the movie for a file relative to it; when nobody
// supplies it, the file is bound from the player's Base (or the current directory).
HRESULT bindMemoryFile(FlashPlayerModule* module, const MemoryPath& memory, IMoniker* context, StreamReader* reader,
                       IStream* writer, IBindCtx* bind, IMoniker* left, REFIID iid, void** out) {
    HWND control = controlWindowOf(module, memory.number);
    // A number that no openMovieStream recorded cannot be served from a control window, so the
    // bind fails.
    if (!control) return E_FAIL;
    // A file also counts as served when the receiver wrote data into the writer without setting
    // its handled flag.
    if (askControlWindow(control, memory.remainder, writer) || !reader->isEmpty()) return kAsynchronous;

    // The window may have been destroyed since its number was recorded; if so, the current
    // directory is used.
    std::wstring base = IsWindow(control) ? wideBase(control) : std::wstring();
    if (base.empty()) base = currentDirectory();
    // For example, a Base of "C:\movies" and a remainder of "sub\a.bin" give "C:/movies/sub/a.bin"
    // once the backslashes are turned into slashes.
    std::wstring url = base + L"/" + memory.remainder;
    for (wchar_t& c : url)
        if (c == L'\\') c = L'/';
    win::ComPtr<IMoniker> moniker;
    if (FAILED(realUrlMoniker(module, context, url.c_str(), moniker.put()))) return MK_E_NOSTORAGE;
    // The real moniker binds in the same bind context in which BindToStorage registered the
    // wrapper, so its data still reaches the player through the wrapper.
    const HRESULT hr = moniker->BindToStorage(bind, left, iid, out);
    // A real bind that fails, or hands its storage over at once, is reported as it is.
    return FAILED(hr) || (hr == S_OK && *out) ? hr : kAsynchronous;
}

// ---- The wrapping moniker ---------------------------------------------------------------

class WrappingMoniker final : public IMoniker {
public:
    // A null URL becomes empty. The real urlmon moniker is made at once; when that fails, real_
    // stays null and every forwarded member reports E_NOTIMPL.
    WrappingMoniker(FlashPlayerModule* module, IMoniker* context, const wchar_t* url)
        : module_(module), url_(url ? url : L""), context_(win::ComPtr<IMoniker>::share(context)) {
        realUrlMoniker(module_, context_.get(), url_.c_str(), real_.put());
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Only IUnknown and IMoniker are answered; any other interface gets E_NOTIMPL.
        if (iid == IID_IUnknown || iid == IID_IMoniker) {
            *out = static_cast<IMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }

// Every member except BindToStorage goes straight to the real moniker, so display names,
// comparisons and object binds all see the real URL.
#define KELVORN_FORWARD(call) return real_ ? real_->call : E_NOTIMPL
    STDMETHODIMP GetClassID(CLSID* id) override { KELVORN_FORWARD(GetClassID(id)); }
    STDMETHODIMP IsDirty() override { KELVORN_FORWARD(IsDirty()); }
    STDMETHODIMP Load(IStream* stream) override { KELVORN_FORWARD(Load(stream)); }
    STDMETHODIMP Save(IStream* stream, BOOL clear) override { KELVORN_FORWARD(Save(stream, clear)); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { KELVORN_FORWARD(GetSizeMax(size)); }
    STDMETHODIMP BindToObject(IBindCtx* bind, IMoniker* left, REFIID iid, void** out) override {
        KELVORN_FORWARD(BindToObject(bind, left, iid, out));
    }
    STDMETHODIMP Reduce(IBindCtx* bind, DWORD how, IMoniker** left, IMoniker** reduced) override {
        KELVORN_FORWARD(Reduce(bind, how, left, reduced));
    }
    STDMETHODIMP ComposeWith(IMoniker* right, BOOL generic, IMoniker** out) override {
        KELVORN_FORWARD(ComposeWith(right, generic, out));
    }
    STDMETHODIMP Enum(BOOL forward, IEnumMoniker** out) override { KELVORN_FORWARD(Enum(forward, out)); }
    STDMETHODIMP IsEqual(IMoniker* other) override { KELVORN_FORWARD(IsEqual(other)); }
    STDMETHODIMP Hash(DWORD* hash) override { KELVORN_FORWARD(Hash(hash)); }
    STDMETHODIMP IsRunning(IBindCtx* bind, IMoniker* left, IMoniker* newly) override {
        KELVORN_FORWARD(IsRunning(bind, left, newly));
    }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx* bind, IMoniker* left, FILETIME* time) override {
        KELVORN_FORWARD(GetTimeOfLastChange(bind, left, time));
    }
    STDMETHODIMP Inverse(IMoniker** out) override { KELVORN_FORWARD(Inverse(out)); }
    STDMETHODIMP CommonPrefixWith(IMoniker* other, IMoniker** out) override {
        KELVORN_FORWARD(CommonPrefixWith(other, out));
    }
    STDMETHODIMP RelativePathTo(IMoniker* other, IMoniker** out) override {
        KELVORN_FORWARD(RelativePathTo(other, out));
    }
    STDMETHODIMP GetDisplayName(IBindCtx* bind, IMoniker* left, LPOLESTR* name) override {
        KELVORN_FORWARD(GetDisplayName(bind, left, name));
    }
    STDMETHODIMP ParseDisplayName(IBindCtx* bind, IMoniker* left, LPOLESTR name, ULONG* eaten,
                                  IMoniker** out) override {
        KELVORN_FORWARD(ParseDisplayName(bind, left, name, eaten, out));
    }
    STDMETHODIMP IsSystemMoniker(DWORD* kind) override { KELVORN_FORWARD(IsSystemMoniker(kind)); }
#undef KELVORN_FORWARD

    STDMETHODIMP BindToStorage(IBindCtx* bind, IMoniker* left, REFIID iid, void** out) override {
        // The bind context is required, because the wrapper callback must be registered in it
        // before any data can be delivered.
        if (!out) return E_POINTER;
        *out = nullptr;
        auto registerCallback = win::functionCast<RealRegisterCallback>(module_->resources.realUrlmon().registerBindStatusCallback);
        if (!bind || !registerCallback) return E_INVALIDARG;
        const auto wrapper = win::ComPtr<CallbackWrapper>::adopt(new CallbackWrapper);
        win::ComPtr<IBindStatusCallback> previous;
        // The player's own callback comes back as the previous one and is wrapped. Every reader
        // attaches to the wrapper, so notifications pass through it to the player.
        HRESULT hr = registerCallback(bind, wrapper.get(), previous.put(), 0);
        if (SUCCEEDED(hr)) {
            wrapper->wrap(previous.get());
            hr = bindUrl(wrapper.get(), bind, left, iid, out);
        }
        return hr;
    }

private:
    ~WrappingMoniker() = default;

    HRESULT bindUrl(IBindStatusCallback* callback, IBindCtx* bind, IMoniker* left, REFIID iid, void** out) {
        // The dummy URL never binds; startMemoryLoad sets it only so that the next load starts
        // afresh.
        if (url_ == kDummyMovieUrl) return MK_E_NOSTORAGE;
        // A movie opened by openMovieStream is already waiting: attaching flushes anything written
        // so far, and later writes go straight to the callback.
        if (const win::ComPtr<StreamReader> pending = takePendingReader(module_, url_)) {
            pending->attach(callback);
            return kAsynchronous;
        }
        win::ComPtr<StreamReader> reader;
        win::ComPtr<IStream> writer;  // its last reference ends the data, unless a handler keeps one
        // Each other bind gets a fresh pair, with the reader attached before any handler or
        // control window can write into the writer.
        HRESULT hr = createStreamPair(reader.put(), writer.put());
        if (FAILED(hr)) return hr;
        reader->attach(callback);
        MemoryPath memory;
        // The order of the checks matters: memory paths go to the control window or the Base, so
        // handlers never see them; other URLs go to the handlers, then to the real moniker, and
        // otherwise fail with MK_E_NOSTORAGE.
        if (parseMemoryPath(url_, memory)) {
            hr = bindMemoryFile(module_, memory, context_.get(), reader.get(), writer.get(), bind, left, iid, out);
        } else if (offerToHandlers(module_, url_, writer.get())) {
            hr = kAsynchronous;
        } else if (real_) {
            hr = real_->BindToStorage(bind, left, iid, out);
        } else {
            hr = MK_E_NOSTORAGE;
        }
        return hr;
    }

    LONG refs_ = 1;
    FlashPlayerModule* module_;
    std::wstring url_;
    win::ComPtr<IMoniker> context_;
    win::ComPtr<IMoniker> real_;
};

// Starts a load of P on the control window: the Movie (or LoadMovie for a level) is set to
// the dummy URL and then to the path, so that even the same path starts afresh.
bool startMemoryLoad(HWND control, bool layer, LONG level, const std::wstring& path) {
    // The dummy URL is always set first, and any failure on it is ignored; only the result for the
    // real path decides the return value.
    for (const wchar_t* url : {kDummyMovieUrl, path.c_str()}) {
        if (layer) {
            LoadMovieBlock block{level, url, 0, E_FAIL};
            SendMessageW(control, FHM_LOAD_MOVIE_W, 0, reinterpret_cast<LPARAM>(&block));
            if (url != kDummyMovieUrl && FAILED(block.hr)) return false;
        } else {
            S1InBlock block{url, E_FAIL};
            SendMessageW(control, FHM_MOVIE_PUT_W, 0, reinterpret_cast<LPARAM>(&block));
            if (url != kDummyMovieUrl && FAILED(block.hr)) return false;
        }
    }
    return true;
}

}  // namespace

// ---- Memory paths -----------------------------------------------------------------------

bool parseMemoryPath(const std::wstring& text, MemoryPath& out) {
    // Works on a copy in which backslashes are now slashes, so both separator styles parse alike.
    std::wstring s = text;
    for (wchar_t& c : s)
        if (c == L'\\') c = L'/';
    const size_t marker = s.find(kMemoryPathMarker);
    if (marker == std::wstring::npos) return false;
    // The number starts one character past the first occurrence of the marker. For example,
    // "Z:/FromMemory/<marker>/7/a/b" gives number 7 and remainder "a/b".
    const size_t numberAt = marker + std::wcslen(kMemoryPathMarker) + 1;  // past its separator
    if (numberAt > s.size()) return false;
    const size_t slash = s.find(L'/', numberAt);
    // The number must be followed by a slash. An empty number, where the slash comes right away,
    // reads as 0.
    if (slash == std::wstring::npos) return false;
    // Read without validation, as the paths are made; in unsigned arithmetic, so that a
    // movie asking for an absurd number wraps instead of overflowing.
    uint32_t number = 0;
    for (size_t i = numberAt; i < slash; ++i) number = number * 10u + static_cast<uint32_t>(s[i] - L'0');
    out.number = static_cast<LONG>(number);
    out.remainder = s.substr(slash + 1);
    return true;
}

std::wstring makeMemoryPath(FlashPlayerModule* module) {
    LONG number;
    {
        // The counter is shared across the module and guarded by the handler lock, so two
        // concurrent opens always get different numbers.
        bridge::LockGuard lock(module->resources.handlerLock);
        number = module->resources.memoryPathCounter++;
    }
    // The path has exactly the form that parseMemoryPath reads back, with the number directly
    // after the marker and its separator.
    return std::wstring(L"Z:\\FromMemory\\") + kMemoryPathMarker + L"\\" + std::to_wstring(number) + L"\\" +
           kMemoryMovieName;
}

// ---- Stream pairs -----------------------------------------------------------------------

StreamReader::StreamReader() = default;

StreamReader::~StreamReader() = default;

ULONG StreamReader::AddRef() noexcept { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

// The last Release deletes the reader. Its callback and any buffered stream go with it, without an
// end notification.
ULONG StreamReader::Release() noexcept {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// Each delivery is flagged as both the first and the last notification and carries the stream
// without handing over ownership, because pUnkForRelease is null; callers must have checked
// callback_.
HRESULT StreamReader::deliver(IStream* stream, ULONG size) {
    FORMATETC format{0, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = stream;
    medium.pUnkForRelease = nullptr;
    return callback_->OnDataAvailable(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION, size, &format, &medium);
}

HRESULT StreamReader::write(const void* bytes, ULONG count) {
    bridge::LockGuard lock(lock_);
    // A zero-byte write is the end of the data, the same as the writer's last Release.
    if (count == 0) {
        end();
        return S_OK;
    }
    // Writes after the end are refused with E_UNEXPECTED.
    if (ended_) return E_UNEXPECTED;
    hasData_ = true;
    if (callback_) {
        // OnStartBinding is sent lazily, on the first data, and only once; end() and attach()
        // share started_ so it is never repeated.
        if (!started_) {
            started_ = true;
            callback_->OnStartBinding(0, nullptr);
        }
        // With a callback attached, each write is delivered at once as a stream of its own holding
        // just those bytes.
        const auto stream = win::ComPtr<WrittenBytesStream>::adopt(new (std::nothrow) WrittenBytesStream(bytes, count));
        if (!stream) return E_OUTOFMEMORY;
        const HRESULT hr = deliver(stream.get(), count);
        stream->keepUnread();
        return hr;
    }
    // Without a callback, the bytes collect in an HGLOBAL stream, and attach later delivers that
    // stream whole.
    if (!buffer_) {
        const HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, buffer_.put());
        if (FAILED(hr)) return hr;
    }
    ULONG written = 0;
    const HRESULT hr = buffer_->Write(bytes, count, &written);
    if (FAILED(hr)) return hr;
    // total_ counts the buffered bytes so that the size sent by attach's single delivery is right.
    total_ += written;
    return written == count ? S_OK : STG_E_MEDIUMFULL;
}

// Ends the data only once. A stream that never received data ends silently, and without a callback
// the OnStopBinding is left for attach.
void StreamReader::end() {
    bridge::LockGuard lock(lock_);
    if (ended_) return;
    ended_ = true;
    if (!hasData_ || !callback_) return;
    if (!started_) {
        started_ = true;
        callback_->OnStartBinding(0, nullptr);
    }
    callback_->OnStopBinding(S_OK, L"");
}

// The first non-null callback wins; a second attach, or a null one, is ignored.
void StreamReader::attach(IBindStatusCallback* callback) {
    bridge::LockGuard lock(lock_);
    if (!callback || callback_) return;
    callback_ = win::ComPtr<IBindStatusCallback>::share(callback);
    // For example, if 1000 bytes were written before the player bound, the buffer is rewound and
    // delivered as one 1000-byte notification, then dropped so that later writes go directly.
    if (buffer_) {
        started_ = true;
        callback_->OnStartBinding(0, nullptr);
        LARGE_INTEGER zero{};
        buffer_->Seek(zero, STREAM_SEEK_SET, nullptr);
        deliver(buffer_.get(), total_);
        buffer_.reset();
    }
    // The data ended before the bind: the stop notification that end() could not send is sent
    // here.
    if (ended_ && hasData_) callback_->OnStopBinding(S_OK, nullptr);
}

bool StreamReader::isEmpty() {
    bridge::LockGuard lock(lock_);
    return !hasData_;
}

// On success the reader holds two references, one for the caller and one inside the writer, and
// the writer holds the one reference handed out; if the writer cannot be made, the reader is
// released.
HRESULT createStreamPair(StreamReader** reader, IStream** writer) {
    if (!reader || !writer) return E_POINTER;
    auto r = win::ComPtr<StreamReader>::adopt(new (std::nothrow) StreamReader);
    if (!r) return E_OUTOFMEMORY;
    auto* w = new (std::nothrow) StreamWriter(r.get());
    if (!w) return E_OUTOFMEMORY;
    *reader = r.detach();
    *writer = w;
    return S_OK;
}

// ---- Resource handlers ------------------------------------------------------------------

static LONG addHandler(FlashPlayerModule* module, void* ansi, void* wide, void* user) {
    // Refused, with id 0, when there is no module or no handler at all.
    if (!module || (!ansi && !wide)) return 0;
    bridge::LockGuard lock(module->resources.handlerLock);
    // Ids follow the order of registration, which is also the order in which offerToHandlers tries
    // the handlers.
    const LONG id = module->resources.handlerCounter++;
    module->resources.handlers.push_back({id, ansi, wide, user});
    return id;
}

LONG addResourceHandler(FlashPlayerModule* module, ResourceHandlerW handler, void* user) {
    return addHandler(module, nullptr, reinterpret_cast<void*>(handler), user);
}

LONG addResourceHandlerA(FlashPlayerModule* module, ResourceHandlerA handler, void* user) {
    return addHandler(module, reinterpret_cast<void*>(handler), nullptr, user);
}

// ---- Monikers and movies ----------------------------------------------------------------

HRESULT createWrappingMoniker(FlashPlayerModule* module, IMoniker* context, const wchar_t* url, IMoniker** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!module || !url) return E_INVALIDARG;
    // The module's URL filter, when set, can refuse a URL before any moniker is made.
    if (module->urlFilter && !reinterpret_cast<UrlFilter>(module->urlFilter)(url, module->urlFilterUser)) return E_FAIL;
    // The caller receives the moniker's initial reference.
    auto* moniker = new (std::nothrow) WrappingMoniker(module, context, url);
    if (!moniker) return E_OUTOFMEMORY;
    *out = moniker;
    return S_OK;
}

LRESULT openMovieStream(FlashPlayerModule* module, HWND control, bool layer, LONG level, IStream** writerOut) {
    // Returns 1 on success and 0 on any failure, as a window-message result.
    if (!module || !control || !writerOut) return 0;
    *writerOut = nullptr;
    win::ComPtr<StreamReader> reader;
    win::ComPtr<IStream> writer;
    if (FAILED(createStreamPair(reader.put(), writer.put()))) return 0;
    const std::wstring path = makeMemoryPath(module);
    MemoryPath parsed;
    // The result is not checked, because makeMemoryPath always produces a form that parses.
    parseMemoryPath(path, parsed);
    {
        bridge::LockGuard lock(module->resources.streamLock);
        module->resources.streams.push_back({path, std::move(reader)});  // the table keeps our reference
    }
    {
        bridge::LockGuard lock(module->resources.windowLock);
        // Recorded under the path's number, so bindMemoryFile can later ask this window for files
        // relative to the movie.
        module->resources.windows[parsed.number] = control;
    }
    // The table entries must exist before the load starts, because the bind looks them up by this
    // path.
    if (!startMemoryLoad(control, layer, level, path)) {
        // Nobody will bind this path: take the reader back out rather than keep it forever.
        takePendingReader(module, path);
        return 0;
    }
    *writerOut = writer.detach();
    return 1;
}

LRESULT loadMovieFromMemory(FlashPlayerModule* module, HWND control, bool layer, LONG level, const void* data,
                            LONG size) {
    // Negative sizes are refused; a size of 0 with no data is allowed and gives a movie stream
    // that ends without data.
    if (size < 0 || (size > 0 && !data)) return 0;
    win::ComPtr<IStream> writer;  // its release ends the movie's data
    if (!openMovieStream(module, control, layer, level, writer.put())) return 0;
    // Either buffered in the pending reader or delivered at once if the player has already bound;
    // the writer's release on return then ends the data.
    if (size > 0) writer->Write(data, static_cast<ULONG>(size), nullptr);
    return 1;
}

void releaseResourceContext(FlashPlayerModule* module) {
    if (!module) return;
    {
        std::vector<PendingStream> pending;  // its readers are released outside the lock
        bridge::LockGuard lock(module->resources.streamLock);
        // Swapping empties the table while the lock is held; the readers are released when pending
        // goes out of scope, after the lock is gone.
        pending.swap(module->resources.streams);
    }
    bridge::LockGuard lock(module->resources.handlerLock);
    module->resources.handlers.clear();
}

}  // namespace kelvorn::flash
