// The container's COM faces: the client, in-place, control and object-with-site site, the
// container and the frame the player is activated in; the player's creation and teardown.
#include "flashhost/control_site.h"

#include "base/proc_address.h"
#include "base/single_item_enum.h"

namespace kelvorn::flash {

// Allocates the site with new and passes it the window's WM_CREATE data; the pointer is not kept
// here, because the constructor makes the site reachable by subclassing the window with it.
LRESULT createControlSite(FlashPlayerModule* module, HWND window, const CREATESTRUCTW* create) {
    auto* site = new ControlSite(module, window);
    return site->create(create);
}

HWND getPlayerWindow(HWND controlWindow) {
    // The block starts as E_FAIL with no object, so if the window leaves FHM_QUERY_INTERFACE
    // unanswered it reads as a failure and null is returned.
    QueryInterfaceBlock block{IID_IOleWindow, nullptr, E_FAIL};
    SendMessageW(controlWindow, FHM_QUERY_INTERFACE, 0, reinterpret_cast<LPARAM>(&block));
    if (FAILED(block.hr) || !block.object) return nullptr;
    // The returned interface is held by the ComPtr for the rest of this call, long enough to read
    // its window.
    const auto window = win::ComPtr<IOleWindow>::adopt(static_cast<IOleWindow*>(block.object));
    HWND out = nullptr;
    // A failed GetWindow can leave anything in out, so it is forced back to null.
    if (FAILED(window->GetWindow(&out))) out = nullptr;
    return out;
}

// ---- Construction ----------------------------------------------------------------------

ControlSite::ControlSite(FlashPlayerModule* module, HWND window) : module_(module), window_(window) {
    // UpdateLayeredWindow is looked up at run time, so updateLayeredWindow_ stays null where
    // user32 lacks the export; user32_ keeps the library loaded while the pointer is held.
    user32_.reset(LoadLibraryA("user32.dll"));
    updateLayeredWindow_ = win::procAddress<UpdateLayered>(user32_.get(), "UpdateLayeredWindow");
    // Each name yields the same message number in every process that registers it, so other
    // windows can send these to the control.
    listenerMessage_ = RegisterWindowMessageW(kListenerMessageName);
    objectPointerMessage_ = RegisterWindowMessageW(kObjectPointerMessageName);
    loadResourceMessage_ = RegisterWindowMessageW(kLoadExternalResourceMessageName);
    // A first position before the player exists; activateInPlace reads the client rect again and
    // trims it to the extent the player accepts.
    GetClientRect(window_, &position_);

    // The thunk lets a plain hook procedure reach the static messageHook with this site as its
    // first argument; with no thunk, no hook is installed and the site runs without one.
    hookThunk_ = makeWindowProcThunk(this, reinterpret_cast<void*>(&ControlSite::messageHook));
    if (hookThunk_)
        hook_.reset(SetWindowsHookExA(WH_GETMESSAGE, reinterpret_cast<HOOKPROC>(hookThunk_.get()), nullptr,
                                      GetCurrentThreadId()));

    // The control window is a Unicode window (wide class): subclass it as one.
    controlWindow_.install(window_, this, reinterpret_cast<void*>(&ControlSite::windowProc));
}

// Members are destroyed in reverse declaration order, so the lent DC, both subclasses and the hook
// are undone before the thunk memory and user32 go.
ControlSite::~ControlSite() = default;

LRESULT ControlSite::create(const CREATESTRUCTW* create) {
    // Turns createPlayer's result into the WM_CREATE answer: 1 with a player, 0 without one, and
    // the window stays either way.
    return createPlayer(create) ? 1 : 0;
}

void ControlSite::toHimetric(const SIZE& pixels, SIZEL& himetric) {
    const win::WindowDC screen(nullptr);
    // HIMETRIC units are hundredths of a millimetre, 2540 to the inch. At 96 dots per inch, 100
    // pixels give MulDiv(2540, 100, 96) = 2646 after rounding.
    himetric.cx = MulDiv(2540, pixels.cx, GetDeviceCaps(screen.get(), LOGPIXELSX));
    himetric.cy = MulDiv(2540, pixels.cy, GetDeviceCaps(screen.get(), LOGPIXELSY));
}

void ControlSite::fromHimetric(const SIZEL& himetric, SIZE& pixels) {
    const win::WindowDC screen(nullptr);
    // The inverse at the screen's DPI: 2646 HIMETRIC at 96 DPI gives MulDiv(96, 2646, 2540) = 100
    // pixels, so a round trip keeps the size.
    pixels.cx = MulDiv(GetDeviceCaps(screen.get(), LOGPIXELSX), himetric.cx, 2540);
    pixels.cy = MulDiv(GetDeviceCaps(screen.get(), LOGPIXELSY), himetric.cy, 2540);
}

bool ControlSite::createPlayer(const CREATESTRUCTW* create) {
    // A null create, or a window with neither WS_EX_LAYERED nor kControlStyleTransparent, leaves
    // transparent_ false and the player windowed.
    transparent_ = (create && ((create->dwExStyle & WS_EX_LAYERED) || (create->style & kControlStyleTransparent)));
    if (!instantiatePlayer()) return false;
    // A failed query leaves that slot empty; put_WMode below and hasPlayer look only at slot 0.
    for (auto& generation : generations) playerUnknown_->QueryInterface(kShockwaveFlashIid, generation.putVoid());
    if (generations[0]) {
        // The mode is set before attachOleObject and activateInPlace run, so the player has it
        // before its first activation.
        const win::UniqueBstr mode(SysAllocString(transparent_ ? L"Transparent" : L"Window"));
        generations[0]->put_WMode(mode.get());
    }
    if (const win::ComPtr<IConnectionPoint> point = eventConnectionPoint())
        advised_ = SUCCEEDED(point->Advise(static_cast<IOleClientSite*>(this), &adviseCookie_));
    // GetMiscStatus in attachOleObject feeds the invisible-at-runtime check in activateInPlace, so
    // attaching must come first.
    attachOleObject();
    queryViewObject();
    activateInPlace();
    if (const auto withSite = playerUnknown_.as<IObjectWithSite>(IID_IObjectWithSite))
        withSite->SetSite(static_cast<IOleClientSite*>(this));
    // Transparent players are never subclassed; a windowed one has its messages routed through
    // innerWindowProc.
    if (!transparent_) subclassPlayerWindow();
    return true;
}

bool ControlSite::instantiatePlayer() {
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // The class object comes straight from the loaded player module's export, not through COM
    // activation.
    auto getClassObject = reinterpret_cast<GetClassObject>(findExport(module_, "DllGetClassObject"));
    if (!getClassObject) return false;
    win::ComPtr<IClassFactory> factory;
    // A success code that still leaves the factory null counts as failure too.
    if (FAILED(getClassObject(kPlayerClsid, IID_IClassFactory, factory.putVoid())) || !factory) return false;
    // No outer object is passed, so the player is not aggregated; on failure the pointer is reset
    // so a partly written out-parameter is not kept.
    if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, playerUnknown_.putVoid()))) playerUnknown_.reset();
    return static_cast<bool>(playerUnknown_);
}

