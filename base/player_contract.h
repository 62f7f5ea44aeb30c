// The player control's binary surface: its class, its dual interface in type-library
// order and its event interface. Host and stand-in player both compile against this one
// declaration, so a slot moved here moves for both.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace kelvorn::flash {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
inline constexpr CLSID kPlayerClsid = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6C-AE6D-11CF-96B8-444553540000}
inline constexpr IID kShockwaveFlashIid = {0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6D-AE6D-11CF-96B8-444553540000}
inline constexpr IID kPlayerEventsIid = {0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Event dispatch ids of the player's event interface.
enum PlayerEventId : DISPID {
    // The stock ready-state-change dispatch id (DISPID_READYSTATECHANGE); the other three ids
    // below are the control's own. An event sink receives events through IDispatch::Invoke by id
    // alone, so each value must match the control's exactly, or the event is never recognised.
    kEventReadyStateChange = -609,
    kEventProgress = 1958,
    kEventFsCommand = 150,
    kEventFlashCall = 197,
};

// The dual interface. Every slot after IDispatch's seven, in the control's order: read-only
// properties have one getter, properties a getter then a putter.
struct IShockwaveFlash : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ReadyState(long* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TotalFrames(long* frames) = 0;
    // Playing is read-write, so its getter and putter take two adjacent slots with the getter
    // first. ReadyState and TotalFrames above are read-only and take one slot each.
    virtual HRESULT STDMETHODCALLTYPE get_Playing(VARIANT_BOOL* playing) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Playing(VARIANT_BOOL playing) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Quality(int* quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Quality(int quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ScaleMode(int* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ScaleMode(int mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AlignMode(int* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AlignMode(int mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BackgroundColor(long* colour) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BackgroundColor(long colour) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Loop(VARIANT_BOOL* loop) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Loop(VARIANT_BOOL loop) = 0;
    // By COM rules, a BSTR returned through a pointer is allocated by the control and freed by the
    // caller with SysFreeString. A BSTR passed in stays the caller's.
    virtual HRESULT STDMETHODCALLTYPE get_Movie(BSTR* url) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Movie(BSTR url) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FrameNum(long* frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FrameNum(long frame) = 0;
    // From SetZoomRect through FlashVersion come plain methods rather than properties, so each one
    // takes exactly one slot.
    virtual HRESULT STDMETHODCALLTYPE SetZoomRect(long left, long top, long right, long bottom) = 0;
    virtual HRESULT STDMETHODCALLTYPE Zoom(int factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE Pan(long x, long y, int mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE Play() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Back() = 0;
    virtual HRESULT STDMETHODCALLTYPE Forward() = 0;
    virtual HRESULT STDMETHODCALLTYPE Rewind() = 0;
    virtual HRESULT STDMETHODCALLTYPE StopPlay() = 0;
    virtual HRESULT STDMETHODCALLTYPE GotoFrame(long frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE CurrentFrame(long* frame) = 0;
    // IsPlaying and get_Playing hold separate slots and must both stay, even though both report a
    // VARIANT_BOOL. VARIANT_TRUE is -1, not 1.
    virtual HRESULT STDMETHODCALLTYPE IsPlaying(VARIANT_BOOL* playing) = 0;
    virtual HRESULT STDMETHODCALLTYPE PercentLoaded(long* percent) = 0;
    virtual HRESULT STDMETHODCALLTYPE FrameLoaded(long frame, VARIANT_BOOL* loaded) = 0;
    virtual HRESULT STDMETHODCALLTYPE FlashVersion(long* version) = 0;
    // String-valued properties resume here, each still as a getter and putter pair.
    virtual HRESULT STDMETHODCALLTYPE get_WMode(BSTR* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WMode(BSTR mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SAlign(BSTR* align) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SAlign(BSTR align) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Menu(VARIANT_BOOL* menu) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Menu(VARIANT_BOOL menu) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Base(BSTR* base) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Base(BSTR base) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Scale(BSTR* scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Scale(BSTR scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DeviceFont(VARIANT_BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DeviceFont(VARIANT_BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EmbedMovie(VARIANT_BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EmbedMovie(VARIANT_BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BGColor(BSTR* colour) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BGColor(BSTR colour) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Quality2(BSTR* quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Quality2(BSTR quality) = 0;
    // From LoadMovie on, the methods take their BSTR arguments in the order shown. Swapping two
    // arguments of the same type would still compile against both sides but pass each value as the
    // other.
    virtual HRESULT STDMETHODCALLTYPE LoadMovie(int layer, BSTR url) = 0;
    virtual HRESULT STDMETHODCALLTYPE TGotoFrame(BSTR target, long frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE TGotoLabel(BSTR target, BSTR label) = 0;
    virtual HRESULT STDMETHODCALLTYPE TCurrentFrame(BSTR target, long* frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE TCurrentLabel(BSTR target, BSTR* label) = 0;
    virtual HRESULT STDMETHODCALLTYPE TPlay(BSTR target) = 0;
    virtual HRESULT STDMETHODCALLTYPE TStopPlay(BSTR target) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVariable(BSTR name, BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVariable(BSTR name, BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TSetProperty(BSTR target, int property, BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TGetProperty(BSTR target, int property, BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TCallFrame(BSTR target, int frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE TCallLabel(BSTR target, BSTR label) = 0;
    virtual HRESULT STDMETHODCALLTYPE TSetPropertyNum(BSTR target, int property, double value) = 0;
    // TGetPropertyNum and TGetPropertyAsNumber share a signature. Only their slot order tells them
    // apart, so exchanging the two declarations would silently swap their behaviour.
    virtual HRESULT STDMETHODCALLTYPE TGetPropertyNum(BSTR target, int property, double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TGetPropertyAsNumber(BSTR target, int property, double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SWRemote(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SWRemote(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FlashVars(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FlashVars(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowScriptAccess(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowScriptAccess(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MovieData(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MovieData(BSTR value) = 0;
    // InlineData carries an interface. By COM rules, one returned through the pointer comes with a
    // reference the caller must Release, and one passed in is AddRef'd by the control if it keeps
    // it.
    virtual HRESULT STDMETHODCALLTYPE get_InlineData(IUnknown** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_InlineData(IUnknown* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SeamlessTabbing(VARIANT_BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SeamlessTabbing(VARIANT_BOOL value) = 0;
    // EnforceLocalSecurity is a lone method between the SeamlessTabbing and Profile properties.
    // Moving it to the other methods would shift all twelve slots from Profile through
    // AllowFullScreen.
    virtual HRESULT STDMETHODCALLTYPE EnforceLocalSecurity() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Profile(VARIANT_BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Profile(VARIANT_BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProfileAddress(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ProfileAddress(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProfilePort(long* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ProfilePort(long value) = 0;
    // CallFunction sits at zero-based index 93: IDispatch's seven slots plus the 86 declarations
    // before it.
    virtual HRESULT STDMETHODCALLTYPE CallFunction(BSTR request, BSTR* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetReturnValue(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisableLocalSecurity() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowNetworking(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowNetworking(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowFullScreen(BSTR* value) = 0;
    // The last slot, at index 99, so the table has 100 entries, counting IUnknown's and
    // IDispatch's. An entry added after it leaves all earlier slots in place for both sides.
    virtual HRESULT STDMETHODCALLTYPE put_AllowFullScreen(BSTR value) = 0;
};

}  // namespace kelvorn::flash
