#include "standin/player/player.h"

#include <algorithm>
#include <cstdio>

#include "standin/player/transcript.h"
#include "standin/player/xml_text.h"

namespace kelvorn::standin {

namespace {

LONG g_instances = 0;
const char kWindowClass[] = "KelvornStandinPlayer";
ATOM g_windowClass = 0;
constexpr UINT kRunScriptMessage = WM_APP + 1;

std::string boolText(VARIANT_BOOL v) { return v ? "true" : "false"; }
std::string numberText(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}
std::wstring fromBstr(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }
std::string utf8(BSTR s) { return s ? toUtf8(s, static_cast<int>(SysStringLen(s))) : std::string(); }

std::wstring replaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A call into the movie as a person reads it: the bridge's separators and markers as
// spaces, "=" and ", ".
std::wstring readableCall(std::wstring text) {
    text = replaceAll(text, L"!}}v{}!", L" ");
    text = replaceAll(text, L"<{!v!}>", L", ");
    return replaceAll(text, L"<{v}>", L"=");
}

// A CallFunction request as "name arguments...": the invoke's name and the text of its
// arguments, XML decoded.
std::wstring invokeText(const std::wstring& request) {
    std::wstring out;
    const size_t nameAt = request.find(L"name=\"");
    if (nameAt != std::wstring::npos) {
        const size_t end = request.find(L'"', nameAt + 6);
        if (end != std::wstring::npos) out = request.substr(nameAt + 6, end - nameAt - 6);
    }
    const size_t args = request.find(L"<arguments>");
    bool inTag = false;
    std::wstring values;
    for (size_t i = args == std::wstring::npos ? request.size() : args; i < request.size(); ++i) {
        if (request[i] == L'<') {
            inTag = true;
            if (!values.empty() && values.back() != L' ') values += L' ';
        } else if (request[i] == L'>') {
            inTag = false;
        } else if (!inTag) {
            values += request[i];
        }
    }
    return out + L" " + xmlDecoded(std::wstring_view(values));
}

Player* playerOf(HWND window) { return reinterpret_cast<Player*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

LRESULT CALLBACK playerWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lp);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Player* player = playerOf(window);
    if (!player) return DefWindowProcA(window, msg, wp, lp);
    switch (msg) {
        case WM_PAINT: {
            if (wp) {  // a container asking for a picture into its own DC
                RECT client;
                GetClientRect(window, &client);
                player->paint(reinterpret_cast<HDC>(wp), client, false);
                return 0;
            }
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT client;
            GetClientRect(window, &client);
            player->paint(dc, client, false);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // The container may keep a press from the movie (button modes); tests see
            // which presses got through.
            writeTranscript(player->instance(), {"mouse", msg == WM_LBUTTONDOWN ? "left down" : "left up"});
            player->pointerEvent(msg, wp, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return 0;
        case WM_MOUSEMOVE:
            player->pointerEvent(msg, wp, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return 0;
        case WM_TIMER:
            if (wp == kFrameTimerId) player->frameTimer();
            return 0;
        case WM_RBUTTONUP:
            player->contextMenu(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return 0;
        case WM_CONTEXTMENU:
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_APPS) {
                player->contextMenu(-1, -1);
            } else {
                player->keyDown(static_cast<int>(wp));
                player->movieKey(msg, wp);
            }
            return 0;
        case WM_CHAR:
            player->movieKey(msg, wp);
            return 0;
        case kRunScriptMessage:
            player->runPendingScript();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            player->focusChanged(msg == WM_SETFOCUS);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            break;
    }
    return DefWindowProcA(window, msg, wp, lp);
}

// The player's window class, registered once per process through RegisterClassA with its
// own cursor, as the real control does with its own class.
bool ensureWindowClass() {
    if (g_windowClass) return true;
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = playerWindowProc;
    wc.hInstance = g_instance;
    wc.hCursor = LoadCursorA(g_instance, MAKEINTRESOURCEA(kCursorId));
    if (!wc.hCursor) wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClass;
    g_windowClass = RegisterClassA(&wc);
    return g_windowClass != 0;
}

}  // namespace

void unregisterWindowClass() {
    if (g_windowClass && UnregisterClassA(kWindowClass, g_instance)) g_windowClass = 0;
}

namespace {

// The real control compiles code at run time; the stand-in flushes a small code buffer
// the same way, so the host's handling of that call is exercised.
void touchInstructionCache() {
    static unsigned char code[16] = {0xC3};
    FlushInstructionCache(GetCurrentProcess(), code, sizeof code);
}

class ConnectionEnum : public IEnumConnectionPoints {
public:
    explicit ConnectionEnum(IConnectionPoint* point) : point_(point) { point_->AddRef(); }
    virtual ~ConnectionEnum() { point_->Release(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) { *out = this; AddRef(); return S_OK; }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (!n) delete this;
        return n;
    }
    STDMETHODIMP Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
        ULONG n = 0;
        if (count && !done_) { out[0] = point_; point_->AddRef(); done_ = true; n = 1; }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override { if (count) done_ = true; return S_OK; }
    STDMETHODIMP Reset() override { done_ = false; return S_OK; }
    STDMETHODIMP Clone(IEnumConnectionPoints** out) override {
        if (!out) return E_POINTER;
        auto* copy = new ConnectionEnum(point_);
        copy->done_ = done_;
        *out = copy;
        return S_OK;
    }
private:
    LONG refs_ = 1;
    IConnectionPoint* point_;
    bool done_ = false;
};

}  // namespace

// ---- EventConnection -------------------------------------------------------------------

STDMETHODIMP EventConnection::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) { *out = this; AddRef(); return S_OK; }
    *out = nullptr;
    return E_NOINTERFACE;
}
STDMETHODIMP_(ULONG) EventConnection::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) EventConnection::Release() { return owner_->Release(); }
STDMETHODIMP EventConnection::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = flash::kPlayerEventsIid;
    return S_OK;
}
STDMETHODIMP EventConnection::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = owner_;
    owner_->AddRef();
    return S_OK;
}
STDMETHODIMP EventConnection::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    IDispatch* dispatch = nullptr;
    if (FAILED(sink->QueryInterface(flash::kPlayerEventsIid, reinterpret_cast<void**>(&dispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    sinks_[*cookie] = dispatch;
    return S_OK;
}
STDMETHODIMP EventConnection::Unadvise(DWORD cookie) {
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    IDispatch* sink = it->second;
    sinks_.erase(it);
    sink->Release();
    return S_OK;
}
STDMETHODIMP EventConnection::EnumConnections(IEnumConnections** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
std::vector<IDispatch*> EventConnection::sinks() const {
    std::vector<IDispatch*> list;
    for (auto& [cookie, sink] : sinks_) list.push_back(sink);
    return list;
}
void EventConnection::releaseAll() {
    for (auto& [cookie, sink] : sinks_) sink->Release();
    sinks_.clear();
}

// ---- Player: lifetime and IUnknown -----------------------------------------------------

Player::Player() : instance_(InterlockedIncrement(&g_instances)), events_(this) {
    InterlockedIncrement(&g_objects);
    touchInstructionCache();
    // The real control pulls in helper libraries at start; one load and free keeps the
    // host's LoadLibraryA path in use.
    if (HMODULE version = LoadLibraryA("version.dll")) FreeLibrary(version);
    char overlay[8] = "";
    overlay_ = GetEnvironmentVariableA("KELVORN_STANDIN_OVERLAY", overlay, sizeof overlay) > 0 && overlay[0] == '1';
}

Player::~Player() {
    events_.releaseAll();
    if (messageWindow_ && frameTimerOn_) KillTimer(messageWindow_, kFrameTimerId);
    if (window_) DestroyWindow(window_);
    if (messageWindow_) DestroyWindow(messageWindow_);
    if (clientSite_) clientSite_->Release();
    if (inPlaceSite_) inPlaceSite_->Release();
    if (windowlessSite_) windowlessSite_->Release();
    if (objectSite_) objectSite_->Release();
    if (viewSink_) viewSink_->Release();
    if (inlineData_) inlineData_->Release();
    InterlockedDecrement(&g_objects);
}

STDMETHODIMP Player::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == flash::kShockwaveFlashIid)
        *out = static_cast<flash::IShockwaveFlash*>(this);
    else if (iid == IID_IOleObject)
        *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject || iid == IID_IOleInPlaceObjectWindowless)
        *out = static_cast<IOleInPlaceObjectWindowless*>(this);
    else if (iid == IID_IOleInPlaceActiveObject)
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (iid == IID_IViewObject || iid == IID_IViewObject2 || iid == IID_IViewObjectEx)
        *out = static_cast<IViewObjectEx*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IObjectWithSite)
        *out = static_cast<IObjectWithSite*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) Player::AddRef() { return InterlockedIncrement(&refs_); }
