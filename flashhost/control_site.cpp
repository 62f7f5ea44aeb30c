#include "flashhost/control_site.h"
#include "flashhost/interception.h"
#include "core/exception_barrier.h"
#include "core/win/dib.h"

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
    win::UniqueVariant copy;
    if (FAILED(VariantChangeType(copy.get(), &params->rgvarg[index], 0, VT_BSTR)) || !copy->bstrVal) return {};
    return std::wstring(copy->bstrVal, SysStringLen(copy->bstrVal));
}

LONG argumentNumber(DISPPARAMS* params, UINT index) {
    if (!params || index >= params->cArgs) return 0;
    win::UniqueVariant copy;
    return SUCCEEDED(VariantChangeType(copy.get(), &params->rgvarg[index], 0, VT_I4)) ? copy->lVal : 0;
}

// An IEnumUnknown over the one player object.
class SingleEnum : public IEnumUnknown {
public:
    explicit SingleEnum(IUnknown* object) : object_(win::ComPtr<IUnknown>::share(object)) {}
    virtual ~SingleEnum() = default;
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
        if (count && out && !done_ && object_) { out[0] = win::ComPtr<IUnknown>(object_).detach(); done_ = true; n = 1; }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) noexcept override { if (count) done_ = true; return done_ && count > 1 ? S_FALSE : S_OK; }
    STDMETHODIMP Reset() noexcept override { done_ = false; return S_OK; }
    STDMETHODIMP Clone(IEnumUnknown** out) noexcept override {
        if (!out) return E_POINTER;
        auto* copy = new SingleEnum(object_.get());
        copy->done_ = done_;
        *out = copy;
        return S_OK;
    }
private:
    LONG refs_ = 1;
    win::ComPtr<IUnknown> object_;
    bool done_ = false;
};

}  // namespace

LRESULT createControlSite(FlashPlayerModule* module, HWND window, const CREATESTRUCTW* create) {
    auto* site = new ControlSite(module, window);
    return site->create(create);
}

bool canUseLayeredDrawing() {
    const win::UniqueDC screen(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    if (!screen) return false;
    const int bits = GetDeviceCaps(screen.get(), BITSPIXEL);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    return bits > 15 && user32 && GetProcAddress(user32, "UpdateLayeredWindow");
}

HWND getPlayerWindow(HWND controlWindow) {
    QueryInterfaceBlock block{IID_IOleWindow, nullptr, E_FAIL};
    SendMessageW(controlWindow, FHM_QUERY_INTERFACE, 0, reinterpret_cast<LPARAM>(&block));
    if (FAILED(block.hr) || !block.object) return nullptr;
    const auto window = win::ComPtr<IOleWindow>::adopt(static_cast<IOleWindow*>(block.object));
    HWND out = nullptr;
    if (FAILED(window->GetWindow(&out))) out = nullptr;
    return out;
}

// ---- Construction ----------------------------------------------------------------------

ControlSite::ControlSite(FlashPlayerModule* module, HWND window) : module_(module), window_(window) {
    user32_.reset(LoadLibraryA("user32.dll"));
    updateLayeredWindow_ = procAddress<UpdateLayered>(user32_.get(), "UpdateLayeredWindow");
    listenerMessage_ = RegisterWindowMessageW(kListenerMessageName);
    objectPointerMessage_ = RegisterWindowMessageW(kObjectPointerMessageName);
    loadResourceMessage_ = RegisterWindowMessageW(kLoadExternalResourceMessageName);
    GetClientRect(window_, &position_);

    hookThunk_ = makeWindowProcThunk(this, reinterpret_cast<void*>(&ControlSite::messageHook));
    if (hookThunk_)
        hook_.reset(SetWindowsHookExA(WH_GETMESSAGE, reinterpret_cast<HOOKPROC>(hookThunk_.get()), nullptr,
                                      GetCurrentThreadId()));

    // The control window is a Unicode window (wide class): subclass it as one.
    windowThunk_ = makeWindowProcThunk(this, reinterpret_cast<void*>(&ControlSite::windowProc));
    if (windowThunk_)
        previousProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(windowThunk_.get())));
}