// Looked up fresh on each use, both when advising and when unadvising; null when the player has no
// connection points or none for kPlayerEventsIid.
win::ComPtr<IConnectionPoint> ControlSite::eventConnectionPoint() {
    win::ComPtr<IConnectionPoint> point;
    if (const auto points = playerUnknown_.as<IConnectionPointContainer>(IID_IConnectionPointContainer))
        if (FAILED(points->FindConnectionPoint(kPlayerEventsIid, point.put()))) point.reset();
    return point;
}

void ControlSite::attachOleObject() {
    // Without IOleObject the player gets no client site, and activateInPlace then does nothing
    // because oleObject_ stays null.
    if (FAILED(playerUnknown_->QueryInterface(IID_IOleObject, oleObject_.putVoid()))) return;
    oleObject_->GetMiscStatus(DVASPECT_CONTENT, &miscStatus_);
    oleObject_->SetClientSite(this);
}

// The richest view the player offers: Ex (hit tests for windowless input), 2, or the first.
void ControlSite::queryViewObject() {
    // viewObject_ ends up holding whichever level was found, so drawing code can use it alone;
    // with none found both stay null and viewLevel_ stays 0. The values 7, 3 and 1 each include
    // the bits of the lesser levels.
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
    // An object without IOleObject, or one invisible at runtime, is never activated by this path.
    if (!oleObject_ || (miscStatus_ & OLEMISC_INVISIBLEATRUNTIME)) return;
    GetClientRect(window_, &position_);
    extentPixels_ = SIZE{position_.right - position_.left, position_.bottom - position_.top};
    toHimetric(extentPixels_, extentHimetric_);
    oleObject_->SetExtent(DVASPECT_CONTENT, &extentHimetric_);
    // The player may adjust the requested extent; reading it back makes position_ match what it
    // accepted, keeping the top-left corner.
    oleObject_->GetExtent(DVASPECT_CONTENT, &extentHimetric_);
    fromHimetric(extentHimetric_, extentPixels_);
    position_.right = position_.left + extentPixels_.cx;
    position_.bottom = position_.top + extentPixels_.cy;
    // window_ is passed as the parent and position_ as the rectangle in it; the player's in-place
    // callbacks, such as GetWindowContext and the OnInPlaceActivate variants, arrive during this
    // call.
    oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, window_, &position_);
    // Forces an immediate erased repaint of frame and client, so the first frame does not wait for
    // an ordinary WM_PAINT.
    RedrawWindow(window_, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_ERASE | RDW_INTERNALPAINT | RDW_INVALIDATE);
}