STDMETHODIMP_(ULONG) Player::Release() {
    LONG n = InterlockedDecrement(&refs_);
    if (!n) delete this;
    return n;
}

// ---- IDispatch: the host uses the vtable only ------------------------------------------

STDMETHODIMP Player::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
STDMETHODIMP Player::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
STDMETHODIMP Player::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

// ---- Properties -----------------------------------------------------------------------

void Player::transcriptProperty(const char* name, const std::string& value) {
    writeTranscript(instance_, {"property", name, value});
}
void Player::putString(const char* name, std::wstring& field, BSTR value) {
    field = fromBstr(value);
    transcriptProperty(name, toUtf8(field.c_str(), static_cast<int>(field.size())));
}
HRESULT Player::getString(const std::wstring& field, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}
void Player::method(const char* name, const std::string& args) {
    writeTranscript(instance_, {"method", name, args});
}

#define KELVORN_GET(field) \
    if (!v) return E_POINTER; \
    *v = field; \
    return S_OK

STDMETHODIMP Player::get_ReadyState(long* v) { KELVORN_GET(readyState_); }
STDMETHODIMP Player::get_TotalFrames(long* v) { KELVORN_GET(totalFrames_); }
STDMETHODIMP Player::get_Playing(VARIANT_BOOL* v) { KELVORN_GET(playing_); }
STDMETHODIMP Player::put_Playing(VARIANT_BOOL v) { playing_ = v; transcriptProperty("Playing", boolText(v)); return S_OK; }
STDMETHODIMP Player::get_Quality(int* v) { KELVORN_GET(quality_); }
STDMETHODIMP Player::put_Quality(int v) { quality_ = v; transcriptProperty("Quality", numberText(v)); return S_OK; }
STDMETHODIMP Player::get_ScaleMode(int* v) { KELVORN_GET(scaleMode_); }
STDMETHODIMP Player::put_ScaleMode(int v) { scaleMode_ = v; transcriptProperty("ScaleMode", numberText(v)); return S_OK; }
STDMETHODIMP Player::get_AlignMode(int* v) { KELVORN_GET(alignMode_); }
STDMETHODIMP Player::put_AlignMode(int v) { alignMode_ = v; transcriptProperty("AlignMode", numberText(v)); return S_OK; }
STDMETHODIMP Player::get_BackgroundColor(long* v) { KELVORN_GET(backgroundColor_); }
STDMETHODIMP Player::put_BackgroundColor(long v) {
    backgroundColor_ = v;
    backgroundColorPut_ = true;
    transcriptProperty("BackgroundColor", numberText(v));
    invalidate();
    return S_OK;
}
STDMETHODIMP Player::get_Loop(VARIANT_BOOL* v) { KELVORN_GET(loop_); }
STDMETHODIMP Player::put_Loop(VARIANT_BOOL v) {
    loop_ = v;
    if (stage_) stage_->setLoop(v != VARIANT_FALSE);
    transcriptProperty("Loop", boolText(v));
    return S_OK;
}
STDMETHODIMP Player::get_Movie(BSTR* v) { return getString(movie_, v); }
STDMETHODIMP Player::put_Movie(BSTR v) {
    putString("Movie", movie_, v);
    startLoad(movie_, 0);
    return S_OK;
}
STDMETHODIMP Player::get_FrameNum(long* v) { KELVORN_GET(frameNum_); }
STDMETHODIMP Player::put_FrameNum(long v) { frameNum_ = v; transcriptProperty("FrameNum", numberText(v)); return S_OK; }
STDMETHODIMP Player::get_WMode(BSTR* v) { return getString(wmode_, v); }
STDMETHODIMP Player::put_WMode(BSTR v) { putString("WMode", wmode_, v); return S_OK; }
STDMETHODIMP Player::get_SAlign(BSTR* v) { return getString(salign_, v); }
STDMETHODIMP Player::put_SAlign(BSTR v) { putString("SAlign", salign_, v); return S_OK; }
STDMETHODIMP Player::get_Menu(VARIANT_BOOL* v) { KELVORN_GET(menu_); }
STDMETHODIMP Player::put_Menu(VARIANT_BOOL v) { menu_ = v; transcriptProperty("Menu", boolText(v)); return S_OK; }
STDMETHODIMP Player::get_Base(BSTR* v) { return getString(base_, v); }
STDMETHODIMP Player::put_Base(BSTR v) { putString("Base", base_, v); return S_OK; }
STDMETHODIMP Player::get_Scale(BSTR* v) { return getString(scale_, v); }
STDMETHODIMP Player::put_Scale(BSTR v) { putString("Scale", scale_, v); return S_OK; }
STDMETHODIMP Player::get_DeviceFont(VARIANT_BOOL* v) { KELVORN_GET(deviceFont_); }
STDMETHODIMP Player::put_DeviceFont(VARIANT_BOOL v) { deviceFont_ = v; transcriptProperty("DeviceFont", boolText(v)); return S_OK; }
STDMETHODIMP Player::get_EmbedMovie(VARIANT_BOOL* v) { KELVORN_GET(embedMovie_); }
STDMETHODIMP Player::put_EmbedMovie(VARIANT_BOOL v) { embedMovie_ = v; transcriptProperty("EmbedMovie", boolText(v)); return S_OK; }
STDMETHODIMP Player::get_BGColor(BSTR* v) { return getString(bgcolor_, v); }
STDMETHODIMP Player::put_BGColor(BSTR v) {
    putString("BGColor", bgcolor_, v);
    // "#RRGGBB" also sets the numeric background colour, as on the real control.
    if (bgcolor_.size() == 7 && bgcolor_[0] == L'#') {
        backgroundColor_ = static_cast<long>(wcstoul(bgcolor_.c_str() + 1, nullptr, 16));
        backgroundColorPut_ = true;
        invalidate();
    }
    return S_OK;
}
STDMETHODIMP Player::get_Quality2(BSTR* v) { return getString(quality2_, v); }
STDMETHODIMP Player::put_Quality2(BSTR v) { putString("Quality2", quality2_, v); return S_OK; }
STDMETHODIMP Player::get_SWRemote(BSTR* v) { return getString(swremote_, v); }
STDMETHODIMP Player::put_SWRemote(BSTR v) { putString("SWRemote", swremote_, v); return S_OK; }
STDMETHODIMP Player::get_FlashVars(BSTR* v) { return getString(flashVars_, v); }
STDMETHODIMP Player::put_FlashVars(BSTR v) { putString("FlashVars", flashVars_, v); return S_OK; }
STDMETHODIMP Player::get_AllowScriptAccess(BSTR* v) { return getString(allowScriptAccess_, v); }
STDMETHODIMP Player::put_AllowScriptAccess(BSTR v) { putString("AllowScriptAccess", allowScriptAccess_, v); return S_OK; }
STDMETHODIMP Player::get_MovieData(BSTR* v) { return getString(movieData_, v); }
STDMETHODIMP Player::put_MovieData(BSTR v) { putString("MovieData", movieData_, v); return S_OK; }
STDMETHODIMP Player::get_InlineData(IUnknown** v) {
    if (!v) return E_POINTER;
    *v = inlineData_;
    if (inlineData_) inlineData_->AddRef();
    return S_OK;
}
STDMETHODIMP Player::put_InlineData(IUnknown* v) {
    if (v) v->AddRef();
    if (inlineData_) inlineData_->Release();
    inlineData_ = v;
    return S_OK;
}
STDMETHODIMP Player::get_SeamlessTabbing(VARIANT_BOOL* v) { KELVORN_GET(seamlessTabbing_); }
STDMETHODIMP Player::put_SeamlessTabbing(VARIANT_BOOL v) { seamlessTabbing_ = v; transcriptProperty("SeamlessTabbing", boolText(v)); return S_OK; }
STDMETHODIMP Player::get_Profile(VARIANT_BOOL* v) { KELVORN_GET(profile_); }
STDMETHODIMP Player::put_Profile(VARIANT_BOOL v) { profile_ = v; transcriptProperty("Profile", boolText(v)); return S_OK; }
STDMETHODIMP Player::get_ProfileAddress(BSTR* v) { return getString(profileAddress_, v); }
STDMETHODIMP Player::put_ProfileAddress(BSTR v) { putString("ProfileAddress", profileAddress_, v); return S_OK; }
STDMETHODIMP Player::get_ProfilePort(long* v) { KELVORN_GET(profilePort_); }
STDMETHODIMP Player::put_ProfilePort(long v) { profilePort_ = v; transcriptProperty("ProfilePort", numberText(v)); return S_OK; }
STDMETHODIMP Player::get_AllowNetworking(BSTR* v) { return getString(allowNetworking_, v); }
STDMETHODIMP Player::put_AllowNetworking(BSTR v) { putString("AllowNetworking", allowNetworking_, v); return S_OK; }
STDMETHODIMP Player::get_AllowFullScreen(BSTR* v) { return getString(allowFullScreen_, v); }
STDMETHODIMP Player::put_AllowFullScreen(BSTR v) { putString("AllowFullScreen", allowFullScreen_, v); return S_OK; }

