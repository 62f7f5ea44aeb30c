#include "flashhost/control_site.h"
#include "flashhost/interception.h"
#include "core/exception_barrier.h"
#include "core/win/dib.h"

#include <mmsystem.h>

#include <string>
#include <vector>

namespace kelvorn::flash {

namespace {

// Asks a layered popup to draw its update region: a window drawn with
// UpdateLayeredWindow is not sent WM_PAINT for its invalidations on every system.
constexpr UINT kPaintLayeredMessage = WM_APP + 0x3A1;


std::string toAnsi(const wchar_t* text) {
    if (!text) return {};
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// A parameter of an event as text; empty when missing or not convertible.
std::wstring argumentText(DISPPARAMS* params, UINT index) {
    if (!params || index >= params->cArgs) return {};
    VARIANT copy;
    VariantInit(&copy);
    std::wstring out;
    if (SUCCEEDED(VariantChangeType(&copy, &params->rgvarg[index], 0, VT_BSTR)) && copy.bstrVal)
        out.assign(copy.bstrVal, SysStringLen(copy.bstrVal));
    VariantClear(&copy);
    return out;
}

LONG argumentNumber(DISPPARAMS* params, UINT index) {
    if (!params || index >= params->cArgs) return 0;
    VARIANT copy;
    VariantInit(&copy);
    LONG out = 0;
    if (SUCCEEDED(VariantChangeType(&copy, &params->rgvarg[index], 0, VT_I4))) out = copy.lVal;
    VariantClear(&copy);
    return out;
}

// An IEnumUnknown over the one player object.
class SingleEnum : public IEnumUnknown {
public:
    explicit SingleEnum(IUnknown* object) : object_(object) { if (object_) object_->AddRef(); }
    virtual ~SingleEnum() { if (object_) object_->Release(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumUnknown) { *out = this; AddRef(); return S_OK; }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() noexcept override {
        LONG n = InterlockedDecrement(&refs_);
        if (!n) delete this;
        return n;
    }
    STDMETHODIMP Next(ULONG count, IUnknown** out, ULONG* fetched) noexcept override {
        ULONG n = 0;
        if (count && out && !done_ && object_) { out[0] = object_; object_->AddRef(); done_ = true; n = 1; }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) noexcept override { if (count) done_ = true; return done_ && count > 1 ? S_FALSE : S_OK; }
    STDMETHODIMP Reset() noexcept override { done_ = false; return S_OK; }
    STDMETHODIMP Clone(IEnumUnknown** out) noexcept override {
        if (!out) return E_POINTER;
        auto* copy = new SingleEnum(object_);
        copy->done_ = done_;
        *out = copy;
        return S_OK;
    }
private:
    LONG refs_ = 1;
    IUnknown* object_;
    bool done_ = false;
};

template <typename T>
void releaseInto(T*& p) {
    if (p) {
        T* old = p;
        p = nullptr;
        old->Release();
    }
}

}  // namespace

LRESULT createControlSite(FlashPlayerModule* module, HWND window, const CREATESTRUCTW* create) {
    auto* site = new ControlSite(module, window);
    return site->create(create);
}

bool canUseLayeredDrawing() {
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!screen) return false;
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    DeleteDC(screen);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    return bits > 15 && user32 && GetProcAddress(user32, "UpdateLayeredWindow");
}

HWND getPlayerWindow(HWND controlWindow) {
    QueryInterfaceBlock block{IID_IOleWindow, nullptr, E_FAIL};
    SendMessageW(controlWindow, FHM_QUERY_INTERFACE, 0, reinterpret_cast<LPARAM>(&block));
    if (FAILED(block.hr) || !block.object) return nullptr;
    auto* window = static_cast<IOleWindow*>(block.object);
    HWND out = nullptr;
    if (FAILED(window->GetWindow(&out))) out = nullptr;
    window->Release();
    return out;
}

// ---- Construction ----------------------------------------------------------------------

ControlSite::ControlSite(FlashPlayerModule* module, HWND window) : module_(module), window_(window) {
    user32_ = LoadLibraryA("user32.dll");
    if (user32_) updateLayeredWindow_ = procAddress<UpdateLayered>(user32_, "UpdateLayeredWindow");
    listenerMessage_ = RegisterWindowMessageW(kListenerMessageName);
    objectPointerMessage_ = RegisterWindowMessageW(kObjectPointerMessageName);
    loadResourceMessage_ = RegisterWindowMessageW(kLoadExternalResourceMessageName);
    GetClientRect(window_, &position_);

    hookThunk_ = makeWindowProcThunk(this, reinterpret_cast<void*>(&ControlSite::messageHook));
    if (hookThunk_)
        hook_ = SetWindowsHookExA(WH_GETMESSAGE, reinterpret_cast<HOOKPROC>(hookThunk_), nullptr, GetCurrentThreadId());

    // The control window is a Unicode window (wide class): subclass it as one.
    windowThunk_ = makeWindowProcThunk(this, reinterpret_cast<void*>(&ControlSite::windowProc));
    if (windowThunk_)
        previousProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(windowThunk_)));

    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
        timerPeriod_ = caps.wPeriodMin <= caps.wPeriodMax ? caps.wPeriodMin : caps.wPeriodMax;
        if (timeBeginPeriod(timerPeriod_) != TIMERR_NOERROR) timerPeriod_ = 0;
    }
}

ControlSite::~ControlSite() {
    if (timerPeriod_) timeEndPeriod(timerPeriod_);
    for (HBITMAP& dib : dibs_)
        if (dib) DeleteObject(std::exchange(dib, nullptr));
    if (innerWindow_ && innerPrevious_ && IsWindow(innerWindow_))
        SetWindowLongPtrW(innerWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(innerPrevious_));
    if (hook_) UnhookWindowsHookEx(hook_);
    freeThunk(innerThunk_);
    freeThunk(hookThunk_);
    freeThunk(windowThunk_);
    if (user32_) FreeLibrary(user32_);
}

