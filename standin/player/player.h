// The stand-in player object: the control's dual interface and the OLE control interfaces
// a container uses, with the movie it plays. See docs/flashhost.md.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>
#include <olectl.h>
#include <urlmon.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_handle.h"
#include "base/player_contract.h"
#include "player/stage.h"
#include "standin/player/renderer.h"

namespace kelvorn::standin {

extern HINSTANCE g_instance;  // the image base the loader gave DllMain
extern LONG g_objects;        // live COM objects, for DllCanUnloadNow

inline constexpr int kCursorId = 101;
inline constexpr int kMenuId = 102;
inline constexpr UINT_PTR kFrameTimerId = 1;

class Player;

// Gives back the player's window class when the DLL is unloaded.
void unregisterWindowClass();

// One sink connection point for the event interface.
class EventConnection : public IConnectionPoint {
public:
    explicit EventConnection(Player* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;
    STDMETHODIMP GetConnectionInterface(IID* iid) noexcept override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) noexcept override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) noexcept override;
    STDMETHODIMP Unadvise(DWORD cookie) noexcept override;
    STDMETHODIMP EnumConnections(IEnumConnections** out) noexcept override;

    // Calls `call` with each sink, from a copy of the list taken first: a sink may advise or
    // unadvise while it handles an event. The usual few sinks are copied without the heap.
    template <typename Call>
    void forEachSink(Call call) const {
        constexpr size_t kFew = 4;
        std::vector<win::ComPtr<IDispatch>> many;
        win::ComPtr<IDispatch> few[kFew];
        win::ComPtr<IDispatch>* copies = few;
        if (sinks_.size() > kFew) {
            many.resize(sinks_.size());
            copies = many.data();
        }
        size_t count = 0;
        for (const auto& entry : sinks_) copies[count++] = entry.second;
        for (size_t i = 0; i < count; ++i) call(copies[i].get());
    }
    void releaseAll();

private:
    Player* owner_;
    std::map<DWORD, win::ComPtr<IDispatch>> sinks_;
    DWORD nextCookie_ = 1;
};