// ---- Methods ---------------------------------------------------------------------------

STDMETHODIMP Player::SetZoomRect(long l, long t, long r, long b) {
    method("SetZoomRect", numberText(l) + " " + numberText(t) + " " + numberText(r) + " " + numberText(b));
    return S_OK;
}
STDMETHODIMP Player::Zoom(int factor) { method("Zoom", numberText(factor)); return S_OK; }
STDMETHODIMP Player::Pan(long x, long y, int mode) {
    method("Pan", numberText(x) + " " + numberText(y) + " " + numberText(mode));
    return S_OK;
}
STDMETHODIMP Player::Play() {
    playing_ = VARIANT_TRUE;
    if (stage_) stage_->play();
    method("Play");
    return S_OK;
}
STDMETHODIMP Player::Stop() {
    playing_ = VARIANT_FALSE;
    if (stage_) stage_->stop();
    method("Stop");
    return S_OK;
}
STDMETHODIMP Player::Back() { if (frameNum_ > 0) --frameNum_; method("Back"); return S_OK; }
STDMETHODIMP Player::Forward() { ++frameNum_; method("Forward"); return S_OK; }
STDMETHODIMP Player::Rewind() { frameNum_ = 0; method("Rewind"); return S_OK; }
STDMETHODIMP Player::StopPlay() {
    playing_ = VARIANT_FALSE;
    if (stage_) stage_->stop();
    method("StopPlay");
    return S_OK;
}
STDMETHODIMP Player::GotoFrame(long frame) {
    frameNum_ = frame;
    if (stage_) {
        stage_->gotoFrame(static_cast<int>(frame));
        invalidateStage(stage_->takeDirty());
    }
    method("GotoFrame", numberText(frame));
    return S_OK;
}
// A movie with a timeline answers from it; otherwise the values are remembered as set.
STDMETHODIMP Player::CurrentFrame(long* frame) {
    if (!frame) return E_POINTER;
    const bool timeline = stage_ && stage_->root().frameCount() > 1;
    *frame = timeline ? stage_->root().currentFrame() : frameNum_;
    return S_OK;
}
STDMETHODIMP Player::IsPlaying(VARIANT_BOOL* playing) {
    if (!playing) return E_POINTER;
    const bool timeline = stage_ && stage_->root().frameCount() > 1;
    *playing = timeline ? (stage_->root().playing() ? VARIANT_TRUE : VARIANT_FALSE) : playing_;
    return S_OK;
}
STDMETHODIMP Player::PercentLoaded(long* percent) {
    if (!percent) return E_POINTER;
    *percent = hasMovie_ ? 100 : 0;
    return S_OK;
}
STDMETHODIMP Player::FrameLoaded(long frame, VARIANT_BOOL* loaded) {
    if (!loaded) return E_POINTER;
    *loaded = hasMovie_ && frame >= 0 && frame < totalFrames_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
STDMETHODIMP Player::FlashVersion(long* version) {
    if (!version) return E_POINTER;
    *version = 0x00090073;  // 9,0,115,0: major in bits 16-23, minor in 8-15, revision below
    return S_OK;
}
STDMETHODIMP Player::LoadMovie(int layer, BSTR url) {
    method("LoadMovie", numberText(layer) + " " + utf8(url));
    startLoad(fromBstr(url), layer);
    return S_OK;
}
STDMETHODIMP Player::TGotoFrame(BSTR target, long frame) {
    targetFrames_[fromBstr(target)] = frame;
    method("TGotoFrame", utf8(target) + " " + numberText(frame));
    return S_OK;
}
STDMETHODIMP Player::TGotoLabel(BSTR target, BSTR label) {
    targetLabels_[fromBstr(target)] = fromBstr(label);
    method("TGotoLabel", utf8(target) + " " + utf8(label));
    return S_OK;
}
STDMETHODIMP Player::TCurrentFrame(BSTR target, long* frame) {
    if (!frame) return E_POINTER;
    auto it = targetFrames_.find(fromBstr(target));
    *frame = it == targetFrames_.end() ? 0 : it->second;
    return S_OK;
}
STDMETHODIMP Player::TCurrentLabel(BSTR target, BSTR* label) {
    auto it = targetLabels_.find(fromBstr(target));
    return getString(it == targetLabels_.end() ? std::wstring() : it->second, label);
}
STDMETHODIMP Player::TPlay(BSTR target) { method("TPlay", utf8(target)); return S_OK; }
STDMETHODIMP Player::TStopPlay(BSTR target) { method("TStopPlay", utf8(target)); return S_OK; }
STDMETHODIMP Player::SetVariable(BSTR name, BSTR value) {
    std::wstring n = fromBstr(name), v = fromBstr(value);
    variables_[n] = v;
    writeTranscript(instance_, {"variable", utf8(name), utf8(value)});
    // The call variable's value is what the movie acts on; its name says nothing.
    hostCalled(n + L"\t" + v, n == L"kel.__callFunction" ? v : n + L" = " + v);
    return S_OK;
}
STDMETHODIMP Player::GetVariable(BSTR name, BSTR* value) {
    auto it = variables_.find(fromBstr(name));
    return getString(it == variables_.end() ? std::wstring() : it->second, value);
}
STDMETHODIMP Player::TSetProperty(BSTR target, int property, BSTR value) {
    targetProperties_[{fromBstr(target), property}] = fromBstr(value);
    method("TSetProperty", utf8(target) + " " + numberText(property) + " " + utf8(value));
    return S_OK;
}
STDMETHODIMP Player::TGetProperty(BSTR target, int property, BSTR* value) {
    auto it = targetProperties_.find({fromBstr(target), property});
    return getString(it == targetProperties_.end() ? std::wstring() : it->second, value);
}
STDMETHODIMP Player::TCallFrame(BSTR target, int frame) {
    method("TCallFrame", utf8(target) + " " + numberText(frame));
    return S_OK;
}
STDMETHODIMP Player::TCallLabel(BSTR target, BSTR label) {
    method("TCallLabel", utf8(target) + " " + utf8(label));
    return S_OK;
}
STDMETHODIMP Player::TSetPropertyNum(BSTR target, int property, double value) {
    std::string text = numberText(value);
    targetProperties_[{fromBstr(target), property}] = fromUtf8(text);
    method("TSetPropertyNum", utf8(target) + " " + numberText(property) + " " + text);
    return S_OK;
}
STDMETHODIMP Player::TGetPropertyNum(BSTR target, int property, double* value) {
    if (!value) return E_POINTER;
    auto it = targetProperties_.find({fromBstr(target), property});
    *value = it == targetProperties_.end() ? 0.0 : wcstod(it->second.c_str(), nullptr);
    return S_OK;
}
STDMETHODIMP Player::TGetPropertyAsNumber(BSTR target, int property, double* value) {
    return TGetPropertyNum(target, property, value);
}
STDMETHODIMP Player::EnforceLocalSecurity() { method("EnforceLocalSecurity"); return S_OK; }
STDMETHODIMP Player::DisableLocalSecurity() { method("DisableLocalSecurity"); return S_OK; }

STDMETHODIMP Player::CallFunction(BSTR request, BSTR* response) {
    if (!response) return E_POINTER;
    std::wstring text = fromBstr(request);
    writeTranscript(instance_, {"function", utf8(request)});
    hostCalled(text, invokeText(text));
    // A movie answers through its callback; the stand-in's answer is the variable
    // "standin.callReply" when a test has set one, else what a callback without a
    // result gives.
    auto it = variables_.find(L"standin.callReply");
    return getString(it == variables_.end() ? std::wstring(L"<undefined/>") : it->second, response);
}
STDMETHODIMP Player::SetReturnValue(BSTR value) {
    returnValue_ = fromBstr(value);
    returnValueSet_ = true;
    return S_OK;
}

// ---- IOleObject ------------------------------------------------------------------------

STDMETHODIMP Player::SetClientSite(IOleClientSite* site) {
    if (site) site->AddRef();
    if (clientSite_) clientSite_->Release();
    clientSite_ = site;
    return S_OK;
}
STDMETHODIMP Player::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = clientSite_;
    if (clientSite_) clientSite_->AddRef();
    return S_OK;
}
STDMETHODIMP Player::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
STDMETHODIMP Player::Close(DWORD) {
    InPlaceDeactivate();
    return S_OK;
}
STDMETHODIMP Player::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
STDMETHODIMP Player::GetMoniker(DWORD, DWORD, IMoniker** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP Player::GetClipboardData(DWORD, IDataObject** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

bool Player::transparentMode() const { return lstrcmpiW(wmode_.c_str(), L"Transparent") == 0; }

bool Player::createWindow(HWND parent, const RECT& pos) {
    if (!ensureWindowClass()) return false;
    window_ = CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, pos.left, pos.top,
                              pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, g_instance, this);
    return window_ != nullptr;
}

// A message-only window on the player's thread: scripts are posted to it and the frame
// timer ticks on it, windowed or not.
HWND Player::timerWindow() {
    if (!messageWindow_ && ensureWindowClass())
        messageWindow_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_instance, this);
    return messageWindow_;
}