LRESULT ControlSite::create(const CREATESTRUCTW* create) {
    return createPlayer(create) ? 1 : 0;
}

void ControlSite::toHimetric(const SIZE& pixels, SIZEL& himetric) {
    HDC screen = ::GetDC(nullptr);
    himetric.cx = MulDiv(2540, pixels.cx, GetDeviceCaps(screen, LOGPIXELSX));
    himetric.cy = MulDiv(2540, pixels.cy, GetDeviceCaps(screen, LOGPIXELSY));
    ::ReleaseDC(nullptr, screen);
}

void ControlSite::fromHimetric(const SIZEL& himetric, SIZE& pixels) {
    HDC screen = ::GetDC(nullptr);
    pixels.cx = MulDiv(GetDeviceCaps(screen, LOGPIXELSX), himetric.cx, 2540);
    pixels.cy = MulDiv(GetDeviceCaps(screen, LOGPIXELSY), himetric.cy, 2540);
    ::ReleaseDC(nullptr, screen);
}

bool ControlSite::createPlayer(const CREATESTRUCTW* create) {
    transparent_ = (create && ((create->dwExStyle & WS_EX_LAYERED) || (create->style & kControlStyleTransparent)));
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObject>(findExport(module_, "DllGetClassObject"));
    if (!getClassObject) return false;
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(kPlayerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
        return false;
    HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&playerUnknown_));
    factory->Release();
    if (FAILED(hr) || !playerUnknown_) {
        playerUnknown_ = nullptr;
        return false;
    }
    for (auto& generation : generations)
        playerUnknown_->QueryInterface(kShockwaveFlashIid, reinterpret_cast<void**>(&generation));
    if (generations[0]) {
        BSTR mode = SysAllocString(transparent_ ? L"Transparent" : L"Window");
        generations[0]->put_WMode(mode);
        SysFreeString(mode);
    }

    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(points->FindConnectionPoint(kPlayerEventsIid, &point))) {
            if (SUCCEEDED(point->Advise(static_cast<IOleClientSite*>(this), &adviseCookie_))) advised_ = true;
            point->Release();
        }
        points->Release();
    }

    if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&oleObject_)))) {
        oleObject_->GetMiscStatus(DVASPECT_CONTENT, &miscStatus_);
        oleObject_->SetClientSite(this);
    }

    if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&viewObjectEx_)))) {
        viewLevel_ = 7;
        viewObject_ = viewObjectEx_;
        viewObject_->AddRef();
    } else if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&viewObject_)))) {
        viewLevel_ = 3;
    } else if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&viewObject_)))) {
        viewLevel_ = 1;
    }

    if (oleObject_ && !(miscStatus_ & OLEMISC_INVISIBLEATRUNTIME)) {
        GetClientRect(window_, &position_);
        extentPixels_ = SIZE{position_.right - position_.left, position_.bottom - position_.top};
        toHimetric(extentPixels_, extentHimetric_);
        oleObject_->SetExtent(DVASPECT_CONTENT, &extentHimetric_);
        oleObject_->GetExtent(DVASPECT_CONTENT, &extentHimetric_);
        fromHimetric(extentHimetric_, extentPixels_);
        position_.right = position_.left + extentPixels_.cx;
        position_.bottom = position_.top + extentPixels_.cy;
        oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, window_, &position_);
        RedrawWindow(window_, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_ERASE | RDW_INTERNALPAINT | RDW_INVALIDATE);
    }

    IObjectWithSite* withSite = nullptr;
    if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)))) {
        withSite->SetSite(static_cast<IOleClientSite*>(this));
        withSite->Release();
    }

    if (!transparent_) {
        IOleWindow* playerWindow = nullptr;
        if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&playerWindow)))) {
            HWND inner = nullptr;
            if (SUCCEEDED(playerWindow->GetWindow(&inner)) && inner) {
                innerThunk_ = makeWindowProcThunk(this, reinterpret_cast<void*>(&ControlSite::innerWindowProc));
                if (innerThunk_) {
                    innerWindow_ = inner;
                    innerPrevious_ = reinterpret_cast<WNDPROC>(
                        SetWindowLongPtrW(inner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(innerThunk_)));
                }
            }
            playerWindow->Release();
        }
    }
    return true;
}

// ---- Teardown --------------------------------------------------------------------------

void ControlSite::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    closing_ = true;
    if (viewObject_) viewObject_->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    if (oleObject_) {
        oleObject_->Close(OLECLOSE_NOSAVE);
        oleObject_->SetClientSite(nullptr);
    }
    if (playerUnknown_) {
        IObjectWithSite* withSite = nullptr;
        if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)))) {
            withSite->SetSite(nullptr);
            withSite->Release();
        }
    }
    releaseInto(objectSite_);
    inPlaceActive_ = uiActive_ = hasFocus_ = hasCapture_ = false;
    if (accelerators_) DestroyAcceleratorTable(std::exchange(accelerators_, nullptr));
    if (advised_ && playerUnknown_) {
        IConnectionPointContainer* points = nullptr;
        if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
            IConnectionPoint* point = nullptr;
            if (SUCCEEDED(points->FindConnectionPoint(kPlayerEventsIid, &point))) {
                point->Unadvise(adviseCookie_);
                point->Release();
            }
            points->Release();
        }
        advised_ = false;
    }
    releaseInto(inPlaceObject_);
    releaseInto(viewObjectEx_);
    releaseInto(viewObject_);
    releaseInto(oleObject_);
    for (auto& generation : generations) releaseInto(generation);
    releaseInto(playerUnknown_);
    closing_ = false;
}

// ---- IUnknown --------------------------------------------------------------------------