// A windowed player's own window: its context menu and keys pass through the site first.
void ControlSite::subclassPlayerWindow() {
    const auto playerWindow = playerUnknown_.as<IOleWindow>(IID_IOleWindow);
    HWND inner = nullptr;
    // No IOleWindow, a failed GetWindow or a null window leaves the player window unsubclassed.
    if (!playerWindow || FAILED(playerWindow->GetWindow(&inner)) || !inner) return;
    playerWindow_.install(inner, this, reinterpret_cast<void*>(&ControlSite::innerWindowProc));
}

// ---- Teardown --------------------------------------------------------------------------

void ControlSite::teardown() {
    // Runs only once; closing_ is raised for the length of this teardown and lowered again at its
    // end.
    if (tornDown_) return;
    tornDown_ = true;
    closing_ = true;
    // The view's advise sink is removed first, so the view stops calling back while the object is
    // closed.
    if (viewObject_) viewObject_->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    if (oleObject_) {
        // Closed without saving, then given a null client site so the player drops its hold on
        // this site.
        oleObject_->Close(OLECLOSE_NOSAVE);
        oleObject_->SetClientSite(nullptr);
    }
    // The player's own IObjectWithSite site is cleared, then the site the player may have set on
    // this object.
    if (const auto withSite = playerUnknown_.as<IObjectWithSite>(IID_IObjectWithSite)) withSite->SetSite(nullptr);
    objectSite_.reset();
    inPlaceActive_ = uiActive_ = hasFocus_ = hasCapture_ = false;
    accelerators_.reset();
    // Unadvise needs the connection point, found through playerUnknown_, so it comes before the
    // interfaces are released below.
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
    // The identity goes last, so the player stays reachable while its other interfaces are
    // released.
    playerUnknown_.reset();
    closing_ = false;
}

// ---- IUnknown --------------------------------------------------------------------------

STDMETHODIMP ControlSite::QueryInterface(REFIID iid, void** out) noexcept {
    // The out pointer is cleared first, so a refused interface leaves null.
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown maps to the IOleClientSite face on every call, keeping one identity. The four
    // in-place IDs share the windowless face, which derives from each of them, and the event
    // interface shares the IDispatch face.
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
    // Each granted interface adds one to the single count shared by all faces.
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) ControlSite::AddRef() noexcept { return InterlockedIncrement(&refs_); }
// Only the count moves; Release never deletes the site, whose lifetime is the window's.
STDMETHODIMP_(ULONG) ControlSite::Release() noexcept { return InterlockedDecrement(&refs_); }

// ---- IOleClientSite --------------------------------------------------------------------

