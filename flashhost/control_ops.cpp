// The player operations: one private message per IShockwaveFlash member, dispatched by
// player generation, with parameter blocks for arguments and results.
#include <string>

#include "flashhost/control_site.h"

namespace kelvorn::flash {

namespace {

// Input text of a block: ANSI (odd message of a pair) or wide, as a fresh BSTR.
class InText {
public:
    // A null text becomes an empty BSTR rather than a null one, and an ANSI text is converted
    // through the ANSI code page.
    InText(const void* text, bool wide) {
        if (!text) {
            bstr_.reset(SysAllocString(L""));
        } else if (wide) {
            bstr_.reset(SysAllocString(static_cast<const wchar_t*>(text)));
        } else {
            auto* ansi = static_cast<const char*>(text);
            // n counts the terminator: "abc" gives 4, so the BSTR is made 3 characters long and
            // the conversion writes 4, the last landing on the terminator that SysAllocStringLen
            // provides. An empty string gives n of 1 and an empty BSTR with no conversion.
            int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
            bstr_.reset(SysAllocStringLen(nullptr, n > 0 ? static_cast<UINT>(n - 1) : 0));
            if (bstr_ && n > 1) MultiByteToWideChar(CP_ACP, 0, ansi, -1, bstr_.get(), n);
        }
    }
    // The conversion lends the owned string, which lives only as long as the InText. Each shape
    // therefore builds its InText inside the call lambda.
    operator BSTR() const { return bstr_.get(); }
private:
    win::UniqueBstr bstr_;
};

// A string result: the length (with terminator) always, the text when a buffer is given.
void storeText(BSTR text, bool wide, void* buffer, LONG& length) {
    // A caller can ask once with a null buffer to learn length, then again with a buffer that big.
    // The buffer must hold length characters or bytes, since its size is never passed in.
    const wchar_t* source = text ? text : L"";
    const int chars = text ? static_cast<int>(SysStringLen(text)) : 0;
    if (wide) {
        length = chars + 1;
        if (buffer) {
            auto* out = static_cast<wchar_t*>(buffer);
            CopyMemory(out, source, static_cast<size_t>(chars) * sizeof(wchar_t));
            out[chars] = L'\0';
        }
    } else {
        // For ANSI, length is the converted byte count plus one, which can exceed the character
        // count where the code page uses two bytes for some characters. An empty text gives a
        // length of 1 and only the terminator.
        int bytes = WideCharToMultiByte(CP_ACP, 0, source, chars, nullptr, 0, nullptr, nullptr);
        length = bytes + 1;
        if (buffer) {
            auto* out = static_cast<char*>(buffer);
            if (bytes) WideCharToMultiByte(CP_ACP, 0, source, chars, out, bytes, nullptr, nullptr);
            out[bytes] = '\0';
        }
    }
}

// The major version is the low byte of the high word: 0x00090000 gives 9. A missing player or a
// failed call gives 0, which matches no generation.
int majorVersion(IShockwaveFlash* flash) {
    long version = 0;
    if (!flash || FAILED(flash->FlashVersion(&version))) return 0;
    return (version >> 16) & 0xFF;
}

// Runs call(pointer) through the pointer of the player's generation: before each of the
// six attempts the version is asked again of the generation-3 pointer. minGeneration
// leaves out members older players do not have.
template <typename Call>
void dispatch(ControlSite& site, HRESULT& hr, int minGeneration, Call call) {
    hr = E_FAIL;
    // Slot g holds generation g + 3, and the last slot, generation 8, takes every major from 8 up.
    // Major 6 matches only g = 3; major 10 only g = 5. With minGeneration 7, majors 3 to 6 are
    // skipped. hr then stays E_FAIL, as it does when no slot matches or the matching slot is
    // empty.
    for (int g = 0; g < 6; ++g) {
        // A null slot 0 gives major 0, so no generation matches and no call is made.
        const int major = majorVersion(site.generations[0].get());
        const int generation = g + 3;
        const bool match = g < 5 ? major == generation : major >= 8;
        if (!match || generation < minGeneration || !site.generations[g]) continue;
        hr = call(site.generations[g].get());
    }
}

// Only the low 16 bits are kept: -1 becomes VARIANT_TRUE and 0 becomes VARIANT_FALSE.
VARIANT_BOOL toBool(LONG value) { return static_cast<VARIANT_BOOL>(value & 0xFFFF); }

using F = IShockwaveFlash*;
using I = IShockwaveFlash;

// The operations by the shape of their member and block: each reads its arguments from the
// block, calls the member through the player's generation and writes the result back.
struct Shapes {
    // site supplies the generation pointers. lp points at the message's parameter block, whose
    // type depends on which shape is called.
    ControlSite& site;
    LPARAM lp;
    bool wide;  // the even message of an ANSI/wide pair

