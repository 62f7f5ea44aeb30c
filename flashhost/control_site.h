// The container behind a control window: one player instance activated in place, drawn
// windowed, windowless, or windowless into a per-pixel-alpha layered window, with its
// input, accelerators and events, and the control window's private messages.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>

#include <optional>

#include "base/unique_handle.h"
#include "flashhost/messages.h"
#include "flashhost/player_module.h"
#include "flashhost/window_subclass.h"
#include "base/player_contract.h"

namespace kelvorn::flash {

// The class procedure's WM_CREATE: makes the site, subclasses the window and creates the
// player. 1 when the player was made, else 0 (the window stays, without a player).
LRESULT createControlSite(FlashPlayerModule* module, HWND window, const CREATESTRUCTW* create);

// True when the screen is deeper than 15 bits and UpdateLayeredWindow exists.
bool canUseLayeredDrawing();

// The player's own window (windowed players), or null.
HWND getPlayerWindow(HWND controlWindow);

// Player operations by message (control_ops.cpp).
HRESULT callFunctionW(HWND controlWindow, const wchar_t* request, wchar_t* buffer, LONG* length);
HRESULT setReturnValueW(HWND controlWindow, const wchar_t* value);
HRESULT getBackgroundColor(HWND controlWindow, LONG* value);
HRESULT putWModeW(HWND controlWindow, const wchar_t* mode);

// The device context lent to a windowless player from its GetDC to its ReleaseDC: the
// control window's own, or an offscreen copy of it that is shown when it comes back.
class LentDC {
public:
    // offscreen chooses between lending the window's DC and a memory DC with a bitmap; copying is
    // deleted so each owned handle is released once.
    LentDC(HWND window, bool offscreen) noexcept;
    LentDC(const LentDC&) = delete;
    LentDC& operator=(const LentDC&) = delete;
    // Chooses by whether a bitmap is held, not by the offscreen flag, so without a bitmap the
    // window's own DC is lent.
    HDC handed() const noexcept { return bitmap_ ? memory_.get() : window_.get(); }
    // Shows what was drawn offscreen.
    void show(HWND window) const noexcept;

private:
    win::WindowDC window_;
    // Declared before bitmap_ and selection_, so the memory DC outlives both when destroyed.
    win::UniqueMemoryDC memory_;
    win::UniqueBitmap bitmap_;
    std::optional<win::SelectedObject> selection_;  // put back before the bitmap goes
};

// One object serves as client site, in-place site, control site, container, frame, site holder and
// event sink; QueryInterface picks the face and every face shares one count.
class ControlSite : public IOleClientSite,
                    public IOleInPlaceSiteWindowless,
                    public IOleControlSite,
                    public IOleContainer,
                    public IOleInPlaceFrame,
                    public IObjectWithSite,
                    public IDispatch {
public:
    ControlSite(FlashPlayerModule* module, HWND window);
    virtual ~ControlSite();

    // Called once, right after construction, from WM_CREATE handling.
    LRESULT create(const CREATESTRUCTW* create);

    // IUnknown: one count for every face; the window owns the object.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;

    // IOleClientSite
    STDMETHODIMP SaveObject() noexcept override;
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) noexcept override;
    STDMETHODIMP GetContainer(IOleContainer** out) noexcept override;
    STDMETHODIMP ShowObject() noexcept override;
    STDMETHODIMP OnShowWindow(BOOL) noexcept override;
    STDMETHODIMP RequestNewObjectLayout() noexcept override;