void Player::postScript() {
    if (HWND window = timerWindow()) PostMessageA(window, kRunScriptMessage, 0, 0);
}

STDMETHODIMP Player::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT pos) {
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE && verb != OLEIVERB_SHOW &&
        verb != OLEIVERB_PRIMARY)
        return OLEOBJ_S_INVALIDVERB;
    if (!site) site = clientSite_;
    if (!site) return E_UNEXPECTED;
    if (!inPlaceActive_) {
        if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite_))))
            return E_NOINTERFACE;
        if (inPlaceSite_->CanInPlaceActivate() != S_OK) {
            inPlaceSite_->Release();
            inPlaceSite_ = nullptr;
            return E_FAIL;
        }
        // Windowless when the container allows it and the mode asks for it, as the real
        // control does for "Transparent" and "Opaque".
        bool windowless = false;
        const bool wantsWindowless =
            transparentMode() || lstrcmpiW(wmode_.c_str(), L"Opaque") == 0;
        if (wantsWindowless &&
            SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&windowlessSite_)))) {
            if (windowlessSite_->CanWindowlessActivate() == S_OK) {
                windowless = true;
            } else {
                windowlessSite_->Release();
                windowlessSite_ = nullptr;
            }
        }
        HWND container = nullptr;
        inPlaceSite_->GetWindow(&container);
        if (pos) pos_ = *pos;
        IOleInPlaceFrame* frame = nullptr;
        IOleInPlaceUIWindow* document = nullptr;
        RECT position{}, clip{};
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof info;
        if (SUCCEEDED(inPlaceSite_->GetWindowContext(&frame, &document, &position, &clip, &info))) {
            if (!pos) pos_ = position;
            if (frame) frame->Release();
            if (document) document->Release();
        }
        if (windowless) {
            BOOL redraw = FALSE;
            windowlessSite_->OnInPlaceActivateEx(&redraw, ACTIVATE_WINDOWLESS);
            windowed_ = false;
        } else {
            IOleInPlaceSiteEx* ex = nullptr;
            if (SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteEx, reinterpret_cast<void**>(&ex)))) {
                BOOL redraw = FALSE;
                ex->OnInPlaceActivateEx(&redraw, 0);
                ex->Release();
            } else {
                inPlaceSite_->OnInPlaceActivate();
            }
            windowed_ = true;
            createWindow(parent ? parent : container, pos_);
        }
        inPlaceActive_ = true;
    }
    if (verb == OLEIVERB_UIACTIVATE && !uiActive_) {
        uiActive_ = true;
        inPlaceSite_->OnUIActivate();
        if (windowed_ && window_) SetFocus(window_);
    }
    return S_OK;
}
STDMETHODIMP Player::EnumVerbs(IEnumOLEVERB** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::Update() { return S_OK; }
STDMETHODIMP Player::IsUpToDate() { return S_OK; }
STDMETHODIMP Player::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = flash::kPlayerClsid;
    return S_OK;
}
STDMETHODIMP Player::GetUserType(DWORD, LPOLESTR* out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    extent_ = *size;
    return S_OK;
}
STDMETHODIMP Player::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
}
STDMETHODIMP Player::Advise(IAdviseSink*, DWORD* cookie) {
    if (cookie) *cookie = 0;
    return E_NOTIMPL;
}
STDMETHODIMP Player::Unadvise(DWORD) { return E_NOTIMPL; }
STDMETHODIMP Player::EnumAdvise(IEnumSTATDATA** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::GetMiscStatus(DWORD aspect, DWORD* status) {
    if (!status) return E_POINTER;
    *status = aspect == DVASPECT_CONTENT
                  ? OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                        OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST
                  : 0;
    return S_OK;
}
STDMETHODIMP Player::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- In-place object -------------------------------------------------------------------

STDMETHODIMP Player::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = windowed_ ? window_ : nullptr;
    return *window ? S_OK : E_FAIL;
}
STDMETHODIMP Player::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
STDMETHODIMP Player::InPlaceDeactivate() {
    if (!inPlaceActive_) return S_OK;
    UIDeactivate();
    inPlaceActive_ = false;
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (windowlessSite_) {
        windowlessSite_->OnInPlaceDeactivateEx(TRUE);
        windowlessSite_->Release();
        windowlessSite_ = nullptr;
    } else if (inPlaceSite_) {
        inPlaceSite_->OnInPlaceDeactivate();
    }
    if (inPlaceSite_) {
        inPlaceSite_->Release();
        inPlaceSite_ = nullptr;
    }
    return S_OK;
}
STDMETHODIMP Player::UIDeactivate() {
    if (uiActive_ && inPlaceSite_) {
        uiActive_ = false;
        inPlaceSite_->OnUIDeactivate(FALSE);
    }
    return S_OK;
}
STDMETHODIMP Player::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (!pos) return E_POINTER;
    pos_ = *pos;
    if (windowed_ && window_)
        MoveWindow(window_, pos_.left, pos_.top, pos_.right - pos_.left, pos_.bottom - pos_.top, TRUE);
    return S_OK;
}
STDMETHODIMP Player::ReactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP Player::OnWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (result) *result = 0;
    switch (msg) {
        case WM_SETCURSOR: {
            HCURSOR cursor = LoadCursorA(g_instance, MAKEINTRESOURCEA(kCursorId));
            SetCursor(cursor ? cursor : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
            if (result) *result = TRUE;
            return S_OK;
        }
        case WM_RBUTTONUP:
            contextMenu(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return S_OK;
        case WM_KEYDOWN:
            if (wp == VK_APPS) {
                contextMenu(-1, -1);
            } else {
                keyDown(static_cast<int>(wp));
                movieKey(msg, wp);
            }
            return S_OK;
        case WM_CHAR:
            movieKey(msg, wp);
            return S_OK;
        case WM_CONTEXTMENU:
        case WM_RBUTTONDOWN:
            return S_OK;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // Container client coordinates: the stage is drawn at pos_.
            pointerEvent(msg, wp, static_cast<short>(LOWORD(lp)) - pos_.left, static_cast<short>(HIWORD(lp)) - pos_.top);
            return S_OK;
        default:
            if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) return S_OK;
            return S_FALSE;
    }
}
STDMETHODIMP Player::GetDropTarget(IDropTarget** target) {
    if (target) *target = nullptr;
    return E_NOTIMPL;
}