ControlSite::~ControlSite() {
    // The player's window gets its own procedure back before the thunk goes.
    if (innerWindow_ && innerPrevious_ && IsWindow(innerWindow_))
        SetWindowLongPtrW(innerWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(innerPrevious_));
}

LRESULT ControlSite::create(const CREATESTRUCTW* create) {
    return createPlayer(create) ? 1 : 0;
}

void ControlSite::toHimetric(const SIZE& pixels, SIZEL& himetric) {
    const win::WindowDC screen(nullptr);
    himetric.cx = MulDiv(2540, pixels.cx, GetDeviceCaps(screen.get(), LOGPIXELSX));
    himetric.cy = MulDiv(2540, pixels.cy, GetDeviceCaps(screen.get(), LOGPIXELSY));
}

void ControlSite::fromHimetric(const SIZEL& himetric, SIZE& pixels) {
    const win::WindowDC screen(nullptr);
    pixels.cx = MulDiv(GetDeviceCaps(screen.get(), LOGPIXELSX), himetric.cx, 2540);
    pixels.cy = MulDiv(GetDeviceCaps(screen.get(), LOGPIXELSY), himetric.cy, 2540);
}

bool ControlSite::createPlayer(const CREATESTRUCTW* create) {
    transparent_ = (create && ((create->dwExStyle & WS_EX_LAYERED) || (create->style & kControlStyleTransparent)));
    if (!instantiatePlayer()) return false;
    for (auto& generation : generations) playerUnknown_->QueryInterface(kShockwaveFlashIid, generation.putVoid());
    if (generations[0]) {
        const win::UniqueBstr mode(SysAllocString(transparent_ ? L"Transparent" : L"Window"));
        generations[0]->put_WMode(mode.get());
    }
    if (const win::ComPtr<IConnectionPoint> point = eventConnectionPoint())
        advised_ = SUCCEEDED(point->Advise(static_cast<IOleClientSite*>(this), &adviseCookie_));
    attachOleObject();
    queryViewObject();
    activateInPlace();
    if (const auto withSite = playerUnknown_.as<IObjectWithSite>(IID_IObjectWithSite))
        withSite->SetSite(static_cast<IOleClientSite*>(this));
    if (!transparent_) subclassPlayerWindow();
    return true;
}

bool ControlSite::instantiatePlayer() {
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObject>(findExport(module_, "DllGetClassObject"));
    if (!getClassObject) return false;
    win::ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject(kPlayerClsid, IID_IClassFactory, factory.putVoid())) || !factory) return false;
    if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, playerUnknown_.putVoid()))) playerUnknown_.reset();
    return static_cast<bool>(playerUnknown_);
}

win::ComPtr<IConnectionPoint> ControlSite::eventConnectionPoint() {
    win::ComPtr<IConnectionPoint> point;
    if (const auto points = playerUnknown_.as<IConnectionPointContainer>(IID_IConnectionPointContainer))
        if (FAILED(points->FindConnectionPoint(kPlayerEventsIid, point.put()))) point.reset();
    return point;
}

void ControlSite::attachOleObject() {
    if (FAILED(playerUnknown_->QueryInterface(IID_IOleObject, oleObject_.putVoid()))) return;
    oleObject_->GetMiscStatus(DVASPECT_CONTENT, &miscStatus_);
    oleObject_->SetClientSite(this);
}

// The richest view the player offers: Ex (hit tests for windowless input), 2, or the first.
void ControlSite::queryViewObject() {
    if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IViewObjectEx, viewObjectEx_.putVoid()))) {
        viewLevel_ = 7;
        viewObject_ = win::ComPtr<IViewObject>::share(viewObjectEx_.get());
    } else if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IViewObject2, viewObject_.putVoid()))) {
        viewLevel_ = 3;
    } else if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IViewObject, viewObject_.putVoid()))) {
        viewLevel_ = 1;
    }
}