    // Reinterprets lp as the block a shape expects, so the sender must pass a block of that type;
    // nothing here checks it.
    template <typename Block>
    Block* block() const { return reinterpret_cast<Block*>(lp); }

    // Members without arguments use a block that carries only hr.
    void n0(HRESULT (STDMETHODCALLTYPE I::*method)()) const {
        dispatch(site, block<N0Block>()->hr, 3, [&](F f) { return (f->*method)(); });
    }
    template <typename Value, typename Method>
    void get(Method method, int minGeneration = 3) const {
        auto* b = block<N1Block>();
        dispatch(site, b->hr, minGeneration, [&](F f) {
            Value v{};
            HRESULT hr = (f->*method)(&v);
            if (SUCCEEDED(hr)) b->value = v;
            return hr;
        });
    }
    void longGet(HRESULT (STDMETHODCALLTYPE I::*method)(long*)) const { get<long>(method); }
    void intGet(HRESULT (STDMETHODCALLTYPE I::*method)(int*)) const { get<int>(method); }
    void boolGet(HRESULT (STDMETHODCALLTYPE I::*method)(VARIANT_BOOL*)) const { get<VARIANT_BOOL>(method); }
    // Put shapes pass the block's value as the argument: intPut narrows it to int, and boolPut
    // keeps its low 16 bits.
    void longPut(HRESULT (STDMETHODCALLTYPE I::*method)(long)) const {
        auto* b = block<N1Block>();
        dispatch(site, b->hr, 3, [&](F f) { return (f->*method)(b->value); });
    }
    void intPut(HRESULT (STDMETHODCALLTYPE I::*method)(int)) const {
        auto* b = block<N1Block>();
        dispatch(site, b->hr, 3, [&](F f) { return (f->*method)(static_cast<int>(b->value)); });
    }
    void boolPut(HRESULT (STDMETHODCALLTYPE I::*method)(VARIANT_BOOL)) const {
        auto* b = block<N1Block>();
        dispatch(site, b->hr, 3, [&](F f) { return (f->*method)(toBool(b->value)); });
    }
    // The text is converted inside the call, so a BSTR is made only when a generation matches and
    // is freed as soon as the member returns.
    void stringPut(HRESULT (STDMETHODCALLTYPE I::*method)(BSTR), int minGeneration = 3) const {
        auto* b = block<S1InBlock>();
        dispatch(site, b->hr, minGeneration, [&](F f) {
            InText text(b->text, wide);
            return (f->*method)(text);
        });
    }
    // UniqueBstr receives the player's string and frees it after storeText copies it out. A
    // failing member leaves the block's buffer and length untouched.
    void stringGet(HRESULT (STDMETHODCALLTYPE I::*method)(BSTR*), int minGeneration = 3) const {
        auto* b = block<S1OutBlock>();
        dispatch(site, b->hr, minGeneration, [&](F f) {
            win::UniqueBstr text;
            HRESULT hr = (f->*method)(text.put());
            if (SUCCEEDED(hr)) storeText(text.get(), wide, b->buffer, b->length);
            return hr;
        });
    }
    void targetOnly(HRESULT (STDMETHODCALLTYPE I::*method)(BSTR)) const {
        auto* b = block<TargetOnlyBlock>();
        dispatch(site, b->hr, 3, [&](F f) {
            InText target(b->target, wide);
            return (f->*method)(target);
        });
    }
    // first and second go to the member's two string parameters in that order, each converted in
    // the form the message's low bit gives.
    void targetStringIn(HRESULT (STDMETHODCALLTYPE I::*method)(BSTR, BSTR), int minGeneration) const {
        auto* b = block<TargetStringInBlock>();
        dispatch(site, b->hr, minGeneration, [&](F f) {
            InText first(b->first, wide), second(b->second, wide);
            return (f->*method)(first, second);
        });
    }
    // The target goes in as text and the result comes back through storeText, so buffer and length
    // follow the same sizing rule as a plain string get.
    void targetStringOut(HRESULT (STDMETHODCALLTYPE I::*method)(BSTR, BSTR*), int minGeneration) const {
        auto* b = block<TargetStringOutBlock>();
        dispatch(site, b->hr, minGeneration, [&](F f) {
            InText target(b->target, wide);
            win::UniqueBstr text;
            HRESULT hr = (f->*method)(target, text.put());
            if (SUCCEEDED(hr)) storeText(text.get(), wide, b->buffer, b->length);
            return hr;
        });
    }
    // The property index is narrowed to int, and the number is written back only on success.
    void propNumber(HRESULT (STDMETHODCALLTYPE I::*method)(BSTR, int, double*), int minGeneration) const {
        auto* b = block<TargetPropNumberBlock>();
        dispatch(site, b->hr, minGeneration, [&](F f) {
            InText target(b->target, wide);
            double v = 0;
            HRESULT hr = (f->*method)(target, static_cast<int>(b->property), &v);
            if (SUCCEEDED(hr)) b->value = v;
            return hr;
        });
    }