// The stand-in's one accelerator is F5 (the real control has its own); the container
// asks before the message is dispatched.
STDMETHODIMP Player::TranslateAccelerator(LPMSG msg) {
    if (!msg) return E_POINTER;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_F5) {
        writeTranscript(instance_, {"accelerator", numberText(static_cast<double>(msg->wParam))});
        return S_OK;
    }
    return S_FALSE;
}

// A windowed control tells its site when its window gains or loses the focus.
void Player::focusChanged(bool focused) {
    IOleControlSite* site = nullptr;
    if (clientSite_ && SUCCEEDED(clientSite_->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&site)))) {
        site->OnFocus(focused ? TRUE : FALSE);
        site->Release();
    }
}
STDMETHODIMP Player::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP Player::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP Player::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP Player::EnableModeless(BOOL) { return S_OK; }

// ---- Drawing ---------------------------------------------------------------------------

void Player::paint(HDC dc, const RECT& bounds, bool transparent) {
    redrawPending_ = false;
    if (stage_ && renderer_ && ensureGdiplus()) paintMovie(dc, bounds, transparent);
    else paintPlain(dc, bounds, transparent);
    if (overlay_ && hasMovie_) paintOverlay(dc, bounds);
}

// Every call into the movie counts for `waitfor`. The overlay draws the latest one, so that
// a screenshot shows the movie's events as they come; without the overlay nothing drawn
// changes, and a redraw per call would repaint the whole stage between every two events a
// timer sends from its thread.
void Player::hostCalled(const std::wstring& record, const std::wstring& shown) {
    constexpr size_t kRemembered = 512;
    if (hostCalls_.size() == 2 * kRemembered) {
        hostCalls_.erase(hostCalls_.begin(), hostCalls_.begin() + kRemembered);
        hostCallsForgotten_ += kRemembered;
    }
    hostCalls_.push_back(record);
    if (!overlay_) return;
    lastHostCall_ = L"heard: " + readableCall(shown);
    invalidate();
}