STDMETHODIMP ControlSite::QueryInterface(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
        *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleInPlaceSiteWindowless || iid == IID_IOleInPlaceSiteEx || iid == IID_IOleInPlaceSite ||
             iid == IID_IOleWindow)
        *out = static_cast<IOleInPlaceSiteWindowless*>(this);
    else if (iid == IID_IOleControlSite)
        *out = static_cast<IOleControlSite*>(this);
    else if (iid == IID_IOleContainer)
        *out = static_cast<IOleContainer*>(this);
    else if (iid == IID_IOleInPlaceFrame)
        *out = static_cast<IOleInPlaceFrame*>(this);
    else if (iid == IID_IObjectWithSite)
        *out = static_cast<IObjectWithSite*>(this);
    else if (iid == IID_IDispatch || iid == kPlayerEventsIid)
        *out = static_cast<IDispatch*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) ControlSite::AddRef() noexcept { return InterlockedIncrement(&refs_); }
STDMETHODIMP_(ULONG) ControlSite::Release() noexcept { return InterlockedDecrement(&refs_); }

// ---- IOleClientSite --------------------------------------------------------------------

STDMETHODIMP ControlSite::SaveObject() noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::GetMoniker(DWORD, DWORD, IMoniker** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP ControlSite::GetContainer(IOleContainer** out) noexcept {
    if (!out) return E_POINTER;
    *out = this;
    AddRef();
    return S_OK;
}
STDMETHODIMP ControlSite::ShowObject() noexcept {
    HDC dc = ::GetDC(window_);
    if (!dc) return E_FAIL;
    if (viewObject_) {
        RECTL bounds{position_.left, position_.top, position_.right, position_.bottom};
        viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, &bounds, nullptr, 0);
    }
    ::ReleaseDC(window_, dc);
    return S_OK;
}
STDMETHODIMP ControlSite::OnShowWindow(BOOL) noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::RequestNewObjectLayout() noexcept { return E_NOTIMPL; }

// ---- In-place site ---------------------------------------------------------------------

STDMETHODIMP ControlSite::GetWindow(HWND* out) noexcept {
    if (!out) return E_POINTER;
    *out = window_;
    return S_OK;
}
STDMETHODIMP ControlSite::ContextSensitiveHelp(BOOL) noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::CanInPlaceActivate() noexcept { return S_OK; }
STDMETHODIMP ControlSite::OnInPlaceActivate() noexcept {
    inPlaceActive_ = true;
    OleLockRunning(playerUnknown_, TRUE, FALSE);
    windowless_ = false;
    releaseInto(inPlaceObject_);
    playerUnknown_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlaceObject_));
    return S_OK;
}
STDMETHODIMP ControlSite::OnUIActivate() noexcept {
    uiActive_ = true;
    return S_OK;
}
STDMETHODIMP ControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO info) noexcept {
    if (!frame || !doc || !pos || !clip) return E_POINTER;
    *frame = this;
    AddRef();
    *doc = nullptr;
    GetClientRect(window_, pos);
    GetClientRect(window_, clip);
    if (!accelerators_) {
        ACCEL empty{};
        accelerators_ = CreateAcceleratorTableW(&empty, 1);
    }
    if (info) {
        info->cb = sizeof(OLEINPLACEFRAMEINFO);
        info->fMDIApp = frameIsMdi_;
        info->hwndFrame = GetParent(window_);
        info->haccel = accelerators_;
        info->cAccelEntries = 1;
    }
    return S_OK;
}
STDMETHODIMP ControlSite::Scroll(SIZE) noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::OnUIDeactivate(BOOL) noexcept {
    uiActive_ = false;
    return S_OK;
}
STDMETHODIMP ControlSite::OnInPlaceDeactivate() noexcept {
    inPlaceActive_ = false;
    releaseInto(inPlaceObject_);
    return S_OK;
}
STDMETHODIMP ControlSite::DiscardUndoState() noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::DeactivateAndUndo() noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::OnPosRectChange(LPCRECT) noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::OnInPlaceActivateEx(BOOL*, DWORD flags) noexcept {
    inPlaceActive_ = true;
    OleLockRunning(playerUnknown_, TRUE, FALSE);
    releaseInto(inPlaceObject_);
    windowless_ = false;
    if (flags & ACTIVATE_WINDOWLESS) {
        if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&inPlaceObject_))))
            windowless_ = true;
    }
    if (!inPlaceObject_)
        playerUnknown_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlaceObject_));
    if (inPlaceObject_) inPlaceObject_->SetObjectRects(&position_, &position_);
    return S_OK;
}
STDMETHODIMP ControlSite::OnInPlaceDeactivateEx(BOOL) noexcept { return OnInPlaceDeactivate(); }
STDMETHODIMP ControlSite::RequestUIActivate() noexcept { return S_OK; }
STDMETHODIMP ControlSite::CanWindowlessActivate() noexcept { return windowlessAllowed_ ? S_OK : S_FALSE; }
STDMETHODIMP ControlSite::GetCapture() noexcept { return hasCapture_ ? S_OK : S_FALSE; }
STDMETHODIMP ControlSite::SetCapture(BOOL capture) noexcept {
    if (capture) {
        ::SetCapture(window_);
        hasCapture_ = true;
    } else if (hasCapture_) {
        ReleaseCapture();
        hasCapture_ = false;
    }
    return S_OK;
}
STDMETHODIMP ControlSite::GetFocus() noexcept { return hasFocus_ ? S_OK : S_FALSE; }
STDMETHODIMP ControlSite::SetFocus(BOOL focus) noexcept {
    hasFocus_ = focus != FALSE;
    return S_OK;
}
STDMETHODIMP ControlSite::GetDC(LPCRECT, DWORD flags, HDC* out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (dcOut_) return E_FAIL;
    HDC dc = ::GetDC(window_);
    if (!dc) return E_FAIL;
    dcOut_ = true;
    if (flags & OLEDC_NODRAW) {
        *out = dc;
        return S_OK;
    }
    HDC handed = dc;
    RECT client;
    GetClientRect(window_, &client);
    if (flags & OLEDC_OFFSCREEN) {
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
        if (memory && bitmap) {
            offscreenDC_ = memory;
            offscreenBitmap_ = bitmap;
            offscreenOld_ = SelectObject(memory, bitmap);
            windowDC_ = dc;
            handed = memory;
        } else if (memory) {
            DeleteDC(memory);
        }
    }
    if (flags & OLEDC_PAINTBKGND) FillRect(handed, &client, GetSysColorBrush(COLOR_WINDOW));
    *out = handed;
    return S_OK;
}
STDMETHODIMP ControlSite::ReleaseDC(HDC dc) noexcept {
    dcOut_ = false;
    if (offscreenDC_) {
        RECT client;
        GetClientRect(window_, &client);
        BitBlt(windowDC_, 0, 0, client.right, client.bottom, offscreenDC_, 0, 0, SRCCOPY);
        SelectObject(offscreenDC_, offscreenOld_);
        DeleteObject(offscreenBitmap_);
        DeleteDC(offscreenDC_);
        ::ReleaseDC(window_, windowDC_);
        offscreenDC_ = nullptr;
        offscreenBitmap_ = nullptr;
        windowDC_ = nullptr;
    } else {
        ::ReleaseDC(window_, dc);
    }
    return S_OK;
}
bool ControlSite::layered() const {
    return windowless_ && updateLayeredWindow_ && !(GetWindowLongW(window_, GWL_STYLE) & WS_CHILD);
}