void ControlSite::activateInPlace() {
    if (!oleObject_ || (miscStatus_ & OLEMISC_INVISIBLEATRUNTIME)) return;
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

// A windowed player's own window: its context menu and keys pass through the site first.
void ControlSite::subclassPlayerWindow() {
    const auto playerWindow = playerUnknown_.as<IOleWindow>(IID_IOleWindow);
    HWND inner = nullptr;
    if (!playerWindow || FAILED(playerWindow->GetWindow(&inner)) || !inner) return;
    innerThunk_ = makeWindowProcThunk(this, reinterpret_cast<void*>(&ControlSite::innerWindowProc));
    if (!innerThunk_) return;
    innerWindow_ = inner;
    innerPrevious_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(inner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(innerThunk_.get())));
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
    if (const auto withSite = playerUnknown_.as<IObjectWithSite>(IID_IObjectWithSite)) withSite->SetSite(nullptr);
    objectSite_.reset();
    inPlaceActive_ = uiActive_ = hasFocus_ = hasCapture_ = false;
    accelerators_.reset();
    if (advised_) {
        if (const win::ComPtr<IConnectionPoint> point = eventConnectionPoint()) point->Unadvise(adviseCookie_);
        advised_ = false;
    }
    // The player's faces go in this order, its identity last.
    inPlaceObject_.reset();
    viewObjectEx_.reset();
    viewObject_.reset();
    oleObject_.reset();
    for (auto& generation : generations) generation.reset();
    playerUnknown_.reset();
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
    const win::WindowDC dc(window_);
    if (!dc) return E_FAIL;
    if (viewObject_) {
        RECTL bounds{position_.left, position_.top, position_.right, position_.bottom};
        viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.get(), &bounds, &bounds, nullptr, 0);
    }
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
    OleLockRunning(playerUnknown_.get(), TRUE, FALSE);
    windowless_ = false;
    playerUnknown_->QueryInterface(IID_IOleInPlaceObject, inPlaceObject_.putVoid());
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
        accelerators_.reset(CreateAcceleratorTableW(&empty, 1));
    }
    if (info) {
        info->cb = sizeof(OLEINPLACEFRAMEINFO);
        info->fMDIApp = frameIsMdi_;
        info->hwndFrame = GetParent(window_);
        info->haccel = accelerators_.get();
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
    inPlaceObject_.reset();
    return S_OK;
}
STDMETHODIMP ControlSite::DiscardUndoState() noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::DeactivateAndUndo() noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::OnPosRectChange(LPCRECT) noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::OnInPlaceActivateEx(BOOL*, DWORD flags) noexcept {
    inPlaceActive_ = true;
    OleLockRunning(playerUnknown_.get(), TRUE, FALSE);
    inPlaceObject_.reset();
    windowless_ = false;
    if (flags & ACTIVATE_WINDOWLESS) {
        if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IOleInPlaceObjectWindowless, inPlaceObject_.putVoid())))
            windowless_ = true;
    }
    if (!inPlaceObject_) playerUnknown_->QueryInterface(IID_IOleInPlaceObject, inPlaceObject_.putVoid());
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
LentDC::LentDC(HWND window, bool offscreen) noexcept : window_(window) {
    if (!offscreen || !window_) return;
    RECT client;
    GetClientRect(window, &client);
    memory_.reset(CreateCompatibleDC(window_.get()));
    if (memory_) bitmap_.reset(CreateCompatibleBitmap(window_.get(), client.right, client.bottom));
    if (bitmap_) selection_.emplace(memory_.get(), bitmap_.get());
}

void LentDC::show(HWND window) const noexcept {
    if (!bitmap_) return;
    RECT client;
    GetClientRect(window, &client);
    BitBlt(window_.get(), 0, 0, client.right, client.bottom, memory_.get(), 0, 0, SRCCOPY);
}