// Called only while the overlay shows it.
void Player::replied(const std::wstring& name, const std::wstring& value) {
    lastReply_ = L"asked: " + name + L" -> " + readableCall(value);
    invalidate();
}

// One request until the next paint: a movie that hears thousands of calls a second would
// otherwise spend its time asking for the same redraw, and benchmarks of the host would
// measure the stand-in's drawing.
void Player::invalidate() {
    if (!inPlaceActive_ || redrawPending_) return;
    if (windowed_ && window_) {
        redrawPending_ = InvalidateRect(window_, nullptr, FALSE) != FALSE;
    } else if (windowlessSite_) {
        redrawPending_ = SUCCEEDED(windowlessSite_->InvalidateRect(nullptr, FALSE));
    }
}

STDMETHODIMP Player::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                          BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!dc) return E_INVALIDARG;
    RECT r = bounds ? RECT{bounds->left, bounds->top, bounds->right, bounds->bottom} : pos_;
    paint(dc, r, transparentMode());
    return S_OK;
}
STDMETHODIMP Player::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** out) {
    if (out) *out = nullptr;
    return S_FALSE;
}
STDMETHODIMP Player::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP Player::Unfreeze(DWORD) { return E_NOTIMPL; }
STDMETHODIMP Player::SetAdvise(DWORD, DWORD, IAdviseSink* sink) {
    if (sink) sink->AddRef();
    if (viewSink_) viewSink_->Release();
    viewSink_ = sink;
    return S_OK;
}
STDMETHODIMP Player::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects) *aspects = DVASPECT_CONTENT;
    if (flags) *flags = 0;
    if (sink) {
        *sink = viewSink_;
        if (viewSink_) viewSink_->AddRef();
    }
    return S_OK;
}
STDMETHODIMP Player::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    return GetExtent(aspect, size);
}
STDMETHODIMP Player::GetRect(DWORD aspect, LPRECTL rect) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!rect) return E_POINTER;
    *rect = RECTL{pos_.left, pos_.top, pos_.right, pos_.bottom};
    return S_OK;
}
STDMETHODIMP Player::GetViewStatus(DWORD* status) {
    if (!status) return E_POINTER;
    // A transparent player paints no background: what lies behind it shows through.
    *status = transparentMode() ? 0 : VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}