void ControlSite::requestLayeredPaint() {
    if (!layered() || layeredPaintPending_) return;
    layeredPaintPending_ = true;
    PostMessageW(window_, kPaintLayeredMessage, 0, 0);
}

STDMETHODIMP ControlSite::InvalidateRect(LPCRECT rect, BOOL erase) noexcept {
    ::InvalidateRect(window_, rect, erase);
    requestLayeredPaint();
    RECT r;
    if (rect) r = *rect; else GetClientRect(window_, &r);
    notify(FHN_UPDATE_RECT, static_cast<UINT_PTR>(r.left), static_cast<UINT_PTR>(r.top),
           static_cast<UINT_PTR>(r.right), static_cast<UINT_PTR>(r.bottom));
    return S_OK;
}
STDMETHODIMP ControlSite::InvalidateRgn(HRGN region, BOOL erase) noexcept {
    ::InvalidateRgn(window_, region, erase);
    requestLayeredPaint();
    RECT r{};
    if (region) GetRgnBox(region, &r); else GetClientRect(window_, &r);
    notify(FHN_UPDATE_RECT, static_cast<UINT_PTR>(r.left), static_cast<UINT_PTR>(r.top),
           static_cast<UINT_PTR>(r.right), static_cast<UINT_PTR>(r.bottom));
    return S_OK;
}
STDMETHODIMP ControlSite::ScrollRect(INT, INT, LPCRECT, LPCRECT) noexcept { return S_OK; }
STDMETHODIMP ControlSite::AdjustRect(LPRECT) noexcept { return S_OK; }
STDMETHODIMP ControlSite::OnDefWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) noexcept {
    LRESULT r = defaultProcessing(msg, wp, lp);
    if (result) *result = r;
    return S_OK;
}

// ---- IOleControlSite -------------------------------------------------------------------

STDMETHODIMP ControlSite::OnControlInfoChanged() noexcept { return S_OK; }
STDMETHODIMP ControlSite::LockInPlaceActive(BOOL) noexcept { return S_OK; }
STDMETHODIMP ControlSite::GetExtendedControl(IDispatch** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return playerUnknown_ ? playerUnknown_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out)) : E_NOINTERFACE;
}
STDMETHODIMP ControlSite::TransformCoords(POINTL*, POINTF*, DWORD) noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::TranslateAccelerator(MSG*, DWORD) noexcept { return S_FALSE; }
STDMETHODIMP ControlSite::OnFocus(BOOL focus) noexcept {
    hasFocus_ = focus != FALSE;
    return S_OK;
}
STDMETHODIMP ControlSite::ShowPropertyFrame() noexcept { return E_NOTIMPL; }

// ---- IOleContainer ---------------------------------------------------------------------

STDMETHODIMP ControlSite::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP ControlSite::EnumObjects(DWORD, IEnumUnknown** out) noexcept {
    if (!out) return E_POINTER;
    *out = new SingleEnum(playerUnknown_);
    return S_OK;
}
STDMETHODIMP ControlSite::LockContainer(BOOL lock) noexcept {
    containerLocked_ = lock != FALSE;
    return S_OK;
}

// ---- IOleInPlaceFrame ------------------------------------------------------------------

STDMETHODIMP ControlSite::GetBorder(LPRECT) noexcept { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP ControlSite::RequestBorderSpace(LPCBORDERWIDTHS) noexcept { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP ControlSite::SetBorderSpace(LPCBORDERWIDTHS) noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) noexcept { return S_OK; }
STDMETHODIMP ControlSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) noexcept { return S_OK; }
STDMETHODIMP ControlSite::SetMenu(HMENU, HOLEMENU, HWND) noexcept { return S_OK; }
STDMETHODIMP ControlSite::RemoveMenus(HMENU) noexcept { return S_OK; }
STDMETHODIMP ControlSite::SetStatusText(LPCOLESTR) noexcept { return S_OK; }
STDMETHODIMP ControlSite::EnableModeless(BOOL) noexcept { return S_OK; }
STDMETHODIMP ControlSite::TranslateAccelerator(LPMSG, WORD) noexcept { return S_FALSE; }

// ---- IObjectWithSite -------------------------------------------------------------------

STDMETHODIMP ControlSite::SetSite(IUnknown* site) noexcept {
    if (site) site->AddRef();
    releaseInto(objectSite_);
    objectSite_ = site;
    return S_OK;
}
STDMETHODIMP ControlSite::GetSite(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return objectSite_ ? objectSite_->QueryInterface(iid, out) : E_FAIL;
}