    // IOleWindow (in-place site and frame)
    STDMETHODIMP GetWindow(HWND* out) noexcept override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) noexcept override;

    // IOleInPlaceSite, Ex, Windowless
    STDMETHODIMP CanInPlaceActivate() noexcept override;
    STDMETHODIMP OnInPlaceActivate() noexcept override;
    STDMETHODIMP OnUIActivate() noexcept override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) noexcept override;
    STDMETHODIMP Scroll(SIZE) noexcept override;
    STDMETHODIMP OnUIDeactivate(BOOL) noexcept override;
    STDMETHODIMP OnInPlaceDeactivate() noexcept override;
    STDMETHODIMP DiscardUndoState() noexcept override;
    STDMETHODIMP DeactivateAndUndo() noexcept override;
    STDMETHODIMP OnPosRectChange(LPCRECT) noexcept override;
    STDMETHODIMP OnInPlaceActivateEx(BOOL* redraw, DWORD flags) noexcept override;
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL) noexcept override;
    STDMETHODIMP RequestUIActivate() noexcept override;
    STDMETHODIMP CanWindowlessActivate() noexcept override;
    STDMETHODIMP GetCapture() noexcept override;
    STDMETHODIMP SetCapture(BOOL capture) noexcept override;
    STDMETHODIMP GetFocus() noexcept override;
    STDMETHODIMP SetFocus(BOOL focus) noexcept override;
    STDMETHODIMP GetDC(LPCRECT, DWORD flags, HDC* out) noexcept override;
    STDMETHODIMP ReleaseDC(HDC dc) noexcept override;
    STDMETHODIMP InvalidateRect(LPCRECT rect, BOOL erase) noexcept override;
    STDMETHODIMP InvalidateRgn(HRGN region, BOOL erase) noexcept override;
    STDMETHODIMP ScrollRect(INT, INT, LPCRECT, LPCRECT) noexcept override;
    STDMETHODIMP AdjustRect(LPRECT) noexcept override;
    STDMETHODIMP OnDefWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) noexcept override;

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() noexcept override;
    STDMETHODIMP LockInPlaceActive(BOOL) noexcept override;
    STDMETHODIMP GetExtendedControl(IDispatch** out) noexcept override;
    STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) noexcept override;
    STDMETHODIMP TranslateAccelerator(MSG*, DWORD) noexcept override;
    STDMETHODIMP OnFocus(BOOL focus) noexcept override;
    STDMETHODIMP ShowPropertyFrame() noexcept override;

    // IOleContainer
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) noexcept override;
    STDMETHODIMP EnumObjects(DWORD, IEnumUnknown** out) noexcept override;
    STDMETHODIMP LockContainer(BOOL lock) noexcept override;

    // IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) noexcept override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) noexcept override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) noexcept override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) noexcept override;
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) noexcept override;
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) noexcept override;
    STDMETHODIMP RemoveMenus(HMENU) noexcept override;
    STDMETHODIMP SetStatusText(LPCOLESTR) noexcept override;
    STDMETHODIMP EnableModeless(BOOL) noexcept override;
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) noexcept override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) noexcept override;
    STDMETHODIMP GetSite(REFIID iid, void** out) noexcept override;

    // IDispatch: the event sink
    STDMETHODIMP GetTypeInfoCount(UINT*) noexcept override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) noexcept override;

    // Player generations 3, 4, 5, 6, 7 and 8-or-later; all the same interface here.
    win::ComPtr<IShockwaveFlash> generations[6];
    // True once createPlayer has filled the first slot, and false again after teardown empties it.
    bool hasPlayer() const { return static_cast<bool>(generations[0]); }
    HWND window() const { return window_; }