STDMETHODIMP ControlSite::SaveObject() noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::GetMoniker(DWORD, DWORD, IMoniker** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP ControlSite::GetContainer(IOleContainer** out) noexcept {
    // The site is its own container and hands itself out with a reference.
    if (!out) return E_POINTER;
    *out = this;
    AddRef();
    return S_OK;
}
STDMETHODIMP ControlSite::OnShowWindow(BOOL) noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::RequestNewObjectLayout() noexcept { return E_NOTIMPL; }

// ---- In-place site ---------------------------------------------------------------------

STDMETHODIMP ControlSite::GetWindow(HWND* out) noexcept {
    // Both the in-place site and the frame answer with the control window.
    if (!out) return E_POINTER;
    *out = window_;
    return S_OK;
}
STDMETHODIMP ControlSite::ContextSensitiveHelp(BOOL) noexcept { return E_NOTIMPL; }
// In-place activation is never refused.
STDMETHODIMP ControlSite::CanInPlaceActivate() noexcept { return S_OK; }
STDMETHODIMP ControlSite::OnInPlaceActivate() noexcept {
    // Reached by players using plain in-place activation; windowless_ is cleared because this path
    // is always windowed here.
    inPlaceActive_ = true;
    // fLastUnlockCloses is FALSE, so releasing this lock would not close the player.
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
    // info may be null; the four other out-parameters may not.
    if (!frame || !doc || !pos || !clip) return E_POINTER;
    *frame = this;
    AddRef();
    *doc = nullptr;
    // Position and clip are both the whole client area, not the extent activateInPlace settled on.
    GetClientRect(window_, pos);
    GetClientRect(window_, clip);
    if (!accelerators_) {
        // CreateAcceleratorTableW needs at least one entry, so the table holds one zeroed entry,
        // matched by cAccelEntries below; it is made once and kept until teardown.
        ACCEL empty{};
        accelerators_.reset(CreateAcceleratorTableW(&empty, 1));
    }
    if (info) {
        info->cb = sizeof(OLEINPLACEFRAMEINFO);
        info->fMDIApp = frameIsMdi_;
        // The frame window reported is the control's parent, even though the frame interface is
        // this site.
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
    // Dropped so later code sees no active in-place object.
    inPlaceObject_.reset();
    return S_OK;
}
STDMETHODIMP ControlSite::DiscardUndoState() noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::DeactivateAndUndo() noexcept { return E_NOTIMPL; }
STDMETHODIMP ControlSite::OnPosRectChange(LPCRECT) noexcept { return E_NOTIMPL; }
// A windowless request is honoured only if the player also answers IOleInPlaceObjectWindowless;
// otherwise IOleInPlaceObject is used and windowless_ stays false.
STDMETHODIMP ControlSite::OnInPlaceActivateEx(BOOL*, DWORD flags) noexcept {
    inPlaceActive_ = true;
    OleLockRunning(playerUnknown_.get(), TRUE, FALSE);
    // Cleared first so the fallback test below sees null whenever the windowless query failed.
    inPlaceObject_.reset();
    windowless_ = false;
    if (flags & ACTIVATE_WINDOWLESS) {
        if (SUCCEEDED(playerUnknown_->QueryInterface(IID_IOleInPlaceObjectWindowless, inPlaceObject_.putVoid())))
            windowless_ = true;
    }
    if (!inPlaceObject_) playerUnknown_->QueryInterface(IID_IOleInPlaceObject, inPlaceObject_.putVoid());
    // position_ serves as both the object rectangle and the clip rectangle.
    if (inPlaceObject_) inPlaceObject_->SetObjectRects(&position_, &position_);
    return S_OK;
}
// Shares the plain deactivation; the redraw flag is ignored.
STDMETHODIMP ControlSite::OnInPlaceDeactivateEx(BOOL) noexcept { return OnInPlaceDeactivate(); }
STDMETHODIMP ControlSite::RequestUIActivate() noexcept { return S_OK; }
// windowlessAllowed_ starts true; S_FALSE makes the player activate windowed.
STDMETHODIMP ControlSite::CanWindowlessActivate() noexcept { return windowlessAllowed_ ? S_OK : S_FALSE; }
// ---- IOleControlSite -------------------------------------------------------------------

STDMETHODIMP ControlSite::OnControlInfoChanged() noexcept { return S_OK; }
STDMETHODIMP ControlSite::LockInPlaceActive(BOOL) noexcept { return S_OK; }
STDMETHODIMP ControlSite::GetExtendedControl(IDispatch** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // No extender object is kept: the player's own IDispatch is handed back, or E_NOINTERFACE when
    // there is no player.
    return playerUnknown_ ? playerUnknown_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out)) : E_NOINTERFACE;
}
STDMETHODIMP ControlSite::TransformCoords(POINTL*, POINTF*, DWORD) noexcept { return E_NOTIMPL; }
// S_FALSE tells the control the container did not take the keystroke.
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
    *out = win::SingleItemEnum<IEnumUnknown, IUnknown>::make(IID_IEnumUnknown, playerUnknown_.get());
    return *out ? S_OK : E_OUTOFMEMORY;
}
STDMETHODIMP ControlSite::LockContainer(BOOL lock) noexcept {
    containerLocked_ = lock != FALSE;
    return S_OK;
}

// ---- IOleInPlaceFrame ------------------------------------------------------------------

STDMETHODIMP ControlSite::GetBorder(LPRECT) noexcept { return INPLACE_E_NOTOOLSPACE; }
// No toolbar space is offered; the menu, status and modeless calls below are accepted and ignored.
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
    // A null site clears the held one.
    objectSite_ = win::ComPtr<IUnknown>::share(site);
    return S_OK;
}
STDMETHODIMP ControlSite::GetSite(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // E_FAIL with a null out when no site is held; otherwise the held site answers for the IID.
    return objectSite_ ? objectSite_->QueryInterface(iid, out) : E_FAIL;
}

}  // namespace kelvorn::flash
