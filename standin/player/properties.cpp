// The dual interface's properties and methods, each remembered as written and logged.
#include "standin/player/player.h"

#include "base/com_barrier.h"
#include "standin/player/bstr_text.h"
#include "standin/player/transcript.h"

namespace kelvorn::standin {

// ---- Properties -----------------------------------------------------------------------

void Player::transcriptProperty(const char* name, const std::string& value) {
    // Each put logs one "property" record holding the member's name and its value as text; the
    // name is the string literal each caller passes.
    writeTranscript(instance_, {"property", name, value});
}
// The puts below remember the value as written, then log it: copying the text or making the
// log's line may fail to allocate, which the caller hears as E_OUTOFMEMORY.
HRESULT Player::putString(const char* name, std::wstring& field, BSTR value) noexcept {
    // The field is assigned before logging, so if only the log line fails, the field already holds
    // the new text while the call reports the failure. If fromBstr itself throws, the assignment
    // never happens and the old text stays.
    return comBarrier([&] {
        field = fromBstr(value);
        // The logged text is converted from the stored wide string with an explicit length, so it
        // is exactly what a later get hands back.
        transcriptProperty(name, toUtf8(field.c_str(), static_cast<int>(field.size())));
    });
}
// The flag is stored outside the barrier, so it keeps the new value even when logging fails and
// the call returns an error.
HRESULT Player::putFlag(const char* name, VARIANT_BOOL& field, VARIANT_BOOL value) noexcept {
    field = value;
    return comBarrier([&] { transcriptProperty(name, boolText(value)); });
}
// Shared by the int and long properties; like putFlag, it stores the value first and only the
// logging can fail.
template <typename Number>
HRESULT Player::putNumber(const char* name, Number& field, Number value) noexcept {
    field = value;
    return comBarrier([&] { transcriptProperty(name, numberText(value)); });
}
// Serves every string get: the caller receives a fresh copy with the field's exact length and must
// free it with SysFreeString. An empty field gives a zero-length string rather than null.
HRESULT Player::getString(const std::wstring& field, BSTR* out) noexcept {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {
// Picked by method() through overload resolution. An int or long argument, such as a frame number
// or layer, cannot become a BSTR, so it goes to the double overload.
std::string argumentText(BSTR text) { return utf8(text); }
std::string argumentText(double number) { return numberText(number); }
}  // namespace

// Logs a method's call, its arguments separated by spaces.
template <typename... Arguments>
HRESULT Player::method(const char* name, const Arguments&... arguments) noexcept {
    // If logging fails, the call returns the barrier's error. The methods that change state before
    // calling this keep that change anyway.
    return comBarrier([&] {
        std::string text;
        // With no arguments the fold below is empty, so separator is never read and text stays "",
        // which is why it is marked maybe_unused.
        [[maybe_unused]] const char* separator = "";
        ((text += separator, text += argumentText(arguments), separator = " "), ...);
        writeTranscript(instance_, {"method", name, text});
    });
}

// The macro ends in a bare return and is meant to be the whole body of a get. A null out-pointer
// gives E_POINTER; otherwise the field is copied and the get returns S_OK.
#define KELVORN_GET(field) \
    if (!v) return E_POINTER; \
    *v = field; \
    return S_OK

STDMETHODIMP Player::get_ReadyState(long* v) noexcept { KELVORN_GET(readyState_); }
STDMETHODIMP Player::get_TotalFrames(long* v) noexcept { KELVORN_GET(totalFrames_); }
STDMETHODIMP Player::get_Playing(VARIANT_BOOL* v) noexcept { KELVORN_GET(playing_); }
// Only records the flag and logs it. Unlike Play and Stop, it does not start or stop the stage.
STDMETHODIMP Player::put_Playing(VARIANT_BOOL v) noexcept { return putFlag("Playing", playing_, v); }
STDMETHODIMP Player::get_Quality(int* v) noexcept { KELVORN_GET(quality_); }
STDMETHODIMP Player::put_Quality(int v) noexcept { return putNumber("Quality", quality_, v); }
STDMETHODIMP Player::get_ScaleMode(int* v) noexcept { KELVORN_GET(scaleMode_); }
STDMETHODIMP Player::put_ScaleMode(int v) noexcept { return putNumber("ScaleMode", scaleMode_, v); }
STDMETHODIMP Player::get_AlignMode(int* v) noexcept { KELVORN_GET(alignMode_); }
STDMETHODIMP Player::put_AlignMode(int v) noexcept { return putNumber("AlignMode", alignMode_, v); }
STDMETHODIMP Player::get_BackgroundColor(long* v) noexcept { KELVORN_GET(backgroundColor_); }
// Logging comes first, but the colour counts as put and the window is redrawn even if logging
// failed. The logging result is what the caller sees.
STDMETHODIMP Player::put_BackgroundColor(long v) noexcept {
    const HRESULT logged = putNumber("BackgroundColor", backgroundColor_, v);
    backgroundColorPut_ = true;
    invalidate();
    return logged;
}
STDMETHODIMP Player::get_Loop(VARIANT_BOOL* v) noexcept { KELVORN_GET(loop_); }
STDMETHODIMP Player::put_Loop(VARIANT_BOOL v) noexcept {
    // Any nonzero VARIANT_BOOL counts as looping. The stage is told before the flag is stored and
    // logged, so a failed log still leaves the stage changed.
    if (stage_) stage_->setLoop(v != VARIANT_FALSE);
    return putFlag("Loop", loop_, v);
}
STDMETHODIMP Player::get_Movie(BSTR* v) noexcept { return getString(movie_, v); }
STDMETHODIMP Player::put_Movie(BSTR v) noexcept {
    // A Movie that could not be stored or logged starts no load. Otherwise the stored text, not
    // the raw BSTR, is loaded into layer 0.
    const HRESULT put = putString("Movie", movie_, v);
    if (FAILED(put)) return put;
    return comBarrier([&] { startLoad(movie_, 0); });
}
STDMETHODIMP Player::get_FrameNum(long* v) noexcept { KELVORN_GET(frameNum_); }
STDMETHODIMP Player::put_FrameNum(long v) noexcept { return putNumber("FrameNum", frameNum_, v); }
STDMETHODIMP Player::get_WMode(BSTR* v) noexcept { return getString(wmode_, v); }
STDMETHODIMP Player::put_WMode(BSTR v) noexcept { return putString("WMode", wmode_, v); }
STDMETHODIMP Player::get_SAlign(BSTR* v) noexcept { return getString(salign_, v); }
STDMETHODIMP Player::put_SAlign(BSTR v) noexcept { return putString("SAlign", salign_, v); }
STDMETHODIMP Player::get_Menu(VARIANT_BOOL* v) noexcept { KELVORN_GET(menu_); }
STDMETHODIMP Player::put_Menu(VARIANT_BOOL v) noexcept { return putFlag("Menu", menu_, v); }
STDMETHODIMP Player::get_Base(BSTR* v) noexcept { return getString(base_, v); }
STDMETHODIMP Player::put_Base(BSTR v) noexcept { return putString("Base", base_, v); }
STDMETHODIMP Player::get_Scale(BSTR* v) noexcept { return getString(scale_, v); }
STDMETHODIMP Player::put_Scale(BSTR v) noexcept { return putString("Scale", scale_, v); }
STDMETHODIMP Player::get_DeviceFont(VARIANT_BOOL* v) noexcept { KELVORN_GET(deviceFont_); }
STDMETHODIMP Player::put_DeviceFont(VARIANT_BOOL v) noexcept { return putFlag("DeviceFont", deviceFont_, v); }
STDMETHODIMP Player::get_EmbedMovie(VARIANT_BOOL* v) noexcept { KELVORN_GET(embedMovie_); }
STDMETHODIMP Player::put_EmbedMovie(VARIANT_BOOL v) noexcept { return putFlag("EmbedMovie", embedMovie_, v); }
STDMETHODIMP Player::get_BGColor(BSTR* v) noexcept { return getString(bgcolor_, v); }
STDMETHODIMP Player::put_BGColor(BSTR v) noexcept {
    const HRESULT put = putString("BGColor", bgcolor_, v);
    if (FAILED(put)) return put;
    // "#RRGGBB" also sets the numeric background colour, as on the real control.
    if (bgcolor_.size() == 7 && bgcolor_[0] == L'#') {
        // Parses the six hex digits after the '#'. For example, "#FF8000" gives 0xFF8000, which is
        // 16744448. Text of any other length, or without a leading '#', leaves the numeric colour
        // as it was.
        backgroundColor_ = static_cast<long>(wcstoul(bgcolor_.c_str() + 1, nullptr, 16));
        backgroundColorPut_ = true;
        invalidate();
    }
    // Reaching this line means the string was already stored and logged, so success is certain
    // here.
    return S_OK;
}
STDMETHODIMP Player::get_Quality2(BSTR* v) noexcept { return getString(quality2_, v); }
STDMETHODIMP Player::put_Quality2(BSTR v) noexcept { return putString("Quality2", quality2_, v); }
STDMETHODIMP Player::get_SWRemote(BSTR* v) noexcept { return getString(swremote_, v); }
STDMETHODIMP Player::put_SWRemote(BSTR v) noexcept { return putString("SWRemote", swremote_, v); }
STDMETHODIMP Player::get_FlashVars(BSTR* v) noexcept { return getString(flashVars_, v); }
STDMETHODIMP Player::put_FlashVars(BSTR v) noexcept { return putString("FlashVars", flashVars_, v); }
STDMETHODIMP Player::get_AllowScriptAccess(BSTR* v) noexcept { return getString(allowScriptAccess_, v); }
STDMETHODIMP Player::put_AllowScriptAccess(BSTR v) noexcept { return putString("AllowScriptAccess", allowScriptAccess_, v); }
STDMETHODIMP Player::get_MovieData(BSTR* v) noexcept { return getString(movieData_, v); }
STDMETHODIMP Player::put_MovieData(BSTR v) noexcept { return putString("MovieData", movieData_, v); }
STDMETHODIMP Player::get_InlineData(IUnknown** v) noexcept {
    if (!v) return E_POINTER;
    *v = win::ComPtr<IUnknown>(inlineData_).detach();
    return S_OK;
}
STDMETHODIMP Player::put_InlineData(IUnknown* v) noexcept {
    // Unlike the other puts, InlineData is not logged and always returns S_OK.
    inlineData_ = win::ComPtr<IUnknown>::share(v);
    return S_OK;
}
STDMETHODIMP Player::get_SeamlessTabbing(VARIANT_BOOL* v) noexcept { KELVORN_GET(seamlessTabbing_); }
STDMETHODIMP Player::put_SeamlessTabbing(VARIANT_BOOL v) noexcept { return putFlag("SeamlessTabbing", seamlessTabbing_, v); }
STDMETHODIMP Player::get_Profile(VARIANT_BOOL* v) noexcept { KELVORN_GET(profile_); }
STDMETHODIMP Player::put_Profile(VARIANT_BOOL v) noexcept { return putFlag("Profile", profile_, v); }
STDMETHODIMP Player::get_ProfileAddress(BSTR* v) noexcept { return getString(profileAddress_, v); }
STDMETHODIMP Player::put_ProfileAddress(BSTR v) noexcept { return putString("ProfileAddress", profileAddress_, v); }
STDMETHODIMP Player::get_ProfilePort(long* v) noexcept { KELVORN_GET(profilePort_); }
STDMETHODIMP Player::put_ProfilePort(long v) noexcept { return putNumber("ProfilePort", profilePort_, v); }
STDMETHODIMP Player::get_AllowNetworking(BSTR* v) noexcept { return getString(allowNetworking_, v); }
STDMETHODIMP Player::put_AllowNetworking(BSTR v) noexcept { return putString("AllowNetworking", allowNetworking_, v); }
STDMETHODIMP Player::get_AllowFullScreen(BSTR* v) noexcept { return getString(allowFullScreen_, v); }
STDMETHODIMP Player::put_AllowFullScreen(BSTR v) noexcept { return putString("AllowFullScreen", allowFullScreen_, v); }

// ---- Methods ---------------------------------------------------------------------------

STDMETHODIMP Player::SetZoomRect(long l, long t, long r, long b) noexcept { return method("SetZoomRect", l, t, r, b); }
STDMETHODIMP Player::Zoom(int factor) noexcept { return method("Zoom", factor); }
STDMETHODIMP Player::Pan(long x, long y, int mode) noexcept { return method("Pan", x, y, mode); }
STDMETHODIMP Player::Play() noexcept {
    // The flag and the stage change before logging, so a failed log still leaves the movie
    // playing.
    playing_ = VARIANT_TRUE;
    if (stage_) stage_->play();
    return method("Play");
}
STDMETHODIMP Player::Stop() noexcept {
    playing_ = VARIANT_FALSE;
    if (stage_) stage_->stop();
    return method("Stop");
}
STDMETHODIMP Player::Back() noexcept {
    // Clamped at zero: Back on frame 0 leaves it at 0. Forward below has no matching upper bound
    // against totalFrames_.
    if (frameNum_ > 0) --frameNum_;
    return method("Back");
}
STDMETHODIMP Player::Forward() noexcept { ++frameNum_; return method("Forward"); }
// Only the remembered number is reset; the stage is not moved, unlike GotoFrame.
STDMETHODIMP Player::Rewind() noexcept { frameNum_ = 0; return method("Rewind"); }
STDMETHODIMP Player::StopPlay() noexcept {
    playing_ = VARIANT_FALSE;
    if (stage_) stage_->stop();
    return method("StopPlay");
}
STDMETHODIMP Player::GotoFrame(long frame) noexcept {
    // The number is stored even with no stage, so CurrentFrame can report it back for a movie
    // without a timeline.
    frameNum_ = frame;
    const HRESULT moved = comBarrier([&] {
        if (!stage_) return;
        stage_->gotoFrame(static_cast<int>(frame));
        // The stage hands over the area that the jump made dirty, and only that area is
        // invalidated.
        invalidateStage(stage_->takeDirty());
    });
    // Logging happens whether or not the move failed. A failed move wins over the logging result.
    const HRESULT logged = method("GotoFrame", frame);
    return FAILED(moved) ? moved : logged;
}
// A movie with a timeline answers from it; otherwise the values are remembered as set.
STDMETHODIMP Player::CurrentFrame(long* frame) noexcept {
    if (!frame) return E_POINTER;
    // A timeline means more than one frame. With a single-frame movie, for example after
    // GotoFrame(5), the stored 5 is returned instead.
    const bool timeline = stage_ && stage_->root().frameCount() > 1;
    *frame = timeline ? stage_->root().currentFrame() : frameNum_;
    return S_OK;
}
STDMETHODIMP Player::IsPlaying(VARIANT_BOOL* playing) noexcept {
    if (!playing) return E_POINTER;
    // The same timeline test as CurrentFrame. Without a timeline, the flag set by Play, Stop,
    // StopPlay or put_Playing is returned.
    const bool timeline = stage_ && stage_->root().frameCount() > 1;
    *playing = timeline ? (stage_->root().playing() ? VARIANT_TRUE : VARIANT_FALSE) : playing_;
    return S_OK;
}
STDMETHODIMP Player::PercentLoaded(long* percent) noexcept {
    if (!percent) return E_POINTER;
    *percent = hasMovie_ ? 100 : 0;
    return S_OK;
}
STDMETHODIMP Player::FrameLoaded(long frame, VARIANT_BOOL* loaded) noexcept {
    if (!loaded) return E_POINTER;
    *loaded = hasMovie_ && frame >= 0 && frame < totalFrames_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
STDMETHODIMP Player::FlashVersion(long* version) noexcept {
    if (!version) return E_POINTER;
    *version = 0x00090073;  // 9,0,115,0: major in bits 16-23, minor in 8-15, revision below
    return S_OK;
}
STDMETHODIMP Player::LoadMovie(int layer, BSTR url) noexcept {
    // Unlike put_Movie, the call is logged before loading, so a failed log starts no load. The
    // layer is passed through unchanged.
    const HRESULT logged = method("LoadMovie", layer, url);
    if (FAILED(logged)) return logged;
    return comBarrier([&] { startLoad(fromBstr(url), layer); });
}

// The targeted methods remember what they were given for the matching gets.
STDMETHODIMP Player::TGotoFrame(BSTR target, long frame) noexcept {
    // Keyed by the target's text, so a second call for the same target replaces the first frame.
    const HRESULT kept = comBarrier([&] { targetFrames_[fromBstr(target)] = frame; });
    return FAILED(kept) ? kept : method("TGotoFrame", target, frame);
}
STDMETHODIMP Player::TGotoLabel(BSTR target, BSTR label) noexcept {
    const HRESULT kept = comBarrier([&] { targetLabels_[fromBstr(target)] = fromBstr(label); });
    return FAILED(kept) ? kept : method("TGotoLabel", target, label);
}
STDMETHODIMP Player::TCurrentFrame(BSTR target, long* frame) noexcept {
    if (!frame) return E_POINTER;
    return comBarrier([&] {
        // A target never given to TGotoFrame reads back as frame 0.
        auto it = targetFrames_.find(fromBstr(target));
        *frame = it == targetFrames_.end() ? 0 : it->second;
    });
}
STDMETHODIMP Player::TCurrentLabel(BSTR target, BSTR* label) noexcept {
    return comBarrier([&] {
        auto it = targetLabels_.find(fromBstr(target));
        // The null check on label is left to getString. A target with no label reads back as an
        // empty string.
        return getString(it == targetLabels_.end() ? std::wstring() : it->second, label);
    });
}
STDMETHODIMP Player::TPlay(BSTR target) noexcept { return method("TPlay", target); }
STDMETHODIMP Player::TStopPlay(BSTR target) noexcept { return method("TStopPlay", target); }
STDMETHODIMP Player::TSetProperty(BSTR target, int property, BSTR value) noexcept {
    // The key pairs target and property, so the same property on two targets is kept separately.
    // TSetPropertyNum writes to the same map.
    const HRESULT kept = comBarrier([&] { targetProperties_[{fromBstr(target), property}] = fromBstr(value); });
    return FAILED(kept) ? kept : method("TSetProperty", target, property, value);
}
STDMETHODIMP Player::TGetProperty(BSTR target, int property, BSTR* value) noexcept {
    return comBarrier([&] {
        auto it = targetProperties_.find({fromBstr(target), property});
        return getString(it == targetProperties_.end() ? std::wstring() : it->second, value);
    });
}
STDMETHODIMP Player::TCallFrame(BSTR target, int frame) noexcept { return method("TCallFrame", target, frame); }
STDMETHODIMP Player::TCallLabel(BSTR target, BSTR label) noexcept { return method("TCallLabel", target, label); }
STDMETHODIMP Player::TSetPropertyNum(BSTR target, int property, double value) noexcept {
    // Kept as the text the log shows, so that TGetProperty reads back what was logged.
    const HRESULT kept = comBarrier([&] { targetProperties_[{fromBstr(target), property}] = fromUtf8(numberText(value)); });
    // The stored text comes from the same numberText call the log uses.
    return FAILED(kept) ? kept : method("TSetPropertyNum", target, property, value);
}
STDMETHODIMP Player::TGetPropertyNum(BSTR target, int property, double* value) noexcept {
    if (!value) return E_POINTER;
    return comBarrier([&] {
        auto it = targetProperties_.find({fromBstr(target), property});
        *value = it == targetProperties_.end() ? 0.0 : wcstod(it->second.c_str(), nullptr);
    });
}
STDMETHODIMP Player::TGetPropertyAsNumber(BSTR target, int property, double* value) noexcept {
    // Shares TGetPropertyNum's lookup and its null check.
    return TGetPropertyNum(target, property, value);
}
// Only logged; no security setting is stored or checked.
STDMETHODIMP Player::EnforceLocalSecurity() noexcept { return method("EnforceLocalSecurity"); }
STDMETHODIMP Player::DisableLocalSecurity() noexcept { return method("DisableLocalSecurity"); }

}  // namespace kelvorn::standin