// ---- Event sink ------------------------------------------------------------------------

STDMETHODIMP ControlSite::GetTypeInfoCount(UINT*) noexcept { return E_FAIL; }
STDMETHODIMP ControlSite::GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept { return E_FAIL; }
STDMETHODIMP ControlSite::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept {
    if (!names || !ids || count == 0) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        const wchar_t* name = names[i] ? names[i] : L"";
        if (i == 0 && lstrcmpW(name, L"OnReadyStateChange") == 0) ids[i] = kEventReadyStateChange;
        else if (i == 0 && lstrcmpW(name, L"OnProgress") == 0) ids[i] = kEventProgress;
        else if (i == 0 && lstrcmpW(name, L"FSCommand") == 0) ids[i] = kEventFsCommand;
        else {
            ids[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}
STDMETHODIMP ControlSite::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) noexcept {
    // The player raises its events here: nothing thrown on the way to the form may unwind
    // into it.
    return exceptionBarrier(E_FAIL, [&] { return raiseEvent(id, params); });
}

HRESULT ControlSite::raiseEvent(DISPID id, DISPPARAMS* params) {
    switch (id) {
        case kEventFsCommand: {
            // Invoke's arguments come last-first: the command is the second.
            std::wstring command = argumentText(params, 1), args = argumentText(params, 0);
            notify(FHN_FSCOMMAND_W, reinterpret_cast<UINT_PTR>(command.c_str()), reinterpret_cast<UINT_PTR>(args.c_str()));
            std::string commandA = toAnsi(command.c_str()), argsA = toAnsi(args.c_str());
            notify(FHN_FSCOMMAND_A, reinterpret_cast<UINT_PTR>(commandA.c_str()), reinterpret_cast<UINT_PTR>(argsA.c_str()));
            return S_OK;
        }
        case kEventFlashCall: {
            std::wstring request = argumentText(params, 0);
            notify(FHN_FLASH_CALL_W, reinterpret_cast<UINT_PTR>(request.c_str()));
            std::string requestA = toAnsi(request.c_str());
            notify(FHN_FLASH_CALL_A, reinterpret_cast<UINT_PTR>(requestA.c_str()));
            return S_OK;
        }
        case kEventProgress:
            notify(FHN_PROGRESS, static_cast<UINT_PTR>(argumentNumber(params, 0)));
            return S_OK;
        case kEventReadyStateChange:
            notify(FHN_READY_STATE_CHANGE, static_cast<UINT_PTR>(argumentNumber(params, 0)));
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// ---- Notifications ---------------------------------------------------------------------

void ControlSite::notify(UINT code, UINT_PTR f0, UINT_PTR f1, UINT_PTR f2, UINT_PTR f3) {
    NotifyBlock block{};
    block.header.hwndFrom = window_;
    block.header.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(window_, GWLP_ID));
    block.header.code = code;
    block.fields[0] = f0;
    block.fields[1] = f1;
    block.fields[2] = f2;
    block.fields[3] = f3;
    notifyBlock(block);
}

void ControlSite::notifyBlock(NotifyBlock& block) {
    if (HWND parent = GetParent(window_))
        SendMessageW(parent, WM_NOTIFY, block.header.idFrom, reinterpret_cast<LPARAM>(&block));
    bridge::LockGuard lock(listenerLock_);
    // The listener is the host program's own code: its failure is not the player's.
    if (listener_) {
        exceptionBarrier([&] { reinterpret_cast<NotificationListener>(listener_)(window_, listenerUser_, &block); });
    }
}

void ControlSite::resourceMessage(LoadExternalResourceBlock* block) {
    if (!block) return;
    if (!block->ansiUrl) {
        // The sender owns the ANSI form once made; it is kept in its block.
        std::string ansi = toAnsi(block->url);
        block->ansiUrl = static_cast<char*>(CoTaskMemAlloc(ansi.size() + 1));
        if (block->ansiUrl) lstrcpyA(block->ansiUrl, ansi.c_str());
    }
    auto send = [&](UINT code, UINT_PTR url, bool withFlag) {
        NotifyBlock n{};
        n.header.hwndFrom = window_;
        n.header.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(window_, GWLP_ID));
        n.header.code = code;
        n.fields[0] = url;
        n.fields[1] = reinterpret_cast<UINT_PTR>(block->stream);
        if (withFlag) n.fields[2] = static_cast<UINT_PTR>(block->handled);
        notifyBlock(n);
        if (withFlag) block->handled = static_cast<LONG>(n.fields[2]);
    };
    const auto ansi = reinterpret_cast<UINT_PTR>(block->ansiUrl ? block->ansiUrl : "");
    const auto wide = reinterpret_cast<UINT_PTR>(block->url ? block->url : L"");
    send(FHN_RESOURCE_REQUESTED_A, ansi, false);
    send(FHN_LOAD_RESOURCE_A, ansi, true);
    send(FHN_RESOURCE_REQUESTED_W, wide, false);
    send(FHN_LOAD_RESOURCE_W, wide, true);
}

// ---- Window procedures -----------------------------------------------------------------

LRESULT ControlSite::defaultProcessing(UINT msg, WPARAM wp, LPARAM lp) {
    if (!previousProc_) return -1;
    return CallWindowProcW(previousProc_, window_, msg, wp, lp);
}

LRESULT CALLBACK ControlSite::windowProc(ControlSite* self, HWND, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_NCDESTROY) {
        LRESULT result = self->defaultProcessing(msg, wp, lp);
        self->teardown();
        // Put the class procedure back before the thunk goes with the site.
        SetWindowLongPtrW(self->window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->previousProc_));
        delete self;
        return result;
    }
    return exceptionBarrier(LRESULT{0}, [&] { return self->handle(msg, wp, lp); });
}