class Player : public flash::IShockwaveFlash,
               public IOleObject,
               public IOleInPlaceObjectWindowless,
               public IOleInPlaceActiveObject,
               public IViewObjectEx,
               public IConnectionPointContainer,
               public IObjectWithSite {
public:
    Player();
    virtual ~Player();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;

    // IDispatch (the host calls the dual interface through its vtable only)
    STDMETHODIMP GetTypeInfoCount(UINT* count) noexcept override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override;
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept override;

    // IShockwaveFlash
    STDMETHODIMP get_ReadyState(long* v) noexcept override;
    STDMETHODIMP get_TotalFrames(long* v) noexcept override;
    STDMETHODIMP get_Playing(VARIANT_BOOL* v) noexcept override;
    STDMETHODIMP put_Playing(VARIANT_BOOL v) noexcept override;
    STDMETHODIMP get_Quality(int* v) noexcept override;
    STDMETHODIMP put_Quality(int v) noexcept override;
    STDMETHODIMP get_ScaleMode(int* v) noexcept override;
    STDMETHODIMP put_ScaleMode(int v) noexcept override;
    STDMETHODIMP get_AlignMode(int* v) noexcept override;
    STDMETHODIMP put_AlignMode(int v) noexcept override;
    STDMETHODIMP get_BackgroundColor(long* v) noexcept override;
    STDMETHODIMP put_BackgroundColor(long v) noexcept override;
    STDMETHODIMP get_Loop(VARIANT_BOOL* v) noexcept override;
    STDMETHODIMP put_Loop(VARIANT_BOOL v) noexcept override;
    STDMETHODIMP get_Movie(BSTR* v) noexcept override;
    STDMETHODIMP put_Movie(BSTR v) noexcept override;
    STDMETHODIMP get_FrameNum(long* v) noexcept override;
    STDMETHODIMP put_FrameNum(long v) noexcept override;
    STDMETHODIMP SetZoomRect(long left, long top, long right, long bottom) noexcept override;
    STDMETHODIMP Zoom(int factor) noexcept override;
    STDMETHODIMP Pan(long x, long y, int mode) noexcept override;
    STDMETHODIMP Play() noexcept override;
    STDMETHODIMP Stop() noexcept override;
    STDMETHODIMP Back() noexcept override;
    STDMETHODIMP Forward() noexcept override;
    STDMETHODIMP Rewind() noexcept override;
    STDMETHODIMP StopPlay() noexcept override;
    STDMETHODIMP GotoFrame(long frame) noexcept override;
    STDMETHODIMP CurrentFrame(long* frame) noexcept override;
    STDMETHODIMP IsPlaying(VARIANT_BOOL* playing) noexcept override;
    STDMETHODIMP PercentLoaded(long* percent) noexcept override;
    STDMETHODIMP FrameLoaded(long frame, VARIANT_BOOL* loaded) noexcept override;
    STDMETHODIMP FlashVersion(long* version) noexcept override;
    STDMETHODIMP get_WMode(BSTR* v) noexcept override;
    STDMETHODIMP put_WMode(BSTR v) noexcept override;
    STDMETHODIMP get_SAlign(BSTR* v) noexcept override;
    STDMETHODIMP put_SAlign(BSTR v) noexcept override;
    STDMETHODIMP get_Menu(VARIANT_BOOL* v) noexcept override;
    STDMETHODIMP put_Menu(VARIANT_BOOL v) noexcept override;
    STDMETHODIMP get_Base(BSTR* v) noexcept override;
    STDMETHODIMP put_Base(BSTR v) noexcept override;
    STDMETHODIMP get_Scale(BSTR* v) noexcept override;
    STDMETHODIMP put_Scale(BSTR v) noexcept override;
    STDMETHODIMP get_DeviceFont(VARIANT_BOOL* v) noexcept override;
    STDMETHODIMP put_DeviceFont(VARIANT_BOOL v) noexcept override;
    STDMETHODIMP get_EmbedMovie(VARIANT_BOOL* v) noexcept override;
    STDMETHODIMP put_EmbedMovie(VARIANT_BOOL v) noexcept override;
    STDMETHODIMP get_BGColor(BSTR* v) noexcept override;
    STDMETHODIMP put_BGColor(BSTR v) noexcept override;
    STDMETHODIMP get_Quality2(BSTR* v) noexcept override;
    STDMETHODIMP put_Quality2(BSTR v) noexcept override;
    STDMETHODIMP LoadMovie(int layer, BSTR url) noexcept override;
    STDMETHODIMP TGotoFrame(BSTR target, long frame) noexcept override;
    STDMETHODIMP TGotoLabel(BSTR target, BSTR label) noexcept override;
    STDMETHODIMP TCurrentFrame(BSTR target, long* frame) noexcept override;
    STDMETHODIMP TCurrentLabel(BSTR target, BSTR* label) noexcept override;
    STDMETHODIMP TPlay(BSTR target) noexcept override;
    STDMETHODIMP TStopPlay(BSTR target) noexcept override;
    STDMETHODIMP SetVariable(BSTR name, BSTR value) noexcept override;
    STDMETHODIMP GetVariable(BSTR name, BSTR* value) noexcept override;
    STDMETHODIMP TSetProperty(BSTR target, int property, BSTR value) noexcept override;
    STDMETHODIMP TGetProperty(BSTR target, int property, BSTR* value) noexcept override;
    STDMETHODIMP TCallFrame(BSTR target, int frame) noexcept override;
    STDMETHODIMP TCallLabel(BSTR target, BSTR label) noexcept override;
    STDMETHODIMP TSetPropertyNum(BSTR target, int property, double value) noexcept override;
    STDMETHODIMP TGetPropertyNum(BSTR target, int property, double* value) noexcept override;
    STDMETHODIMP TGetPropertyAsNumber(BSTR target, int property, double* value) noexcept override;
    STDMETHODIMP get_SWRemote(BSTR* v) noexcept override;
    STDMETHODIMP put_SWRemote(BSTR v) noexcept override;
    STDMETHODIMP get_FlashVars(BSTR* v) noexcept override;
    STDMETHODIMP put_FlashVars(BSTR v) noexcept override;
    STDMETHODIMP get_AllowScriptAccess(BSTR* v) noexcept override;
    STDMETHODIMP put_AllowScriptAccess(BSTR v) noexcept override;
    STDMETHODIMP get_MovieData(BSTR* v) noexcept override;
    STDMETHODIMP put_MovieData(BSTR v) noexcept override;
    STDMETHODIMP get_InlineData(IUnknown** v) noexcept override;
    STDMETHODIMP put_InlineData(IUnknown* v) noexcept override;
    STDMETHODIMP get_SeamlessTabbing(VARIANT_BOOL* v) noexcept override;
    STDMETHODIMP put_SeamlessTabbing(VARIANT_BOOL v) noexcept override;
    STDMETHODIMP EnforceLocalSecurity() noexcept override;
    STDMETHODIMP get_Profile(VARIANT_BOOL* v) noexcept override;
    STDMETHODIMP put_Profile(VARIANT_BOOL v) noexcept override;
    STDMETHODIMP get_ProfileAddress(BSTR* v) noexcept override;
    STDMETHODIMP put_ProfileAddress(BSTR v) noexcept override;
    STDMETHODIMP get_ProfilePort(long* v) noexcept override;
    STDMETHODIMP put_ProfilePort(long v) noexcept override;
    STDMETHODIMP CallFunction(BSTR request, BSTR* response) noexcept override;
    STDMETHODIMP SetReturnValue(BSTR value) noexcept override;
    STDMETHODIMP DisableLocalSecurity() noexcept override;
    STDMETHODIMP get_AllowNetworking(BSTR* v) noexcept override;
    STDMETHODIMP put_AllowNetworking(BSTR v) noexcept override;
    STDMETHODIMP get_AllowFullScreen(BSTR* v) noexcept override;
    STDMETHODIMP put_AllowFullScreen(BSTR v) noexcept override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) noexcept override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) noexcept override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) noexcept override;
    STDMETHODIMP Close(DWORD option) noexcept override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) noexcept override;
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) noexcept override;
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) noexcept override;
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) noexcept override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT pos) noexcept override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) noexcept override;
    STDMETHODIMP Update() noexcept override;
    STDMETHODIMP IsUpToDate() noexcept override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) noexcept override;
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) noexcept override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) noexcept override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) noexcept override;
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) noexcept override;
    STDMETHODIMP Unadvise(DWORD) noexcept override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) noexcept override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) noexcept override;
    STDMETHODIMP SetColorScheme(LOGPALETTE*) noexcept override;

    // IOleWindow, IOleInPlaceObject(Windowless)
    STDMETHODIMP GetWindow(HWND* window) noexcept override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) noexcept override;
    STDMETHODIMP InPlaceDeactivate() noexcept override;
    STDMETHODIMP UIDeactivate() noexcept override;
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) noexcept override;
    STDMETHODIMP ReactivateAndUndo() noexcept override;
    STDMETHODIMP OnWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) noexcept override;
    STDMETHODIMP GetDropTarget(IDropTarget** target) noexcept override;

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG msg) noexcept override;
    STDMETHODIMP OnFrameWindowActivate(BOOL) noexcept override;
    STDMETHODIMP OnDocWindowActivate(BOOL) noexcept override;
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) noexcept override;
    STDMETHODIMP EnableModeless(BOOL) noexcept override;

    // IViewObject, IViewObject2, IViewObjectEx
    STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                      LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) noexcept override;
    STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) noexcept override;
    STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) noexcept override;
    STDMETHODIMP Unfreeze(DWORD) noexcept override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) noexcept override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) noexcept override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) noexcept override;
    STDMETHODIMP GetRect(DWORD aspect, LPRECTL rect) noexcept override;
    STDMETHODIMP GetViewStatus(DWORD* status) noexcept override;
    STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT pt, LONG, DWORD* result) noexcept override;
    STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD* result) noexcept override;
    STDMETHODIMP GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) noexcept override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) noexcept override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) noexcept override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) noexcept override;
    STDMETHODIMP GetSite(REFIID iid, void** out) noexcept override;

    // Used by the movie loader, the script runner and the player window.
    int instance() const { return instance_; }
    void movieArrived(unsigned load, const std::wstring& url, HRESULT status, std::vector<uint8_t>& bytes);
    void paint(HDC dc, const RECT& bounds, bool transparent);
    void contextMenu(int x, int y);
    void keyDown(int key);
    void focusChanged(bool focused);
    void runPendingScript();
    // The movie's frame timer and the pointer over the stage (playback.cpp).
    void frameTimer();
    // A mouse message at client point x, y; `keys` its wParam (MK_* flags).
    void pointerEvent(UINT msg, WPARAM keys, int x, int y);
    // A key for the movie's buttons: WM_KEYDOWN for the special keys, WM_CHAR for typed ones.
    void movieKey(UINT msg, WPARAM key);
    // Raises FSCommand, as a movie's fscommand() does.
    void fsCommand(const std::wstring& command, const std::wstring& args);
    // One ExternalInterface call of the movie: raises FlashCall and gives the value the
    // host set (empty when it set none), valid until the next call.
    const std::wstring& externalCall(const std::wstring& request);

