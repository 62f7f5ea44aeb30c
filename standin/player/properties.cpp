// The dual interface's properties and methods, each remembered as written and logged.
#include "standin/player/player.h"

#include "standin/player/bstr_text.h"
#include "standin/player/transcript.h"

namespace kelvorn::standin {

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
    *v = win::ComPtr<IUnknown>(inlineData_).detach();
    return S_OK;
}
STDMETHODIMP Player::put_InlineData(IUnknown* v) {
    inlineData_ = win::ComPtr<IUnknown>::share(v);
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

}  // namespace kelvorn::standin