void ControlSite::focusSteps() {
    if (closing_) return;
    if (oleObject_ && !uiActive_)
        oleObject_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, this, 0, window_, &position_);
    if (windowless_) {
        if (::GetFocus() != window_) ::SetFocus(window_);
    } else {
        HWND focused = ::GetFocus();
        if (!IsChild(window_, focused))
            if (HWND child = ::GetWindow(window_, GW_CHILD)) ::SetFocus(child);
    }
}

LRESULT ControlSite::handle(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= FHM_FIRST_OPERATION && msg <= FHM_LAST_OPERATION) {
        bool handled = false;
        LRESULT r = operationMessage(*this, msg, lp, handled);
        if (handled) return r;
    }
    if (msg == listenerMessage_ && listenerMessage_) {
        auto* block = reinterpret_cast<ListenerBlock*>(lp);
        bridge::LockGuard lock(listenerLock_);
        listener_ = block ? block->callback : nullptr;
        listenerUser_ = block ? block->user : nullptr;
        return 1;
    }
    if (msg == objectPointerMessage_ && objectPointerMessage_) {
        if (auto* block = reinterpret_cast<ObjectPointerBlock*>(lp)) block->site = this;
        return 1;
    }
    if (msg == loadResourceMessage_ && loadResourceMessage_) {
        resourceMessage(reinterpret_cast<LoadExternalResourceBlock*>(lp));
        return 1;
    }
    switch (msg) {
        case WM_GETDLGCODE:
            if (GetWindowLongW(window_, GWL_STYLE) & kControlStyleWantAllKeys) return DLGC_WANTALLKEYS;
            return defaultProcessing(msg, wp, lp);
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            if (paint()) return 0;
            return defaultProcessing(msg, wp, lp);
        case WM_SIZE: {
            position_.right = position_.left + static_cast<short>(LOWORD(lp));
            position_.bottom = position_.top + static_cast<short>(HIWORD(lp));
            extentPixels_ = SIZE{position_.right - position_.left, position_.bottom - position_.top};
            toHimetric(extentPixels_, extentHimetric_);
            if (oleObject_) oleObject_->SetExtent(DVASPECT_CONTENT, &extentHimetric_);
            if (inPlaceObject_) inPlaceObject_->SetObjectRects(&position_, &position_);
            if (windowless_) InvalidateRect(nullptr, TRUE);
            return defaultProcessing(msg, wp, lp);
        }
        case WM_SETFOCUS:
            hasFocus_ = true;
            focusSteps();
            return defaultProcessing(msg, wp, lp);
        case WM_KILLFOCUS:
            hasFocus_ = false;
            return defaultProcessing(msg, wp, lp);
        case WM_MOUSEACTIVATE:
            if (!(miscStatus_ & OLEMISC_NOUIACTIVATE)) {
                hasFocus_ = true;
                focusSteps();
            } else if (!inPlaceActive_ && oleObject_) {
                oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, window_, &position_);
            }
            return defaultProcessing(msg, wp, lp);
        case WM_RBUTTONUP:
            if (!contextMenuAllowed_) return 0;
            break;
        case FHM_QUERY_INTERFACE: {
            auto* block = reinterpret_cast<QueryInterfaceBlock*>(lp);
            if (!block) return 0;
            block->object = nullptr;
            block->hr = playerUnknown_ ? playerUnknown_->QueryInterface(block->iid, &block->object) : E_POINTER;
            return 0;
        }
        // Movies from memory: nothing is started while the window has no player.
        case FHM_LOAD_MOVIE_FROM_MEMORY: {
            auto* block = reinterpret_cast<MovieFromMemoryBlock*>(lp);
            if (!block || !playerUnknown_) return 0;
            return loadMovieFromMemory(module_, window_, false, 0, block->data, block->size);
        }
        case FHM_LOAD_MOVIE_FROM_MEMORY_INTO_LAYER: {
            auto* block = reinterpret_cast<MovieFromMemoryIntoLayerBlock*>(lp);
            if (!block || !playerUnknown_) return 0;
            return loadMovieFromMemory(module_, window_, true, block->level, block->data, block->size);
        }
        case FHM_OPEN_MOVIE_STREAM: {
            auto* block = reinterpret_cast<MovieStreamBlock*>(lp);
            if (!block || !playerUnknown_) return 0;
            return openMovieStream(module_, window_, false, 0, &block->stream);
        }
        case FHM_OPEN_MOVIE_STREAM_INTO_LAYER: {
            auto* block = reinterpret_cast<MovieStreamIntoLayerBlock*>(lp);
            if (!block || !playerUnknown_) return 0;
            return openMovieStream(module_, window_, true, block->level, &block->stream);
        }
        case FHM_GET_FRAME_BITMAP: {
            auto* block = reinterpret_cast<FrameBitmapBlock*>(lp);
            if (!block) return 0;
            block->bitmap = frameBitmap();
            return block->bitmap ? 1 : 0;
        }
        case FHM_SET_CONTEXT_MENU:
            if (lp) contextMenuAllowed_ = reinterpret_cast<ContextMenuBlock*>(lp)->allowed;
            return 1;
        case FHM_GET_CONTEXT_MENU:
            if (lp) reinterpret_cast<ContextMenuBlock*>(lp)->allowed = contextMenuAllowed_;
            return 1;
        case FHM_SET_ALPHA:
            if (lp) alpha_ = reinterpret_cast<AlphaBlock*>(lp)->alpha;
            RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
            requestLayeredPaint();
            return 1;
        case FHM_GET_LAYERED_SUPPORT:
            if (lp) reinterpret_cast<LayeredSupportBlock*>(lp)->supported = updateLayeredWindow_ ? 1 : 0;
            return 1;
        case FHM_CALL_FUNCTION:
        case FHM_SET_RETURN_VALUE_A:
        case FHM_SET_RETURN_VALUE_W: {
            bool handled = false;
            return operationMessage(*this, msg, lp, handled);
        }
        case WM_DESTROY:
            teardown();
            return defaultProcessing(msg, wp, lp);
        case kPaintLayeredMessage:
            layeredPaintPending_ = false;
            if (layered() && viewObject_) {
                paintLayered();
                ValidateRect(window_, nullptr);
            }
            return 0;
        default:
            break;
    }
    if (windowless_ && (msg == WM_SETCURSOR || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSEWHEEL)))
        return windowlessMouse(msg, wp, lp);
    if (windowless_ && hasFocus_ &&
        (msg == WM_CANCELMODE || msg == WM_HELP || (msg >= WM_KEYDOWN && msg <= WM_SYSKEYUP) || msg == WM_SYSDEADCHAR ||
         msg == 0x209 || (msg >= WM_IME_SETCONTEXT && msg <= WM_IME_KEYUP)))
        return windowlessKeyboard(msg, wp, lp);
    return defaultProcessing(msg, wp, lp);
}