private:
    friend LRESULT operationMessage(ControlSite& site, UINT msg, LPARAM lp, bool& handled);

    // Static procedures taking the site first; self is the site that was passed when the procedure
    // was installed, so no lookup from the window handle is needed.
    static LRESULT CALLBACK windowProc(ControlSite* self, HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    static LRESULT CALLBACK innerWindowProc(ControlSite* self, HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    static LRESULT CALLBACK messageHook(ControlSite* self, int code, WPARAM wp, LPARAM lp) noexcept;
    LRESULT handleInner(HWND window, UINT msg, WPARAM wp, LPARAM lp);
    void translateAccelerator(int code, WPARAM wp, LPARAM lp);
    HRESULT raiseEvent(DISPID id, DISPPARAMS* params);

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    std::optional<LRESULT> onPrivateMessage(UINT msg, LPARAM lp);
    std::optional<LRESULT> onContainerMessage(UINT msg, LPARAM lp);
    LRESULT movieMessage(UINT msg, LPARAM lp);
    std::optional<LRESULT> onWindowMessage(UINT msg, WPARAM wp, LPARAM lp);
    std::optional<LRESULT> windowlessInput(UINT msg, WPARAM wp, LPARAM lp);
    void resized(int width, int height);
    LRESULT defaultProcessing(UINT msg, WPARAM wp, LPARAM lp);
    bool createPlayer(const CREATESTRUCTW* create);
    bool instantiatePlayer();
    void attachOleObject();
    void queryViewObject();
    void activateInPlace();
    void subclassPlayerWindow();
    win::ComPtr<IConnectionPoint> eventConnectionPoint();
    void teardown();
    void notify(UINT code, UINT_PTR f0 = 0, UINT_PTR f1 = 0, UINT_PTR f2 = 0, UINT_PTR f3 = 0);
    void notifyBlock(NotifyBlock& block);
    void focusSteps();
    bool paint();
    void paintLayered();
    bool layered() const;
    void requestLayeredPaint();
    void paintLayeredNow();
    HBITMAP frameBitmap();
    void renderOnto(HDC dc, HBITMAP target, COLORREF fill, const RECT& bounds);
    void paintWithoutView(const RECT& client);
    void paintOffscreen(HDC target, const RECT& client, bool child);
    bool ensureDibs(int width, int height, int count);
    LONG backgroundColour();
    void toHimetric(const SIZE& pixels, SIZEL& himetric);
    void fromHimetric(const SIZEL& himetric, SIZE& pixels);
    LRESULT windowlessMouse(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT windowlessKeyboard(UINT msg, WPARAM wp, LPARAM lp);
    void resourceMessage(LoadExternalResourceBlock* block);

    // Not owned; searched for DllGetClassObject when the player is made.
    FlashPlayerModule* module_;
    HWND window_;
    // Starts at 0 and moves only through AddRef and Release, which never free the site.
    LONG refs_ = 0;
    // The player's rectangle in client coordinates: top-left from the client rect, size from the
    // extent the player accepted.
    RECT position_{};
    bool inPlaceActive_ = false;
    // True only after OnInPlaceActivateEx obtained IOleInPlaceObjectWindowless; plain
    // OnInPlaceActivate clears it.
    bool windowless_ = false;
    bool uiActive_ = false;
    bool frameIsMdi_ = false;
    bool windowlessAllowed_ = true;
    bool hasCapture_ = false;
    bool hasFocus_ = false;
    bool containerLocked_ = false;
    // Meaningful only while advised_ is true; teardown hands it to Unadvise.
    DWORD adviseCookie_ = 0;
    bool advised_ = false;
    // Fixed at creation from the window's styles; picks the mode string and whether the player
    // window is subclassed.
    bool transparent_ = false;
    // OLEMISC bits from GetMiscStatus; stays 0 when the player has no IOleObject.
    DWORD miscStatus_ = 0;
    // 0 with no view object; otherwise 7, 3 or 1 for IViewObjectEx, IViewObject2 or IViewObject.
    int viewLevel_ = 0;
    SIZE extentPixels_{};
    // Both units as last settled in activateInPlace.
    SIZEL extentHimetric_{};
    // Made on the first GetWindowContext and released by teardown.
    win::UniqueAccelerators accelerators_;
    // True only while teardown runs.
    bool closing_ = false;
    // Once set, teardown returns at once.
    bool tornDown_ = false;
    bool layeredPaintPending_ = false;
    void* listener_ = nullptr;
    void* listenerUser_ = nullptr;
    bridge::Lock listenerLock_;
    // Destroyed after every member declared below it, so the library stays loaded while they
    // exist.
    win::UniqueLibrary user32_;
    using UpdateLayered = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
    // Null when user32 lacks the export.
    UpdateLayered updateLayeredWindow_ = nullptr;
    win::UniqueBitmap dibs_[3];  // result, on white, on black
    // Pixel pointers for dibs_, in the same order, 32 bits per pixel.
    uint32_t* bits_[3] = {};
    // The size dibs_ were last made for.
    int dibWidth_ = 0, dibHeight_ = 0;
    COLORREF noViewFill_ = 0x000000FF;
    BYTE alpha_ = 255;
    WORD contextMenuAllowed_ = 0;
    win::ComPtr<IOleObject> oleObject_;
    win::ComPtr<IOleInPlaceObject> inPlaceObject_;  // IOleInPlaceObjectWindowless when windowless
    // The player's identity; every other player interface is obtained from it and released before
    // it.
    win::ComPtr<IUnknown> playerUnknown_;
    win::ComPtr<IViewObject> viewObject_;
    win::ComPtr<IViewObjectEx> viewObjectEx_;
    // The site set on this object through SetSite; cleared by teardown.
    win::ComPtr<IUnknown> objectSite_;
    // Registered by name in the constructor.
    UINT listenerMessage_ = 0, loadResourceMessage_ = 0, objectPointerMessage_ = 0;
    // The memory the hook procedure's thunk runs from.
    win::UniqueVirtualMemory hookThunk_;
    // Declared after hookThunk_, which is how it is destroyed first.
    win::UniqueHook hook_;  // unhooked before its thunk goes
    WindowSubclass controlWindow_;  // the site's own window, its class procedure behind it
    // Declared after controlWindow_, so its subclass is removed first on destruction.
    WindowSubclass playerWindow_;   // a windowed player's own window
    win::FinestTimerResolution timerResolution_;
    // Engaged from a windowless player's GetDC to its ReleaseDC; declared last, so it is the first
    // member destroyed.
    std::optional<LentDC> lentDC_;  // windowless players' GetDC
};

}  // namespace kelvorn::flash