private:
    friend class EventConnection;
    friend class ScriptRunner;

    void transcriptProperty(const char* name, const std::string& value);
    HRESULT putString(const char* name, std::wstring& field, BSTR value) noexcept;
    HRESULT putFlag(const char* name, VARIANT_BOOL& field, VARIANT_BOOL value) noexcept;
    template <typename Number>
    HRESULT putNumber(const char* name, Number& field, Number value) noexcept;
    static HRESULT getString(const std::wstring& field, BSTR* out) noexcept;
    template <typename... Arguments>
    HRESULT method(const char* name, const Arguments&... arguments) noexcept;
    void startLoad(const std::wstring& url, int layer);
    void detectGlueMovie(const std::wstring& dataFile, const std::vector<uint8_t>& bytes);
    void runGlueStartUp();
    std::wstring resolveUrl(const std::wstring& url) const;
    void fire(DISPID id, VARIANT* args, UINT count);
    void invalidate();
    void hostCalled(const std::wstring& record, const std::wstring& shown);
    void replied(const std::wstring& name, const std::wstring& value);
    bool transparentMode() const;
    bool createWindow(HWND parent, const RECT& pos);
    HRESULT activateInPlace(IOleClientSite* site, HWND parent, LPCRECT pos);
    bool activateWindowless(IOleClientSite* site);
    void takeWindowContext(LPCRECT pos);
    HRESULT windowlessMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
    // Holds the player for the scope of a call that may hand the last reference away.
    win::ComPtr<Player> keepAlive() { return win::ComPtr<Player>::share(this); }
    void postScript();
    HWND timerWindow();

    // Playing and drawing the movie (playback.cpp).
    void startPlayback(std::unique_ptr<player::Movie> movie);
    player::Matrix stageToDevice(const RECT& bounds) const;
    void paintMovie(HDC dc, const RECT& bounds, bool transparent);
    void paintPlain(HDC dc, const RECT& bounds, bool transparent);
    void paintOverlay(HDC dc, const RECT& bounds);
    void invalidateStage(const player::Rect& twips);
    bool ensureSurface(int width, int height);

    // Counts the player for DllCanUnloadNow until the last of its members is gone.
    struct LiveObject {
        LiveObject() noexcept { InterlockedIncrement(&g_objects); }
        ~LiveObject() { InterlockedDecrement(&g_objects); }
        LiveObject(const LiveObject&) = delete;
        LiveObject& operator=(const LiveObject&) = delete;
    } live_;
    LONG refs_ = 1;
    int instance_;
    EventConnection events_;

    // Properties, each remembered as written.
    long readyState_ = 0, totalFrames_ = 0, frameNum_ = 0, backgroundColor_ = 0xFFFFFF, profilePort_ = 0;
    int quality_ = 1, scaleMode_ = 0, alignMode_ = 0;
    VARIANT_BOOL playing_ = VARIANT_TRUE, loop_ = VARIANT_TRUE, menu_ = VARIANT_TRUE, deviceFont_ = VARIANT_FALSE,
                 embedMovie_ = VARIANT_FALSE, seamlessTabbing_ = VARIANT_TRUE, profile_ = VARIANT_FALSE;
    std::wstring movie_, wmode_ = L"Window", salign_, base_, scale_ = L"ShowAll", bgcolor_, quality2_ = L"High",
        swremote_, flashVars_, allowScriptAccess_ = L"sameDomain", movieData_, profileAddress_,
        allowNetworking_ = L"all", allowFullScreen_ = L"false";
    bool backgroundColorPut_ = false;  // the host's colour wins over the movie's own
    win::ComPtr<IUnknown> inlineData_;
    std::map<std::wstring, std::wstring> variables_;
    std::map<std::wstring, long> targetFrames_;
    std::map<std::wstring, std::wstring> targetLabels_;
    std::map<std::pair<std::wstring, int>, std::wstring> targetProperties_;

    // Container state.
    win::ComPtr<IOleClientSite> clientSite_;
    win::ComPtr<IOleInPlaceSite> inPlaceSite_;
    win::ComPtr<IOleInPlaceSiteWindowless> windowlessSite_;
    win::ComPtr<IUnknown> objectSite_;
    win::ComPtr<IAdviseSink> viewSink_;
    win::UniqueWindow window_;         // the player's own window, windowed mode only
    win::UniqueWindow messageWindow_;  // runs the test script from this thread's queue
    bool windowed_ = false;
    bool inPlaceActive_ = false;
    bool uiActive_ = false;
    RECT pos_{0, 0, 0, 0};
    SIZEL extent_{12700, 9525};

    // The movie.
    unsigned loadCounter_ = 0;
    std::wstring movieUrl_;
    int movieVersion_ = 0;
    int stageWidth_ = 0, stageHeight_ = 0;  // pixels
    bool hasMovie_ = false;
    std::unique_ptr<player::Movie> content_;  // the movie read, when it is a SWF file
    std::unique_ptr<player::Stage> stage_;
    std::unique_ptr<MovieRenderer> renderer_;
    LARGE_INTEGER lastFrameTime_{};
    bool frameTimerOn_ = false;
    bool overlay_ = false;  // the test overlay: the movie's name and its latest calls
    win::UniqueBitmap surface_;  // the frame is drawn here, then copied to the target
    void* surfaceBits_ = nullptr;
    SIZE surfaceSize_{0, 0};
    std::string pendingScript_;
    std::wstring pendingGlueMovie_;  // the ~swdN.dat movie a glue movie loads into level 0
    std::string glueFormId_ = "000000";
    unsigned glueLevelLoad_ = 0;   // the load that brings the glue movie's level-0 movie
    bool movieFromGlue_ = false;   // the movie playing came in through the glue movie

    // ExternalInterface traffic.
    std::wstring returnValue_;
    bool returnValueSet_ = false;
    // SetVariable and CallFunction texts, in order: the latest few hundred, so that a movie
    // hearing events for hours holds no more than one hearing them for a minute.
    std::vector<std::wstring> hostCalls_;
    size_t hostCallsForgotten_ = 0;        // the calls before hostCalls_[0]
    std::wstring lastHostCall_;            // the latest of them, readable, drawn under the movie's line
    std::wstring lastReply_;               // the latest call of the script and its reply, drawn below
    bool redrawPending_ = false;           // a redraw was asked for and has not been painted yet
    bool scriptRunning_ = false;
};