LRESULT ControlSite::windowlessMouse(UINT msg, WPARAM wp, LPARAM lp) {
    if (!viewObjectEx_) return defaultProcessing(msg, wp, lp);
    if (!hasCapture_) {
        POINT pt;
        if (msg == WM_SETCURSOR) {
            GetCursorPos(&pt);
            ScreenToClient(window_, &pt);
        } else {
            pt = POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        }
        DWORD hit = HITRESULT_OUTSIDE;
        if (FAILED(viewObjectEx_->QueryHitPoint(DVASPECT_CONTENT, &position_, pt, 0, &hit)) || hit != HITRESULT_HIT)
            return defaultProcessing(msg, wp, lp);
    }
    if ((msg == WM_CONTEXTMENU || msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) && !contextMenuAllowed_) return 0;
    if (inPlaceActive_ && inPlaceObject_) {
        auto* windowless = static_cast<IOleInPlaceObjectWindowless*>(inPlaceObject_);
        LRESULT result = 0;
        if (msg != WM_SETCURSOR)
            windowless->OnWindowMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(window_), MAKELPARAM(HTCLIENT, msg), &result);
        result = 0;
        if (windowless->OnWindowMessage(msg, wp, lp, &result) == S_OK) return result;
    }
    return defaultProcessing(msg, wp, lp);
}

LRESULT ControlSite::windowlessKeyboard(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN && wp == VK_APPS && !contextMenuAllowed_) return 0;
    if (windowless_ && inPlaceObject_) {
        LRESULT result = 0;
        HRESULT hr = static_cast<IOleInPlaceObjectWindowless*>(inPlaceObject_)->OnWindowMessage(msg, wp, lp, &result);
        if (hr != S_FALSE) return result;
    }
    return defaultProcessing(msg, wp, lp);
}

LRESULT CALLBACK ControlSite::innerWindowProc(ControlSite* self, HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return exceptionBarrier(LRESULT{0}, [&] { return self->handleInner(window, msg, wp, lp); });
}

LRESULT ControlSite::handleInner(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    ControlSite* self = this;
    switch (msg) {
        case WM_CONTEXTMENU:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            if (!self->contextMenuAllowed_) return 0;
            break;
        case WM_KEYDOWN:
            if (wp == VK_APPS && !self->contextMenuAllowed_) return 0;
            break;
        case WM_GETDLGCODE:
            if (GetWindowLongW(self->window_, GWL_STYLE) & kControlStyleWantAllKeys) return DLGC_WANTALLKEYS;
            break;
        case WM_NCDESTROY: {
            // The player's window goes first: give it back its own procedure.
            WNDPROC previous = self->innerPrevious_;
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            self->innerWindow_ = nullptr;
            return CallWindowProcW(previous, window, msg, wp, lp);
        }
    }
    return CallWindowProcW(self->innerPrevious_, window, msg, wp, lp);
}

LRESULT CALLBACK ControlSite::messageHook(ControlSite* self, int code, WPARAM wp, LPARAM lp) noexcept {
    exceptionBarrier([&] { self->translateAccelerator(code, wp, lp); });
    return CallNextHookEx(self->hook_, code, wp, lp);
}

void ControlSite::translateAccelerator(int code, WPARAM wp, LPARAM lp) {
    ControlSite* self = this;
    if (code == HC_ACTION && wp == PM_REMOVE && self->hasFocus_ && self->playerUnknown_) {
        auto* msg = reinterpret_cast<MSG*>(lp);
        if (msg->message >= 0x100 && msg->message <= 0x108) {
            IOleInPlaceActiveObject* active = nullptr;
            if (SUCCEEDED(self->playerUnknown_->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active)))) {
                if (active->TranslateAccelerator(msg) == S_OK) msg->message = WM_NULL;
                active->Release();
            }
        }
    }
}

// ---- Drawing ---------------------------------------------------------------------------

LONG ControlSite::backgroundColour() {
    LONG colour = 0;
    if (FAILED(getBackgroundColor(window_, &colour))) colour = 0xFFFFFF;
    return colour;
}

bool ControlSite::ensureDibs(int width, int height, int count) {
    if (width == dibWidth_ && height == dibHeight_ && dibs_[count - 1]) return true;
    for (int i = 0; i < 3; ++i) {
        if (dibs_[i]) DeleteObject(dibs_[i]);
        dibs_[i] = nullptr;
        bits_[i] = nullptr;
    }
    dibWidth_ = dibHeight_ = 0;
    if (width <= 0 || height <= 0) return false;
    const BITMAPINFO info = win::dib32Info(width, height);
    for (int i = 0; i < count; ++i) {
        void* bits = nullptr;
        dibs_[i] = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!dibs_[i]) return false;
        bits_[i] = static_cast<uint32_t*>(bits);
    }
    dibWidth_ = width;
    dibHeight_ = height;
    return true;
}

