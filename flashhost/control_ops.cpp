// The player operations: one private message per IShockwaveFlash member, dispatched by
// player generation, with parameter blocks for arguments and results.
#include <string>

#include "flashhost/control_site.h"

namespace kelvorn::flash {

namespace {

// Input text of a block: ANSI (odd message of a pair) or wide, as a fresh BSTR.
class InText {
public:
    InText(const void* text, bool wide) {
        if (!text) {
            bstr_.reset(SysAllocString(L""));
        } else if (wide) {
            bstr_.reset(SysAllocString(static_cast<const wchar_t*>(text)));
        } else {
            auto* ansi = static_cast<const char*>(text);
            int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
            bstr_.reset(SysAllocStringLen(nullptr, n > 0 ? static_cast<UINT>(n - 1) : 0));
            if (bstr_ && n > 1) MultiByteToWideChar(CP_ACP, 0, ansi, -1, bstr_.get(), n);
        }
    }
    operator BSTR() const { return bstr_.get(); }
private:
    win::UniqueBstr bstr_;
};

// A string result: the length (with terminator) always, the text when a buffer is given.
void storeText(BSTR text, bool wide, void* buffer, LONG& length) {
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
        int bytes = WideCharToMultiByte(CP_ACP, 0, source, chars, nullptr, 0, nullptr, nullptr);
        length = bytes + 1;
        if (buffer) {
            auto* out = static_cast<char*>(buffer);
            if (bytes) WideCharToMultiByte(CP_ACP, 0, source, chars, out, bytes, nullptr, nullptr);
            out[bytes] = '\0';
        }
    }
}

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
    for (int g = 0; g < 6; ++g) {
        const int major = majorVersion(site.generations[0].get());
        const int generation = g + 3;
        const bool match = g < 5 ? major == generation : major >= 8;
        if (!match || generation < minGeneration || !site.generations[g]) continue;
        hr = call(site.generations[g].get());
    }
}

VARIANT_BOOL toBool(LONG value) { return static_cast<VARIANT_BOOL>(value & 0xFFFF); }

}  // namespace