STDMETHODIMP Player::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT pt, LONG, DWORD* result) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!bounds || !result) return E_POINTER;
    *result = PtInRect(bounds, pt) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}
STDMETHODIMP Player::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD* result) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!bounds || !rect || !result) return E_POINTER;
    RECT common;
    *result = IntersectRect(&common, bounds, rect) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}
STDMETHODIMP Player::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) {
    return E_NOTIMPL;
}

// ---- Events ----------------------------------------------------------------------------

STDMETHODIMP Player::EnumConnectionPoints(IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = new ConnectionEnum(&events_);
    return S_OK;
}
STDMETHODIMP Player::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != flash::kPlayerEventsIid) return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
}
STDMETHODIMP Player::SetSite(IUnknown* site) {
    if (site) site->AddRef();
    if (objectSite_) objectSite_->Release();
    objectSite_ = site;
    return S_OK;
}
STDMETHODIMP Player::GetSite(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return objectSite_ ? objectSite_->QueryInterface(iid, out) : E_FAIL;
}

void Player::fire(DISPID id, VARIANT* args, UINT count) {
    DISPPARAMS params{args, nullptr, count, 0};
    AddRef();  // a sink may release the player while it handles the event
    for (IDispatch* sink : events_.sinks()) {
        VARIANT result;
        VariantInit(&result);
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
    }
    Release();
}

