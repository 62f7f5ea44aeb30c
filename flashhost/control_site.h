// The container behind a control window: one player instance activated in place, drawn
// windowed, windowless, or windowless into a per-pixel-alpha layered window, with its
// input, accelerators and events, and the control window's private messages.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>

#include "flashhost/messages.h"
#include "flashhost/player_module.h"
#include "flashhost/shockwave_flash.h"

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

    LRESULT create(const CREATESTRUCTW* create);

    // IUnknown: one count for every face; the window owns the object.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override;
    STDMETHODIMP GetContainer(IOleContainer** out) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // IOleWindow (in-place site and frame)
    STDMETHODIMP GetWindow(HWND* out) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override;

    // IOleInPlaceSite, Ex, Windowless
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE) override;
    STDMETHODIMP OnUIDeactivate(BOOL) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT) override;
    STDMETHODIMP OnInPlaceActivateEx(BOOL* redraw, DWORD flags) override;
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL) override;
    STDMETHODIMP RequestUIActivate() override;
    STDMETHODIMP CanWindowlessActivate() override;
    STDMETHODIMP GetCapture() override;
    STDMETHODIMP SetCapture(BOOL capture) override;
    STDMETHODIMP GetFocus() override;
    STDMETHODIMP SetFocus(BOOL focus) override;
    STDMETHODIMP GetDC(LPCRECT, DWORD flags, HDC* out) override;
    STDMETHODIMP ReleaseDC(HDC dc) override;
    STDMETHODIMP InvalidateRect(LPCRECT rect, BOOL erase) override;
    STDMETHODIMP InvalidateRgn(HRGN region, BOOL erase) override;
    STDMETHODIMP ScrollRect(INT, INT, LPCRECT, LPCRECT) override;
    STDMETHODIMP AdjustRect(LPRECT) override;
    STDMETHODIMP OnDefWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override;
    STDMETHODIMP LockInPlaceActive(BOOL) override;
    STDMETHODIMP GetExtendedControl(IDispatch** out) override;
    STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) override;
    STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override;
    STDMETHODIMP OnFocus(BOOL focus) override;
    STDMETHODIMP ShowPropertyFrame() override;

    // IOleContainer
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override;
    STDMETHODIMP EnumObjects(DWORD, IEnumUnknown** out) override;
    STDMETHODIMP LockContainer(BOOL lock) override;

    // IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override;
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override;
    STDMETHODIMP RemoveMenus(HMENU) override;
    STDMETHODIMP SetStatusText(LPCOLESTR) override;
    STDMETHODIMP EnableModeless(BOOL) override;
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) override;
    STDMETHODIMP GetSite(REFIID iid, void** out) override;

    // IDispatch: the event sink
    STDMETHODIMP GetTypeInfoCount(UINT*) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

    // Player generations 3, 4, 5, 6, 7 and 8-or-later; all the same interface here.
    IShockwaveFlash* generations[6] = {};
    bool hasPlayer() const { return generations[0] != nullptr; }
    HWND window() const { return window_; }

private:
    friend LRESULT operationMessage(ControlSite& site, UINT msg, LPARAM lp, bool& handled);

    static LRESULT CALLBACK windowProc(ControlSite* self, HWND window, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK innerWindowProc(ControlSite* self, HWND window, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK messageHook(ControlSite* self, int code, WPARAM wp, LPARAM lp);

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT defaultProcessing(UINT msg, WPARAM wp, LPARAM lp);
    bool createPlayer(const CREATESTRUCTW* create);
    void teardown();
    void notify(UINT code, UINT_PTR f0 = 0, UINT_PTR f1 = 0, UINT_PTR f2 = 0, UINT_PTR f3 = 0);
    void notifyBlock(NotifyBlock& block);
    void focusSteps();
    bool paint();
    void paintLayered();
    bool layered() const;
    void requestLayeredPaint();
    HBITMAP frameBitmap();
    void renderOnto(HDC dc, COLORREF fill, const RECT& bounds);
    bool ensureDibs(int width, int height, int count);
    LONG backgroundColour();
    void toHimetric(const SIZE& pixels, SIZEL& himetric);
    void fromHimetric(const SIZEL& himetric, SIZE& pixels);
    LRESULT windowlessMouse(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT windowlessKeyboard(UINT msg, WPARAM wp, LPARAM lp);
    void resourceMessage(LoadExternalResourceBlock* block);

    FlashPlayerModule* module_;
    HWND window_;
    LONG refs_ = 0;
    RECT position_{};
    bool inPlaceActive_ = false;
    bool windowless_ = false;
    bool uiActive_ = false;
    bool frameIsMdi_ = false;
    bool windowlessAllowed_ = true;
    bool hasCapture_ = false;
    bool hasFocus_ = false;
    bool containerLocked_ = false;
    DWORD adviseCookie_ = 0;
    bool advised_ = false;
    bool transparent_ = false;
    DWORD miscStatus_ = 0;
    int viewLevel_ = 0;
    SIZE extentPixels_{};
    SIZEL extentHimetric_{};
    HACCEL accelerators_ = nullptr;
    bool closing_ = false;
    bool tornDown_ = false;
    bool layeredPaintPending_ = false;
    void* listener_ = nullptr;
    void* listenerUser_ = nullptr;
    bridge::Lock listenerLock_;
    HMODULE user32_ = nullptr;
    using UpdateLayered = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
    UpdateLayered updateLayeredWindow_ = nullptr;
    HBITMAP dibs_[3] = {};  // result, on white, on black
    uint32_t* bits_[3] = {};
    int dibWidth_ = 0, dibHeight_ = 0;
    COLORREF noViewFill_ = 0x000000FF;
    BYTE alpha_ = 255;
    WORD contextMenuAllowed_ = 0;
    IOleObject* oleObject_ = nullptr;
    IOleInPlaceObject* inPlaceObject_ = nullptr;  // IOleInPlaceObjectWindowless when windowless
    IUnknown* playerUnknown_ = nullptr;
    IViewObject* viewObject_ = nullptr;
    IViewObjectEx* viewObjectEx_ = nullptr;
    IUnknown* objectSite_ = nullptr;
    UINT listenerMessage_ = 0, loadResourceMessage_ = 0, objectPointerMessage_ = 0;
    HHOOK hook_ = nullptr;
    void* hookThunk_ = nullptr;
    WNDPROC previousProc_ = nullptr;
    void* windowThunk_ = nullptr;
    HWND innerWindow_ = nullptr;
    WNDPROC innerPrevious_ = nullptr;
    void* innerThunk_ = nullptr;
    UINT timerPeriod_ = 0;
    // Windowless GetDC state.
    bool dcOut_ = false;
    HDC windowDC_ = nullptr;
    HDC offscreenDC_ = nullptr;
    HBITMAP offscreenBitmap_ = nullptr;
    HGDIOBJ offscreenOld_ = nullptr;
};

}  // namespace kelvorn::flash