STDMETHODIMP ControlSite::GetDC(LPCRECT, DWORD flags, HDC* out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (lentDC_) return E_FAIL;
    const bool draws = !(flags & OLEDC_NODRAW);
    lentDC_.emplace(window_, draws && (flags & OLEDC_OFFSCREEN));
    HDC handed = lentDC_->handed();
    if (!handed) {
        lentDC_.reset();
        return E_FAIL;
    }
    if (draws && (flags & OLEDC_PAINTBKGND)) {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(handed, &client, GetSysColorBrush(COLOR_WINDOW));
    }
    *out = handed;
    return S_OK;
}
STDMETHODIMP ControlSite::ReleaseDC(HDC) noexcept {
    if (lentDC_) lentDC_->show(window_);
    lentDC_.reset();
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
    *out = new SingleEnum(playerUnknown_.get());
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
    objectSite_ = win::ComPtr<IUnknown>::share(site);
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
        auto* windowless = static_cast<IOleInPlaceObjectWindowless*>(inPlaceObject_.get());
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
        HRESULT hr = static_cast<IOleInPlaceObjectWindowless*>(inPlaceObject_.get())->OnWindowMessage(msg, wp, lp, &result);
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
    return CallNextHookEx(self->hook_.get(), code, wp, lp);
}

void ControlSite::translateAccelerator(int code, WPARAM wp, LPARAM lp) {
    ControlSite* self = this;
    if (code == HC_ACTION && wp == PM_REMOVE && self->hasFocus_ && self->playerUnknown_) {
        auto* msg = reinterpret_cast<MSG*>(lp);
        if (msg->message >= 0x100 && msg->message <= 0x108) {
            const auto active = self->playerUnknown_.as<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
            if (active && active->TranslateAccelerator(msg) == S_OK) msg->message = WM_NULL;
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
        dibs_[i].reset();
        bits_[i] = nullptr;
    }
    dibWidth_ = dibHeight_ = 0;
    if (width <= 0 || height <= 0) return false;
    for (int i = 0; i < count; ++i) {
        dibs_[i] = win::createDib32(nullptr, width, height, &bits_[i]);
        if (!dibs_[i]) return false;
    }
    dibWidth_ = width;
    dibHeight_ = height;
    return true;
}

void ControlSite::renderOnto(HDC dc, HBITMAP target, COLORREF fill, const RECT& bounds) {
    const win::SelectedObject selected(dc, target);
    const win::UniqueBrush brush(CreateSolidBrush(fill));
    FillRect(dc, &bounds, brush.get());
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
        paintWithoutView(client);
        return true;
    }
    if (!windowless_) return false;
    const bool child = (GetWindowLongW(window_, GWL_STYLE) & WS_CHILD) != 0;
    if (!child && updateLayeredWindow_) {
        paintLayered();  // reads the update region, so before BeginPaint validates it
        const win::PaintDC validated(window_);
        return true;
    }
    const win::PaintDC dc(window_);
    paintOffscreen(dc.get(), client, child);
    return true;
}

void ControlSite::paintWithoutView(const RECT& client) {
    const win::PaintDC dc(window_);
    const win::UniqueBrush brush(CreateSolidBrush(noViewFill_));
    FillRect(dc.get(), &client, brush.get());
}

// A windowless player drawn into a memory bitmap and copied to the window in one piece:
// a child draws into the result DIB, whose pixels the parent hears of; a popup into a
// bitmap like the screen's.
void ControlSite::paintOffscreen(HDC target, const RECT& client, bool child) {
    const int width = client.right, height = client.bottom;
    const win::UniqueMemoryDC memory(CreateCompatibleDC(target));
    win::UniqueBitmap ownBitmap;
    HBITMAP bitmap = nullptr;
    void* pixels = nullptr;
    if (!child) {
        ownBitmap.reset(CreateCompatibleBitmap(target, width, height));
        bitmap = ownBitmap.get();
    } else if (ensureDibs(width, height, 1)) {
        bitmap = dibs_[0].get();
        pixels = bits_[0];
    }
    if (!memory || !bitmap) return;
    const win::SelectedObject selected(memory.get(), bitmap);
    const win::UniqueBrush background(CreateSolidBrush(fromRgb(backgroundColour())));
    FillRect(memory.get(), &client, background.get());
    notify(FHN_PAINT_STAGE, reinterpret_cast<UINT_PTR>(memory.get()), 0);
    RECTL r{position_.left, position_.top, position_.right, position_.bottom};
    viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory.get(), &r, &r, nullptr, 0);
    if (pixels) {
        GdiFlush();
        notify(FHN_FRAME_BITS, reinterpret_cast<UINT_PTR>(pixels));
    }
    notify(FHN_PAINT_STAGE, reinterpret_cast<UINT_PTR>(memory.get()), 1);
    BitBlt(target, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}