// A download through the URL moniker path; reports to a callback when the bytes are in.
// The callback may take the bytes over.
class Download : public IBindStatusCallback {
public:
    using Done = void (*)(void* context, HRESULT status, std::vector<uint8_t>& bytes);
    static HRESULT start(const std::wstring& url, Done done, void* context);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;
    STDMETHODIMP OnStartBinding(DWORD, IBinding* binding) noexcept override;
    STDMETHODIMP GetPriority(LONG* priority) noexcept override;
    STDMETHODIMP OnLowResource(DWORD) noexcept override;
    STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCWSTR) noexcept override;
    STDMETHODIMP OnStopBinding(HRESULT status, LPCWSTR) noexcept override;
    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) noexcept override;
    STDMETHODIMP OnDataAvailable(DWORD flags, DWORD size, FORMATETC*, STGMEDIUM* medium) noexcept override;
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) noexcept override;

private:
    Download(Done done, void* context) : done_(done), context_(context) {}
    virtual ~Download() = default;
    void finish(HRESULT status);
    void readAvailable(IStream* stream, DWORD size);
    void append(const void* bytes, ULONG count) {
        const auto* from = static_cast<const uint8_t*>(bytes);  // same type both sides: one memmove
        bytes_.insert(bytes_.end(), from, from + count);
    }
    LONG refs_ = 1;
    Done done_;
    void* context_;
    std::vector<uint8_t> bytes_;
    bool finished_ = false;
    win::ComPtr<IStream> stream_;
    win::ComPtr<IBinding> binding_;
};

// Reads a local file through CreateFileA.
bool readLocalFile(const std::wstring& path, std::string& bytes);

// Plays a sine tone of the given length through wave-out, pumping messages meanwhile.
void playTone(int milliseconds);

// Pumps this thread's messages for at most the given time, or until done() is true.
template <typename Pred>
void pumpUntil(DWORD milliseconds, Pred done) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (!done() && GetTickCount() - start < milliseconds) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) { PostQuitMessage(static_cast<int>(msg.wParam)); return; }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (done()) return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

}  // namespace kelvorn::standin