LRESULT operationMessage(ControlSite& site, UINT msg, LPARAM lp, bool& handled) {
    handled = true;
    if (!lp) return 0;
    using F = IShockwaveFlash*;
    const bool wide = (msg & 1) == 0;

    // The ExternalInterface pair goes to the newest generation only.
    if (msg == FHM_CALL_FUNCTION || msg == FHM_SET_RETURN_VALUE_A || msg == FHM_SET_RETURN_VALUE_W) {
        HRESULT* hr = msg == FHM_CALL_FUNCTION ? &reinterpret_cast<CallFunctionBlock*>(lp)->hr
                                               : &reinterpret_cast<ReturnValueBlock*>(lp)->hr;
        *hr = E_FAIL;
        F flash = site.generations[5].get();
        if (!flash) return 0;
        if (majorVersion(flash) <= 7) {
            *hr = E_NOTIMPL;
            return 0;
        }
        if (msg == FHM_CALL_FUNCTION) {
            auto* b = reinterpret_cast<CallFunctionBlock*>(lp);
            b->response = nullptr;
            b->hr = flash->CallFunction(b->request, &b->response);
        } else {
            auto* b = reinterpret_cast<ReturnValueBlock*>(lp);
            InText value(b->value, msg == FHM_SET_RETURN_VALUE_W);
            b->hr = flash->SetReturnValue(value);
        }
        return 1;
    }

    // Shapes, by family.
    auto n0 = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)()) {
        auto* b = reinterpret_cast<N0Block*>(lp);
        dispatch(site, b->hr, 3, [&](F f) { return (f->*method)(); });
    };
    auto longGet = [&](auto method, int minGeneration = 3) {
        auto* b = reinterpret_cast<N1Block*>(lp);
        dispatch(site, b->hr, minGeneration, [&](F f) {
            long v = 0;
            HRESULT hr = (f->*method)(&v);
            if (SUCCEEDED(hr)) b->value = v;
            return hr;
        });
    };
    auto intGet = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(int*)) {
        auto* b = reinterpret_cast<N1Block*>(lp);
        dispatch(site, b->hr, 3, [&](F f) {
            int v = 0;
            HRESULT hr = (f->*method)(&v);
            if (SUCCEEDED(hr)) b->value = v;
            return hr;
        });
    };
    auto boolGet = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(VARIANT_BOOL*)) {
        auto* b = reinterpret_cast<N1Block*>(lp);
        dispatch(site, b->hr, 3, [&](F f) {
            VARIANT_BOOL v = VARIANT_FALSE;
            HRESULT hr = (f->*method)(&v);
            if (SUCCEEDED(hr)) b->value = v;
            return hr;
        });
    };
    auto longPut = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(long)) {
        auto* b = reinterpret_cast<N1Block*>(lp);
        dispatch(site, b->hr, 3, [&](F f) { return (f->*method)(b->value); });
    };
    auto intPut = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(int)) {
        auto* b = reinterpret_cast<N1Block*>(lp);
        dispatch(site, b->hr, 3, [&](F f) { return (f->*method)(static_cast<int>(b->value)); });
    };
    auto boolPut = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(VARIANT_BOOL)) {
        auto* b = reinterpret_cast<N1Block*>(lp);
        dispatch(site, b->hr, 3, [&](F f) { return (f->*method)(toBool(b->value)); });
    };
    auto stringPut = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(BSTR), int minGeneration = 3) {
        auto* b = reinterpret_cast<S1InBlock*>(lp);
        dispatch(site, b->hr, minGeneration, [&](F f) {
            InText text(b->text, wide);
            return (f->*method)(text);
        });
    };
    auto stringGet = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(BSTR*), int minGeneration = 3) {
        auto* b = reinterpret_cast<S1OutBlock*>(lp);
        dispatch(site, b->hr, minGeneration, [&](F f) {
            win::UniqueBstr text;
            HRESULT hr = (f->*method)(text.put());
            if (SUCCEEDED(hr)) storeText(text.get(), wide, b->buffer, b->length);
            return hr;
        });
    };
    auto targetOnly = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(BSTR)) {
        auto* b = reinterpret_cast<TargetOnlyBlock*>(lp);
        dispatch(site, b->hr, 3, [&](F f) {
            InText target(b->target, wide);
            return (f->*method)(target);
        });
    };
    auto targetStringIn = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(BSTR, BSTR), int minGeneration) {
        auto* b = reinterpret_cast<TargetStringInBlock*>(lp);
        dispatch(site, b->hr, minGeneration, [&](F f) {
            InText first(b->first, wide), second(b->second, wide);
            return (f->*method)(first, second);
        });
    };
    auto targetStringOut = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(BSTR, BSTR*), int minGeneration) {
        auto* b = reinterpret_cast<TargetStringOutBlock*>(lp);
        dispatch(site, b->hr, minGeneration, [&](F f) {
            InText target(b->target, wide);
            win::UniqueBstr text;
            HRESULT hr = (f->*method)(target, text.put());
            if (SUCCEEDED(hr)) storeText(text.get(), wide, b->buffer, b->length);
            return hr;
        });
    };
    auto propNumber = [&](HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*method)(BSTR, int, double*), int minGeneration) {
        auto* b = reinterpret_cast<TargetPropNumberBlock*>(lp);
        dispatch(site, b->hr, minGeneration, [&](F f) {
            InText target(b->target, wide);
            double v = 0;
            HRESULT hr = (f->*method)(target, static_cast<int>(b->property), &v);
            if (SUCCEEDED(hr)) b->value = v;
            return hr;
        });
    };

    using I = IShockwaveFlash;
    switch (msg) {
        case FHM_SET_ZOOM_RECT: {
            auto* b = reinterpret_cast<ZoomRectBlock*>(lp);
            dispatch(site, b->hr, 3, [&](F f) { return f->SetZoomRect(b->left, b->top, b->right, b->bottom); });
            break;
        }
        case FHM_ZOOM: intPut(&I::Zoom); break;
        case FHM_PAN: {
            auto* b = reinterpret_cast<PanBlock*>(lp);
            dispatch(site, b->hr, 3, [&](F f) { return f->Pan(b->x, b->y, static_cast<int>(b->mode)); });
            break;
        }
        case FHM_PLAY: n0(&I::Play); break;
        case FHM_STOP: n0(&I::Stop); break;
        case FHM_BACK: n0(&I::Back); break;
        case FHM_FORWARD: n0(&I::Forward); break;
        case FHM_REWIND: n0(&I::Rewind); break;
        case FHM_STOP_PLAY: n0(&I::StopPlay); break;
        case FHM_GOTO_FRAME: longPut(&I::GotoFrame); break;
        case FHM_CURRENT_FRAME: longGet(&I::CurrentFrame); break;
        case FHM_IS_PLAYING: boolGet(&I::IsPlaying); break;
        case FHM_PERCENT_LOADED: longGet(&I::PercentLoaded); break;
        case FHM_FRAME_LOADED: {
            auto* b = reinterpret_cast<FrameLoadedBlock*>(lp);
            dispatch(site, b->hr, 3, [&](F f) {
                VARIANT_BOOL loaded = VARIANT_FALSE;
                HRESULT hr = f->FrameLoaded(b->frame, &loaded);
                if (SUCCEEDED(hr)) b->loaded = loaded;
                return hr;
            });
            break;
        }
        case FHM_FLASH_VERSION: longGet(&I::FlashVersion); break;
        case FHM_LOAD_MOVIE_A:
        case FHM_LOAD_MOVIE_W: {
            auto* b = reinterpret_cast<LoadMovieBlock*>(lp);
            dispatch(site, b->hr, 3, [&](F f) {
                InText url(b->url, wide);
                return f->LoadMovie(static_cast<int>(b->level), url);
            });
            break;
        }
        case FHM_TGOTO_FRAME_A:
        case FHM_TGOTO_FRAME_W:
        case FHM_TCALL_FRAME_A:
        case FHM_TCALL_FRAME_W: {
            auto* b = reinterpret_cast<TargetIntBlock*>(lp);
            const bool call = msg >= FHM_TCALL_FRAME_A;
            dispatch(site, b->hr, call ? 4 : 3, [&](F f) {
                InText target(b->target, wide);
                return call ? f->TCallFrame(target, static_cast<int>(b->value)) : f->TGotoFrame(target, b->value);
            });
            break;
        }
        case FHM_TGOTO_LABEL_A:
        case FHM_TGOTO_LABEL_W: targetStringIn(&I::TGotoLabel, 3); break;
        case FHM_TCURRENT_FRAME_A:
        case FHM_TCURRENT_FRAME_W: {
            auto* b = reinterpret_cast<TargetIntBlock*>(lp);
            dispatch(site, b->hr, 3, [&](F f) {
                InText target(b->target, wide);
                long v = 0;
                HRESULT hr = f->TCurrentFrame(target, &v);
                if (SUCCEEDED(hr)) b->value = v;
                return hr;
            });
            break;
        }
        case FHM_TCURRENT_LABEL_A:
        case FHM_TCURRENT_LABEL_W: targetStringOut(&I::TCurrentLabel, 3); break;
        case FHM_TPLAY_A:
        case FHM_TPLAY_W: targetOnly(&I::TPlay); break;
        case FHM_TSTOP_PLAY_A:
        case FHM_TSTOP_PLAY_W: targetOnly(&I::TStopPlay); break;
        case FHM_SET_VARIABLE_A:
        case FHM_SET_VARIABLE_W: targetStringIn(&I::SetVariable, 4); break;
        case FHM_GET_VARIABLE_A:
        case FHM_GET_VARIABLE_W: targetStringOut(&I::GetVariable, 4); break;
        case FHM_TSET_PROPERTY_A:
        case FHM_TSET_PROPERTY_W: {
            auto* b = reinterpret_cast<TargetPropStringInBlock*>(lp);
            dispatch(site, b->hr, 4, [&](F f) {
                InText target(b->target, wide), value(b->value, wide);
                return f->TSetProperty(target, static_cast<int>(b->property), value);
            });
            break;
        }
        case FHM_TGET_PROPERTY_A:
        case FHM_TGET_PROPERTY_W: {
            auto* b = reinterpret_cast<TargetPropStringOutBlock*>(lp);
            dispatch(site, b->hr, 4, [&](F f) {
                InText target(b->target, wide);
                win::UniqueBstr text;
                HRESULT hr = f->TGetProperty(target, static_cast<int>(b->property), text.put());
                if (SUCCEEDED(hr)) storeText(text.get(), wide, b->buffer, b->length);
                return hr;
            });
            break;
        }
        case FHM_TCALL_LABEL_A:
        case FHM_TCALL_LABEL_W: targetStringIn(&I::TCallLabel, 4); break;
        case FHM_TSET_PROPERTY_NUM_A:
        case FHM_TSET_PROPERTY_NUM_W: {
            auto* b = reinterpret_cast<TargetPropNumberBlock*>(lp);
            dispatch(site, b->hr, 4, [&](F f) {
                InText target(b->target, wide);
                return f->TSetPropertyNum(target, static_cast<int>(b->property), b->value);
            });
            break;
        }
        case FHM_TGET_PROPERTY_NUM_A:
        case FHM_TGET_PROPERTY_NUM_W: propNumber(&I::TGetPropertyNum, 4); break;
        case FHM_TGET_PROPERTY_AS_NUMBER_A:
        case FHM_TGET_PROPERTY_AS_NUMBER_W: propNumber(&I::TGetPropertyAsNumber, 7); break;
        case FHM_READY_STATE_GET: longGet(&I::get_ReadyState); break;
        case FHM_TOTAL_FRAMES_GET: longGet(&I::get_TotalFrames); break;
        case FHM_PLAYING_PUT: boolPut(&I::put_Playing); break;
        case FHM_PLAYING_GET: boolGet(&I::get_Playing); break;
        case FHM_QUALITY_PUT: intPut(&I::put_Quality); break;
        case FHM_QUALITY_GET: intGet(&I::get_Quality); break;
        case FHM_SCALE_MODE_PUT: intPut(&I::put_ScaleMode); break;
        case FHM_SCALE_MODE_GET: intGet(&I::get_ScaleMode); break;
        case FHM_ALIGN_MODE_PUT: intPut(&I::put_AlignMode); break;
        case FHM_ALIGN_MODE_GET: intGet(&I::get_AlignMode); break;
        case FHM_BACKGROUND_COLOR_PUT: longPut(&I::put_BackgroundColor); break;
        case FHM_BACKGROUND_COLOR_GET: longGet(&I::get_BackgroundColor); break;
        case FHM_LOOP_PUT: boolPut(&I::put_Loop); break;
        case FHM_LOOP_GET: boolGet(&I::get_Loop); break;
        case FHM_MOVIE_PUT_A:
        case FHM_MOVIE_PUT_W: stringPut(&I::put_Movie); break;
        case FHM_MOVIE_GET_A:
        case FHM_MOVIE_GET_W: stringGet(&I::get_Movie); break;
        case FHM_FRAME_NUM_PUT: longPut(&I::put_FrameNum); break;
        case FHM_FRAME_NUM_GET: longGet(&I::get_FrameNum); break;
        case FHM_WMODE_PUT_A:
        case FHM_WMODE_PUT_W: stringPut(&I::put_WMode); break;
        case FHM_WMODE_GET_A:
        case FHM_WMODE_GET_W: stringGet(&I::get_WMode); break;
        case FHM_SALIGN_PUT_A:
        case FHM_SALIGN_PUT_W: stringPut(&I::put_SAlign); break;
        case FHM_SALIGN_GET_A:
        case FHM_SALIGN_GET_W: stringGet(&I::get_SAlign); break;
        case FHM_MENU_PUT: boolPut(&I::put_Menu); break;
        case FHM_MENU_GET: boolGet(&I::get_Menu); break;
        case FHM_BASE_PUT_A:
        case FHM_BASE_PUT_W: stringPut(&I::put_Base); break;
        case FHM_BASE_GET_A:
        case FHM_BASE_GET_W: stringGet(&I::get_Base); break;
        case FHM_SCALE_PUT_A:
        case FHM_SCALE_PUT_W: stringPut(&I::put_Scale); break;
        case FHM_SCALE_GET_A:
        case FHM_SCALE_GET_W: stringGet(&I::get_Scale); break;
        case FHM_DEVICE_FONT_PUT: boolPut(&I::put_DeviceFont); break;
        case FHM_DEVICE_FONT_GET: boolGet(&I::get_DeviceFont); break;
        case FHM_EMBED_MOVIE_PUT: boolPut(&I::put_EmbedMovie); break;
        case FHM_EMBED_MOVIE_GET: boolGet(&I::get_EmbedMovie); break;
        case FHM_BGCOLOR_PUT_A:
        case FHM_BGCOLOR_PUT_W: stringPut(&I::put_BGColor); break;
        case FHM_BGCOLOR_GET_A:
        case FHM_BGCOLOR_GET_W: stringGet(&I::get_BGColor); break;
        case FHM_QUALITY2_PUT_A:
        case FHM_QUALITY2_PUT_W: stringPut(&I::put_Quality2); break;
        case FHM_QUALITY2_GET_A:
        case FHM_QUALITY2_GET_W: stringGet(&I::get_Quality2); break;
        // SWRemote sits elsewhere in the vtables of generations 4 and 5 and is missing from
        // 6; only 7 and later are reached through this slot.
        case FHM_SWREMOTE_PUT_A:
        case FHM_SWREMOTE_PUT_W: stringPut(&I::put_SWRemote, 7); break;
        case FHM_SWREMOTE_GET_A:
        case FHM_SWREMOTE_GET_W: stringGet(&I::get_SWRemote, 7); break;
        // A member of generation 5 only: nothing this interface can reach.
        case FHM_GENERATION5_PUT_A:
        case FHM_GENERATION5_PUT_W:
            reinterpret_cast<S1InBlock*>(lp)->hr = E_FAIL;
            break;
        case FHM_GENERATION5_GET_A:
        case FHM_GENERATION5_GET_W:
            reinterpret_cast<S1OutBlock*>(lp)->hr = E_FAIL;
            break;
        case FHM_FLASH_VARS_PUT_A:
        case FHM_FLASH_VARS_PUT_W: stringPut(&I::put_FlashVars, 7); break;
        case FHM_FLASH_VARS_GET_A:
        case FHM_FLASH_VARS_GET_W: stringGet(&I::get_FlashVars, 7); break;
        case FHM_ALLOW_SCRIPT_ACCESS_PUT_A:
        case FHM_ALLOW_SCRIPT_ACCESS_PUT_W: stringPut(&I::put_AllowScriptAccess, 7); break;
        case FHM_ALLOW_SCRIPT_ACCESS_GET_A:
        case FHM_ALLOW_SCRIPT_ACCESS_GET_W: stringGet(&I::get_AllowScriptAccess, 7); break;
        case FHM_MOVIE_DATA_PUT_A:
        case FHM_MOVIE_DATA_PUT_W: stringPut(&I::put_MovieData, 7); break;
        case FHM_MOVIE_DATA_GET_A:
        case FHM_MOVIE_DATA_GET_W: stringGet(&I::get_MovieData, 7); break;
        default:
            handled = false;
            return 0;
    }
    return 1;
}