void ControlSite::renderOnto(HDC dc, COLORREF fill, const RECT& bounds) {
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &bounds, brush);
    DeleteObject(brush);
    RECTL r{bounds.left, bounds.top, bounds.right, bounds.bottom};
    viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &r, &r, nullptr, 0);
}

namespace {
// Alpha from the on-white and on-black renderings: a pixel the movie covers with opacity a
// shows the same colour on both; a left-out pixel shows white and black. The on-black
// colour is already premultiplied by a.
inline uint32_t recoverAlpha(uint32_t white, uint32_t black) {
    const uint32_t alpha = (static_cast<uint32_t>(black & 0xFF) - static_cast<uint32_t>(white & 0xFF) - 1) & 0xFF;
    return (black & 0x00FFFFFF) | (alpha << 24);
}
COLORREF fromRgb(LONG rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
}  // namespace

bool ControlSite::paint() {
    RECT client;
    GetClientRect(window_, &client);
    if (!viewObject_) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        HBRUSH brush = CreateSolidBrush(noViewFill_);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(window_, &ps);
        return true;
    }
    if (!windowless_) return false;
    const bool child = (GetWindowLongW(window_, GWL_STYLE) & WS_CHILD) != 0;
    if (!child && updateLayeredWindow_) {
        paintLayered();  // reads the update region, so before BeginPaint validates it
        PAINTSTRUCT ps;
        BeginPaint(window_, &ps);
        EndPaint(window_, &ps);
        return true;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    const int width = client.right, height = client.bottom;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP target = nullptr;
    void* pixels = nullptr;
    if (child) {
        if (ensureDibs(width, height, 1)) {
            target = dibs_[0];
            pixels = bits_[0];
        }
    } else {
        target = CreateCompatibleBitmap(dc, width, height);
    }
    if (memory && target) {
        HGDIOBJ old = SelectObject(memory, target);
        HBRUSH brush = CreateSolidBrush(fromRgb(backgroundColour()));
        FillRect(memory, &client, brush);
        DeleteObject(brush);
        notify(FHN_PAINT_STAGE, reinterpret_cast<UINT_PTR>(memory), 0);
        RECTL r{position_.left, position_.top, position_.right, position_.bottom};
        viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory, &r, &r, nullptr, 0);
        if (pixels) {
            GdiFlush();
            notify(FHN_FRAME_BITS, reinterpret_cast<UINT_PTR>(pixels));
        }
        notify(FHN_PAINT_STAGE, reinterpret_cast<UINT_PTR>(memory), 1);
        BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
    }
    if (!child && target) DeleteObject(target);
    if (memory) DeleteDC(memory);
    EndPaint(window_, &ps);
    return true;
}

void ControlSite::paintLayered() {
    RECT client;
    GetClientRect(window_, &client);
    RECT update;
    if (!GetUpdateRect(window_, &update, FALSE) || IsRectEmpty(&update)) update = client;
    IntersectRect(&update, &update, &client);
    const int width = client.right, height = client.bottom;
    if (!ensureDibs(width, height, 3)) return;
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    IntersectClipRect(memory, update.left, update.top, update.right, update.bottom);
    HGDIOBJ old = SelectObject(memory, dibs_[1]);
    renderOnto(memory, RGB(255, 255, 255), client);
    SelectObject(memory, dibs_[2]);
    renderOnto(memory, RGB(0, 0, 0), client);
    GdiFlush();
    for (int y = update.top; y < update.bottom; ++y) {
        const int row = (height - 1 - y) * width;  // bottom-up
        for (int x = update.left; x < update.right; ++x)
            bits_[0][row + x] = recoverAlpha(bits_[1][row + x], bits_[2][row + x]);
    }
    notify(FHN_FRAME_BITS, reinterpret_cast<UINT_PTR>(bits_[0]));
    SelectObject(memory, dibs_[0]);
    SelectClipRgn(memory, nullptr);
    RECT windowRect;
    GetWindowRect(window_, &windowRect);
    POINT topLeft{windowRect.left, windowRect.top}, source{0, 0};
    SIZE size{width, height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha_, AC_SRC_ALPHA};
    updateLayeredWindow_(window_, screen, &topLeft, &size, memory, &source, 0, &blend, ULW_ALPHA);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteDC(screen);
}

HBITMAP ControlSite::frameBitmap() {
    if (!viewObject_) return nullptr;
    RECT client;
    GetClientRect(window_, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP result = nullptr;
    if (transparent_) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *white = nullptr, *black = nullptr, *out = nullptr;
        HBITMAP onWhite = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &white, nullptr, 0);
        HBITMAP onBlack = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &black, nullptr, 0);
        result = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &out, nullptr, 0);
        if (onWhite && onBlack && result) {
            HGDIOBJ old = SelectObject(memory, onWhite);
            renderOnto(memory, RGB(255, 255, 255), client);
            SelectObject(memory, onBlack);
            renderOnto(memory, RGB(0, 0, 0), client);
            SelectObject(memory, old);
            GdiFlush();
            auto* w = static_cast<uint32_t*>(white);
            auto* b = static_cast<uint32_t*>(black);
            auto* r = static_cast<uint32_t*>(out);
            for (int i = 0; i < width * height; ++i) r[i] = recoverAlpha(w[i], b[i]);
        } else if (result) {
            DeleteObject(std::exchange(result, nullptr));
        }
        if (onWhite) DeleteObject(onWhite);
        if (onBlack) DeleteObject(onBlack);
    } else if (HWND child = ::GetWindow(window_, GW_CHILD)) {
        RECT area;
        GetClientRect(child, &area);
        result = CreateCompatibleBitmap(screen, area.right, area.bottom);
        if (result) {
            HGDIOBJ old = SelectObject(memory, result);
            SendMessageW(child, WM_PAINT, reinterpret_cast<WPARAM>(memory), 0);
            SelectObject(memory, old);
        }
    }
    DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return result;
}

}  // namespace kelvorn::flash