    // The members of a shape of their own.
    void zoomRect() const {
        auto* b = block<ZoomRectBlock>();
        dispatch(site, b->hr, 3, [&](F f) { return f->SetZoomRect(b->left, b->top, b->right, b->bottom); });
    }
    void pan() const {
        auto* b = block<PanBlock>();
        // mode is narrowed to int for Pan, while x and y are passed as the block holds them.
        dispatch(site, b->hr, 3, [&](F f) { return f->Pan(b->x, b->y, static_cast<int>(b->mode)); });
    }
    void frameLoaded() const {
        auto* b = block<FrameLoadedBlock>();
        dispatch(site, b->hr, 3, [&](F f) {
            VARIANT_BOOL loaded = VARIANT_FALSE;
            HRESULT hr = f->FrameLoaded(b->frame, &loaded);
            // loaded keeps VARIANT_FALSE unless the member succeeds, and the block is written only
            // then.
            if (SUCCEEDED(hr)) b->loaded = loaded;
            return hr;
        });
    }
    void loadMovie() const {
        auto* b = block<LoadMovieBlock>();
        dispatch(site, b->hr, 3, [&](F f) {
            InText url(b->url, wide);
            // level is narrowed to int. Both LoadMovie messages use this shape, with wide telling
            // which form the url is in.
            return f->LoadMovie(static_cast<int>(b->level), url);
        });
    }
    // TCallFrame is reached only from generation 4 and TGotoFrame from 3; call picks both the
    // member and the minimum.
    void targetFrame(bool call) const {
        auto* b = block<TargetIntBlock>();
        dispatch(site, b->hr, call ? 4 : 3, [&](F f) {
            InText target(b->target, wide);
            // TCallFrame takes an int, so the frame is narrowed, while TGotoFrame takes the
            // block's value as it is.
            return call ? f->TCallFrame(target, static_cast<int>(b->value)) : f->TGotoFrame(target, b->value);
        });
    }
    // The current frame is written back into the same value field that the frame calls read from,
    // and only on success.
    void targetCurrentFrame() const {
        auto* b = block<TargetIntBlock>();
        dispatch(site, b->hr, 3, [&](F f) {
            InText target(b->target, wide);
            long v = 0;
            HRESULT hr = f->TCurrentFrame(target, &v);
            if (SUCCEEDED(hr)) b->value = v;
            return hr;
        });
    }
    // TSetProperty, TGetProperty and TSetPropertyNum are all called only for generation 4 and
    // later.
    void targetSetProperty() const {
        auto* b = block<TargetPropStringInBlock>();
        dispatch(site, b->hr, 4, [&](F f) {
            InText target(b->target, wide), value(b->value, wide);
            return f->TSetProperty(target, static_cast<int>(b->property), value);
        });
    }
    void targetGetProperty() const {
        auto* b = block<TargetPropStringOutBlock>();
        dispatch(site, b->hr, 4, [&](F f) {
            InText target(b->target, wide);
            win::UniqueBstr text;
            HRESULT hr = f->TGetProperty(target, static_cast<int>(b->property), text.put());
            if (SUCCEEDED(hr)) storeText(text.get(), wide, b->buffer, b->length);
            return hr;
        });
    }
    void targetSetPropertyNum() const {
        auto* b = block<TargetPropNumberBlock>();
        dispatch(site, b->hr, 4, [&](F f) {
            InText target(b->target, wide);
            return f->TSetPropertyNum(target, static_cast<int>(b->property), b->value);
        });
    }
};

// The ExternalInterface pair goes to the newest generation only.
LRESULT externalInterfaceMessage(ControlSite& site, UINT msg, LPARAM lp) {
    // Both blocks carry hr, which is found from the message first so that every early return
    // leaves a result. That result is E_FAIL without a newest-generation player, and E_NOTIMPL for
    // a major of 7 or less.
    HRESULT* hr = msg == FHM_CALL_FUNCTION ? &reinterpret_cast<CallFunctionBlock*>(lp)->hr
                                           : &reinterpret_cast<ReturnValueBlock*>(lp)->hr;
    *hr = E_FAIL;
    // Only slot 5, the pointer for generation 8 and later, is used, and its own version is checked
    // here rather than slot 0's.
    F flash = site.generations[5].get();
    if (!flash) return 0;
    if (majorVersion(flash) <= 7) {
        *hr = E_NOTIMPL;
        return 0;
    }
    if (msg == FHM_CALL_FUNCTION) {
        auto* b = reinterpret_cast<CallFunctionBlock*>(lp);
        // The response is cleared before the call, so a failure leaves it null. On success, the
        // BSTR belongs to the sender, and callFunctionW frees it.
        b->response = nullptr;
        b->hr = flash->CallFunction(b->request, &b->response);
    } else {
        auto* b = reinterpret_cast<ReturnValueBlock*>(lp);
        // Unlike the other pairs, the wide form here is chosen by message name, not by the
        // message's low bit.
        InText value(b->value, msg == FHM_SET_RETURN_VALUE_W);
        b->hr = flash->SetReturnValue(value);
    }
    // Returns 1 once the player was called and 0 when no call was made; hr carries the player's
    // own result.
    return 1;
}

// Playing, zooming, frames and loading: false for a message that is none of them.
bool playbackOperation(const Shapes& shape, UINT msg) {
    switch (msg) {
        case FHM_SET_ZOOM_RECT: shape.zoomRect(); break;
        case FHM_ZOOM: shape.intPut(&I::Zoom); break;
        case FHM_PAN: shape.pan(); break;
        case FHM_PLAY: shape.n0(&I::Play); break;
        case FHM_STOP: shape.n0(&I::Stop); break;
        case FHM_BACK: shape.n0(&I::Back); break;
        case FHM_FORWARD: shape.n0(&I::Forward); break;
        case FHM_REWIND: shape.n0(&I::Rewind); break;
        case FHM_STOP_PLAY: shape.n0(&I::StopPlay); break;
        case FHM_GOTO_FRAME: shape.longPut(&I::GotoFrame); break;
        case FHM_CURRENT_FRAME: shape.longGet(&I::CurrentFrame); break;
        case FHM_IS_PLAYING: shape.boolGet(&I::IsPlaying); break;
        case FHM_PERCENT_LOADED: shape.longGet(&I::PercentLoaded); break;
        case FHM_FRAME_LOADED: shape.frameLoaded(); break;
        case FHM_FLASH_VERSION: shape.longGet(&I::FlashVersion); break;
        case FHM_LOAD_MOVIE_A:
        case FHM_LOAD_MOVIE_W: shape.loadMovie(); break;
        default:
            return false;
    }
    return true;
}

// Operations on a target in the movie: false for a message that is none of them.
bool targetOperation(const Shapes& shape, UINT msg) {
    // Each ANSI/wide pair shares one case. Label calls by name work from generation 3, variables
    // and TCallLabel from 4, and TGetPropertyAsNumber only from 7.
    switch (msg) {
        case FHM_TGOTO_FRAME_A:
        case FHM_TGOTO_FRAME_W: shape.targetFrame(false); break;
        case FHM_TCALL_FRAME_A:
        case FHM_TCALL_FRAME_W: shape.targetFrame(true); break;
        case FHM_TGOTO_LABEL_A:
        case FHM_TGOTO_LABEL_W: shape.targetStringIn(&I::TGotoLabel, 3); break;
        case FHM_TCURRENT_FRAME_A:
        case FHM_TCURRENT_FRAME_W: shape.targetCurrentFrame(); break;
        case FHM_TCURRENT_LABEL_A:
        case FHM_TCURRENT_LABEL_W: shape.targetStringOut(&I::TCurrentLabel, 3); break;
        case FHM_TPLAY_A:
        case FHM_TPLAY_W: shape.targetOnly(&I::TPlay); break;
        case FHM_TSTOP_PLAY_A:
        case FHM_TSTOP_PLAY_W: shape.targetOnly(&I::TStopPlay); break;
        case FHM_SET_VARIABLE_A:
        case FHM_SET_VARIABLE_W: shape.targetStringIn(&I::SetVariable, 4); break;
        case FHM_GET_VARIABLE_A:
        case FHM_GET_VARIABLE_W: shape.targetStringOut(&I::GetVariable, 4); break;
        case FHM_TSET_PROPERTY_A:
        case FHM_TSET_PROPERTY_W: shape.targetSetProperty(); break;
        case FHM_TGET_PROPERTY_A:
        case FHM_TGET_PROPERTY_W: shape.targetGetProperty(); break;
        case FHM_TCALL_LABEL_A:
        case FHM_TCALL_LABEL_W: shape.targetStringIn(&I::TCallLabel, 4); break;
        case FHM_TSET_PROPERTY_NUM_A:
        case FHM_TSET_PROPERTY_NUM_W: shape.targetSetPropertyNum(); break;
        case FHM_TGET_PROPERTY_NUM_A:
        case FHM_TGET_PROPERTY_NUM_W: shape.propNumber(&I::TGetPropertyNum, 4); break;
        case FHM_TGET_PROPERTY_AS_NUMBER_A:
        case FHM_TGET_PROPERTY_AS_NUMBER_W: shape.propNumber(&I::TGetPropertyAsNumber, 7); break;
        default:
            return false;
    }
    return true;
}

// The text properties that only generation 7 and later reach through this interface.
bool laterTextPropertyOperation(const Shapes& shape, UINT msg) {
    switch (msg) {
        // SWRemote sits elsewhere in the vtables of generations 4 and 5 and is missing from
        // 6; only 7 and later are reached through this slot.
        case FHM_SWREMOTE_PUT_A:
        case FHM_SWREMOTE_PUT_W: shape.stringPut(&I::put_SWRemote, 7); break;
        case FHM_SWREMOTE_GET_A:
        case FHM_SWREMOTE_GET_W: shape.stringGet(&I::get_SWRemote, 7); break;
        // A member of generation 5 only: nothing this interface can reach.
        case FHM_GENERATION5_PUT_A:
        case FHM_GENERATION5_PUT_W:
            // No call is made: hr is set to E_FAIL directly, and the buffer and length are left
            // alone.
            reinterpret_cast<S1InBlock*>(shape.lp)->hr = E_FAIL;
            break;
        case FHM_GENERATION5_GET_A:
        case FHM_GENERATION5_GET_W:
            reinterpret_cast<S1OutBlock*>(shape.lp)->hr = E_FAIL;
            break;
        case FHM_FLASH_VARS_PUT_A:
        case FHM_FLASH_VARS_PUT_W: shape.stringPut(&I::put_FlashVars, 7); break;
        case FHM_FLASH_VARS_GET_A:
        case FHM_FLASH_VARS_GET_W: shape.stringGet(&I::get_FlashVars, 7); break;
        case FHM_ALLOW_SCRIPT_ACCESS_PUT_A:
        case FHM_ALLOW_SCRIPT_ACCESS_PUT_W: shape.stringPut(&I::put_AllowScriptAccess, 7); break;
        case FHM_ALLOW_SCRIPT_ACCESS_GET_A:
        case FHM_ALLOW_SCRIPT_ACCESS_GET_W: shape.stringGet(&I::get_AllowScriptAccess, 7); break;
        case FHM_MOVIE_DATA_PUT_A:
        case FHM_MOVIE_DATA_PUT_W: shape.stringPut(&I::put_MovieData, 7); break;
        case FHM_MOVIE_DATA_GET_A:
        case FHM_MOVIE_DATA_GET_W: shape.stringGet(&I::get_MovieData, 7); break;
        default: return false;
    }
    return true;
}

// The player's number and switch properties: false for a message that is none of them.
bool scalarPropertyOperation(const Shapes& shape, UINT msg) {
    // Each property's shape matches its member's type, so the block's value is narrowed on a put
    // and widened on a get.
    switch (msg) {
        case FHM_READY_STATE_GET: shape.longGet(&I::get_ReadyState); break;
        case FHM_TOTAL_FRAMES_GET: shape.longGet(&I::get_TotalFrames); break;
        case FHM_PLAYING_PUT: shape.boolPut(&I::put_Playing); break;
        case FHM_PLAYING_GET: shape.boolGet(&I::get_Playing); break;
        case FHM_QUALITY_PUT: shape.intPut(&I::put_Quality); break;
        case FHM_QUALITY_GET: shape.intGet(&I::get_Quality); break;
        case FHM_SCALE_MODE_PUT: shape.intPut(&I::put_ScaleMode); break;
        case FHM_SCALE_MODE_GET: shape.intGet(&I::get_ScaleMode); break;
        case FHM_ALIGN_MODE_PUT: shape.intPut(&I::put_AlignMode); break;
        case FHM_ALIGN_MODE_GET: shape.intGet(&I::get_AlignMode); break;
        case FHM_BACKGROUND_COLOR_PUT: shape.longPut(&I::put_BackgroundColor); break;
        case FHM_BACKGROUND_COLOR_GET: shape.longGet(&I::get_BackgroundColor); break;
        case FHM_LOOP_PUT: shape.boolPut(&I::put_Loop); break;
        case FHM_LOOP_GET: shape.boolGet(&I::get_Loop); break;
        case FHM_FRAME_NUM_PUT: shape.longPut(&I::put_FrameNum); break;
        case FHM_FRAME_NUM_GET: shape.longGet(&I::get_FrameNum); break;
        case FHM_MENU_PUT: shape.boolPut(&I::put_Menu); break;
        case FHM_MENU_GET: shape.boolGet(&I::get_Menu); break;
        case FHM_DEVICE_FONT_PUT: shape.boolPut(&I::put_DeviceFont); break;
        case FHM_DEVICE_FONT_GET: shape.boolGet(&I::get_DeviceFont); break;
        case FHM_EMBED_MOVIE_PUT: shape.boolPut(&I::put_EmbedMovie); break;
        case FHM_EMBED_MOVIE_GET: shape.boolGet(&I::get_EmbedMovie); break;
        default: return false;
    }
    return true;
}

// The player's text properties, each in its ANSI and wide message: false for a message
// that is none of them.
bool textPropertyOperation(const Shapes& shape, UINT msg) {
    // These members are called for every generation from 3 up, the default minimum of stringPut
    // and stringGet.
    switch (msg) {
        case FHM_MOVIE_PUT_A:
        case FHM_MOVIE_PUT_W: shape.stringPut(&I::put_Movie); break;
        case FHM_MOVIE_GET_A:
        case FHM_MOVIE_GET_W: shape.stringGet(&I::get_Movie); break;
        case FHM_WMODE_PUT_A:
        case FHM_WMODE_PUT_W: shape.stringPut(&I::put_WMode); break;
        case FHM_WMODE_GET_A:
        case FHM_WMODE_GET_W: shape.stringGet(&I::get_WMode); break;
        case FHM_SALIGN_PUT_A:
        case FHM_SALIGN_PUT_W: shape.stringPut(&I::put_SAlign); break;
        case FHM_SALIGN_GET_A:
        case FHM_SALIGN_GET_W: shape.stringGet(&I::get_SAlign); break;
        case FHM_BASE_PUT_A:
        case FHM_BASE_PUT_W: shape.stringPut(&I::put_Base); break;
        case FHM_BASE_GET_A:
        case FHM_BASE_GET_W: shape.stringGet(&I::get_Base); break;
        case FHM_SCALE_PUT_A:
        case FHM_SCALE_PUT_W: shape.stringPut(&I::put_Scale); break;
        case FHM_SCALE_GET_A:
        case FHM_SCALE_GET_W: shape.stringGet(&I::get_Scale); break;
        case FHM_BGCOLOR_PUT_A:
        case FHM_BGCOLOR_PUT_W: shape.stringPut(&I::put_BGColor); break;
        case FHM_BGCOLOR_GET_A:
        case FHM_BGCOLOR_GET_W: shape.stringGet(&I::get_BGColor); break;
        case FHM_QUALITY2_PUT_A:
        case FHM_QUALITY2_PUT_W: shape.stringPut(&I::put_Quality2); break;
        case FHM_QUALITY2_GET_A:
        case FHM_QUALITY2_GET_W: shape.stringGet(&I::get_Quality2); break;
        default: return false;
    }
    return true;
}

}  // namespace

// handled is true for any message with a null lp, which returns 0 without a call. A message that
// no group knows is reported back with handled false.
LRESULT operationMessage(ControlSite& site, UINT msg, LPARAM lp, bool& handled) {
    handled = true;
    if (!lp) return 0;
    // The ExternalInterface messages are checked first, since their blocks differ and their wide
    // form does not follow the low bit.
    if (msg == FHM_CALL_FUNCTION || msg == FHM_SET_RETURN_VALUE_A || msg == FHM_SET_RETURN_VALUE_W)
        return externalInterfaceMessage(site, msg, lp);
    // Even messages are wide and odd ones ANSI, so the two messages of a pair differ only in that
    // bit.
    const Shapes shape{site, lp, (msg & 1) == 0};
    // The groups are tried in order and stop at the first that knows the message; a group that
    // does not know it returns false without touching the block.
    if (playbackOperation(shape, msg) || targetOperation(shape, msg) || scalarPropertyOperation(shape, msg) ||
        textPropertyOperation(shape, msg) || laterTextPropertyOperation(shape, msg)) {
        return 1;
    }
    handled = false;
    return 0;
}

HRESULT callFunctionW(HWND controlWindow, const wchar_t* request, wchar_t* buffer, LONG* length) {
    // The request is copied into a fresh BSTR, an empty one for null, since CallFunction takes a
    // BSTR.
    const win::UniqueBstr requestText(SysAllocString(request ? request : L""));
    CallFunctionBlock block{requestText.get(), nullptr, E_FAIL};
    SendMessageW(controlWindow, FHM_CALL_FUNCTION, 0, reinterpret_cast<LPARAM>(&block));
    // Taking ownership before the hr check frees the response on every return, failure included.
    const win::UniqueBstr responseText(block.response);  // the player's, handed to us
    if (FAILED(block.hr)) return block.hr;
    const wchar_t* response = block.response ? block.response : L"";
    const LONG chars = block.response ? static_cast<LONG>(SysStringLen(block.response)) : 0;
    // With both buffer and length, at most *length characters are copied and *length is set to
    // that count. For "abc", a length of 10 copies 4 with the terminator and sets 4, while 2
    // copies "ab" alone and sets 2. A negative *length copies nothing.
    if (buffer && length) {
        LONG count = *length < chars + 1 ? *length : chars + 1;
        if (count < 0) count = 0;
        CopyMemory(buffer, response, static_cast<size_t>(count) * sizeof(wchar_t));
        *length = count;
    } else if (buffer) {
        // A buffer given without a length must hold the whole response and its terminator, chars +
        // 1 characters.
        CopyMemory(buffer, response, static_cast<size_t>(chars + 1) * sizeof(wchar_t));
    } else if (length) {
        *length = chars + 1;
    }
    return S_OK;
}

HRESULT setReturnValueW(HWND controlWindow, const wchar_t* value) {
    // The value goes through the wide message; the control makes a BSTR from it, and null becomes
    // an empty text.
    ReturnValueBlock block{value, E_FAIL};
    SendMessageW(controlWindow, FHM_SET_RETURN_VALUE_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

// The request goes through the control's own operation message. value is written only for exactly
// S_OK, so S_FALSE or another success code leaves it as it was.
HRESULT getBackgroundColor(HWND controlWindow, LONG* value) {
    if (!value) return E_POINTER;
    N1Block block{0, E_FAIL};
    SendMessageW(controlWindow, FHM_BACKGROUND_COLOR_GET, 0, reinterpret_cast<LPARAM>(&block));
    if (block.hr == S_OK) *value = block.value;
    return block.hr;
}

// Sent as the wide WMode message, so the mode is read as a wide string, and null gives an empty
// mode.
HRESULT putWModeW(HWND controlWindow, const wchar_t* mode) {
    S1InBlock block{mode, E_FAIL};
    SendMessageW(controlWindow, FHM_WMODE_PUT_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

}  // namespace kelvorn::flash