HRESULT callFunctionW(HWND controlWindow, const wchar_t* request, wchar_t* buffer, LONG* length) {
    const win::UniqueBstr requestText(SysAllocString(request ? request : L""));
    CallFunctionBlock block{requestText.get(), nullptr, E_FAIL};
    SendMessageW(controlWindow, FHM_CALL_FUNCTION, 0, reinterpret_cast<LPARAM>(&block));
    const win::UniqueBstr responseText(block.response);  // the player's, handed to us
    if (FAILED(block.hr)) return block.hr;
    const wchar_t* response = block.response ? block.response : L"";
    const LONG chars = block.response ? static_cast<LONG>(SysStringLen(block.response)) : 0;
    if (buffer && length) {
        LONG count = *length < chars + 1 ? *length : chars + 1;
        if (count < 0) count = 0;
        CopyMemory(buffer, response, static_cast<size_t>(count) * sizeof(wchar_t));
        *length = count;
    } else if (buffer) {
        CopyMemory(buffer, response, static_cast<size_t>(chars + 1) * sizeof(wchar_t));
    } else if (length) {
        *length = chars + 1;
    }
    return S_OK;
}

HRESULT setReturnValueW(HWND controlWindow, const wchar_t* value) {
    ReturnValueBlock block{value, E_FAIL};
    SendMessageW(controlWindow, FHM_SET_RETURN_VALUE_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

HRESULT getBackgroundColor(HWND controlWindow, LONG* value) {
    if (!value) return E_POINTER;
    N1Block block{0, E_FAIL};
    SendMessageW(controlWindow, FHM_BACKGROUND_COLOR_GET, 0, reinterpret_cast<LPARAM>(&block));
    if (block.hr == S_OK) *value = block.value;
    return block.hr;
}

HRESULT putWModeW(HWND controlWindow, const wchar_t* mode) {
    S1InBlock block{mode, E_FAIL};
    SendMessageW(controlWindow, FHM_WMODE_PUT_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

}  // namespace kelvorn::flash