void Player::keyDown(int key) { writeTranscript(instance_, {"key", numberText(key)}); }

// The context menu: loaded from the player's own resources, as the real control does. It
// is logged rather than shown, so that a test's thread never sits in a menu loop.
void Player::contextMenu(int x, int y) {
    HMENU menu = LoadMenuA(g_instance, MAKEINTRESOURCEA(kMenuId));
    writeTranscript(instance_, {"menu", numberText(x) + " " + numberText(y), menu ? "loaded" : "missing"});
    if (menu) DestroyMenu(menu);
}

// ---- Movies ----------------------------------------------------------------------------

namespace {
struct LoadContext {
    Player* player;
    unsigned load;
    std::wstring url;
};
void loadDone(void* context, HRESULT status, const std::string& bytes) {
    auto* c = static_cast<LoadContext*>(context);
    c->player->movieArrived(c->load, c->url, status, bytes);
    c->player->Release();
    delete c;
}
bool hasScheme(const std::wstring& url) {
    size_t colon = url.find(L':');
    return colon != std::wstring::npos && colon > 1 && url.find_first_of(L"/\\") > colon;
}
}  // namespace

std::wstring Player::resolveUrl(const std::wstring& url) const {
    if (url.empty() || hasScheme(url) || (url.size() > 1 && url[1] == L':') || url[0] == L'\\' || url[0] == L'/')
        return url;
    size_t slash = movieUrl_.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return url;
    return movieUrl_.substr(0, slash + 1) + url;
}

void Player::startLoad(const std::wstring& url, int layer) {
    if (url.empty()) return;
    const unsigned load = ++loadCounter_;
    auto* context = new LoadContext{this, layer == 0 ? load : 0, url};
    AddRef();
    if (FAILED(Download::start(url, loadDone, context))) {
        Release();
        delete context;
    }
}

// The runtime's glue movie: version 8 or lower, a file named "~swdN.swf" with "~swdN.dat"
// beside it. Its start-up is played on the window's thread (runPendingScript).
void Player::detectGlueMovie(const std::wstring& url, const std::string& bytes) {
    if (movieVersion_ > 8) return;
    std::wstring path = url;
    if (path.compare(0, 8, L"file:///") == 0) path = path.substr(8);
    const size_t slash = path.find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.size() < 9 || name.compare(0, 4, L"~swd") != 0 || lstrcmpiW(name.c_str() + name.size() - 4, L".swf") != 0)
        return;
    const std::wstring number = name.substr(4, name.size() - 8);
    if (number.empty() || number.find_first_not_of(L"0123456789") != std::wstring::npos) return;
    const std::wstring dat = path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + L"~swd" + number + L".dat";
    if (GetFileAttributesW(dat.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    // The form id text: the first run of exactly six digits in the movie's bytes, where
    // the runtime put it in place of the placeholder.
    glueFormId_ = "000000";
    for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
        size_t n = 0;
        while (i + n < bytes.size() && bytes[i + n] >= '0' && bytes[i + n] <= '9') ++n;
        if (n == 6 && (i == 0 || bytes[i - 1] < '0' || bytes[i - 1] > '9')) {
            glueFormId_ = bytes.substr(i, 6);
            break;
        }
        i += n;
    }
    pendingGlueMovie_ = dat;
    pendingScript_.clear();  // the glue movie's own frames are what the start-up plays
}

void Player::movieArrived(unsigned load, const std::wstring& url, HRESULT status, const std::string& bytes) {
    // Only the latest main-movie load counts; a movie that never arrives leaves no line.
    if (FAILED(status) || bytes.empty()) return;
    std::unique_ptr<player::Movie> movie;
    if (auto read = player::Movie::read(player::Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
        movie = std::make_unique<player::Movie>(std::move(*read));
    writeTranscript(instance_, {"load", toUtf8(url.c_str(), static_cast<int>(url.size())),
                                std::to_string(movie ? movie->header.version : 0), std::to_string(bytes.size())});
    if (load == 0 || load != loadCounter_ || !movie) return;
    const player::Rect& frame = movie->header.frameSize;
    movieVersion_ = movie->header.version;
    stageWidth_ = (frame.xMax - frame.xMin) / 20;
    stageHeight_ = (frame.yMax - frame.yMin) / 20;
    movieUrl_ = url;
    hasMovie_ = true;
    totalFrames_ = movie->header.frameCount;
    // A movie plays on its own background colour unless the host has chosen one.
    if (movie->background && !backgroundColorPut_)
        backgroundColor_ = static_cast<long>(movie->background->r << 16 | movie->background->g << 8 | movie->background->b);
    frameNum_ = 0;
    readyState_ = 4;
    pendingScript_ = movie->testScript;
    pendingGlueMovie_.clear();
    movieFromGlue_ = load == glueLevelLoad_;
    startPlayback(std::move(movie));
    detectGlueMovie(url, bytes);
    invalidate();

    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 100;
    fire(flash::kEventProgress, &arg, 1);
    arg.lVal = 4;
    fire(flash::kEventReadyStateChange, &arg, 1);
    // The script runs from the window's own queue, never inside the call that delivered
    // the bytes: the host may be in the middle of a load.
    if (!pendingScript_.empty() || !pendingGlueMovie_.empty()) postScript();
}

}  // namespace kelvorn::standin