void ControlSite::paintLayered() {
    RECT client;
    GetClientRect(window_, &client);
    RECT update;
    if (!GetUpdateRect(window_, &update, FALSE) || IsRectEmpty(&update)) update = client;
    IntersectRect(&update, &update, &client);
    const int width = client.right, height = client.bottom;
    if (!ensureDibs(width, height, 3)) return;
    const win::UniqueDC screen(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    const win::UniqueMemoryDC memory(CreateCompatibleDC(screen.get()));
    IntersectClipRect(memory.get(), update.left, update.top, update.right, update.bottom);
    renderOnto(memory.get(), dibs_[1].get(), RGB(255, 255, 255), client);
    renderOnto(memory.get(), dibs_[2].get(), RGB(0, 0, 0), client);
    GdiFlush();
    for (int y = update.top; y < update.bottom; ++y) {
        const int row = (height - 1 - y) * width;  // bottom-up
        for (int x = update.left; x < update.right; ++x)
            bits_[0][row + x] = recoverAlpha(bits_[1][row + x], bits_[2][row + x]);
    }
    notify(FHN_FRAME_BITS, reinterpret_cast<UINT_PTR>(bits_[0]));
    const win::SelectedObject result(memory.get(), dibs_[0].get());
    SelectClipRgn(memory.get(), nullptr);
    RECT windowRect;
    GetWindowRect(window_, &windowRect);
    POINT topLeft{windowRect.left, windowRect.top}, source{0, 0};
    SIZE size{width, height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha_, AC_SRC_ALPHA};
    updateLayeredWindow_(window_, screen.get(), &topLeft, &size, memory.get(), &source, 0, &blend, ULW_ALPHA);
}

// FHM_GET_FRAME_BITMAP: the frame as a new bitmap the caller owns; with per-pixel alpha for
// a transparent player, else what the player's window shows.
HBITMAP ControlSite::frameBitmap() {
    if (!viewObject_) return nullptr;
    RECT client;
    GetClientRect(window_, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return nullptr;
    const win::WindowDC screen(nullptr);
    const win::UniqueMemoryDC memory(CreateCompatibleDC(screen.get()));
    win::UniqueBitmap result;
    if (transparent_) {
        uint32_t *white = nullptr, *black = nullptr, *out = nullptr;
        const win::UniqueBitmap onWhite = win::createDib32(nullptr, width, height, &white);
        const win::UniqueBitmap onBlack = win::createDib32(nullptr, width, height, &black);
        result = win::createDib32(nullptr, width, height, &out);
        if (!onWhite || !onBlack || !result) return nullptr;
        renderOnto(memory.get(), onWhite.get(), RGB(255, 255, 255), client);
        renderOnto(memory.get(), onBlack.get(), RGB(0, 0, 0), client);
        GdiFlush();
        for (int i = 0; i < width * height; ++i) out[i] = recoverAlpha(white[i], black[i]);
    } else if (HWND child = ::GetWindow(window_, GW_CHILD)) {
        RECT area;
        GetClientRect(child, &area);
        result.reset(CreateCompatibleBitmap(screen.get(), area.right, area.bottom));
        if (result) {
            const win::SelectedObject selected(memory.get(), result.get());
            SendMessageW(child, WM_PAINT, reinterpret_cast<WPARAM>(memory.get()), 0);
        }
    }
    return result.release();
}

}  // namespace kelvorn::flash
