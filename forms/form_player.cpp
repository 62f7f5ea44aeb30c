// A form's calls into its player (through the control window's messages) and into its
// movie (events and host-to-movie calls).
#include "forms/form.h"

#include "bridge/text_format.h"
#include "flashhost/control_site.h"
#include "flashhost/messages.h"
#include "forms/argument_text.h"

#include <vector>

namespace kelvorn {

namespace {

using forms::number;
using forms::text;

}  // namespace

// --- player operations -----------------------------------------------------------------------

HRESULT Form::putText(UINT message, const std::wstring& value) {
    // The block's result starts as E_FAIL, so a message the player does not handle reports
    // failure. Callers test for >= 0 to see success.
    if (!controlWindow_) return E_FAIL;
    flash::S1InBlock block{value.c_str(), E_FAIL};
    SendMessageW(controlWindow_, message, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

HRESULT Form::putNumber(UINT message, LONG value) {
    if (!controlWindow_) return E_FAIL;
    // Same pattern as putText, for messages whose value is a number.
    flash::N1Block block{value, E_FAIL};
    SendMessageW(controlWindow_, message, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

HRESULT Form::setPlayerVariable(const std::wstring& variable, const std::wstring& value) {
    if (!controlWindow_) return E_FAIL;
    flash::TargetStringInBlock block{variable.c_str(), 0, value.c_str(), 0, E_FAIL};
    // SendMessage: a call from another thread (a timer, the fade thread) runs on the
    // user-interface thread that owns the player, while the caller waits.
    SendMessageW(controlWindow_, flash::FHM_SET_VARIABLE_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

// The 1024-character answer buffer is offered 1023 characters, leaving room for a terminator. The
// answer text is discarded, and only the call's result is returned.
HRESULT Form::callPlayerFunction(const std::wstring& request) {
    if (!controlWindow_) return E_FAIL;
    wchar_t answer[1024];
    LONG length = 1023;
    return flash::callFunctionW(controlWindow_, request.c_str(), answer, &length);
}

// The frame arrives as text and is converted with number() before it is sent.
int Form::gotoFrame(const wchar_t* frame) { return putNumber(flash::FHM_GOTO_FRAME, number(frame)); }

int Form::gotoLabel(const wchar_t* label) {
    if (!controlWindow_) return E_FAIL;
    const std::wstring value = text(label);
    // The label is sent with the target path "/", and the block's result is returned as an int.
    flash::TargetStringInBlock block{L"/", 0, value.c_str(), 0, E_FAIL};
    SendMessageW(controlWindow_, flash::FHM_TGOTO_LABEL_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

// The plain variant drops the player's result; setBaseUrlChecked reports it as success or failure.
void Form::setBaseUrl(const wchar_t* url) { putText(flash::FHM_BASE_PUT_W, text(url)); }
bool Form::setBaseUrlChecked(const wchar_t* url) { return putText(flash::FHM_BASE_PUT_W, text(url)) >= 0; }
void Form::setBackgroundColour(const wchar_t* colour) { putText(flash::FHM_BGCOLOR_PUT_W, text(colour)); }
int Form::setVariable(const wchar_t* variable, const wchar_t* value) {
    return setPlayerVariable(text(variable), text(value));
}
bool Form::setVariableChecked(const wchar_t* variable, const wchar_t* value) {
    return setPlayerVariable(text(variable), text(value)) >= 0;
}
bool Form::setScaleMode(int mode) { return putNumber(flash::FHM_SCALE_MODE_PUT, mode) >= 0; }
bool Form::setAlignMode(int mode) { return putNumber(flash::FHM_ALIGN_MODE_PUT, mode) >= 0; }

// Makes two passes. The first asks with no buffer only to learn the length. The second reads into
// length + 1 characters. A failure, an empty value and a missing control window all give an empty
// string.
std::wstring Form::getVariable(const wchar_t* variable) {
    if (!controlWindow_) return {};
    const std::wstring path = text(variable);
    flash::TargetStringOutBlock ask{path.c_str(), 0, nullptr, 0, E_FAIL};
    SendMessageW(controlWindow_, flash::FHM_GET_VARIABLE_W, 0, reinterpret_cast<LPARAM>(&ask));
    if (FAILED(ask.hr) || ask.length <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(ask.length) + 1, L'\0');
    flash::TargetStringOutBlock read{path.c_str(), 0, buffer.data(), ask.length, E_FAIL};
    SendMessageW(controlWindow_, flash::FHM_GET_VARIABLE_W, 0, reinterpret_cast<LPARAM>(&read));
    if (FAILED(read.hr)) return {};
    // For length 5 the buffer holds 6 characters, of which the player fills at most 5, so the last
    // one always ends the string.
    buffer.back() = L'\0';
    return buffer.data();
}

bool Form::loadMovieIntoLayer(int layer, const wchar_t* url) {
    if (!controlWindow_) return false;
    const std::wstring value = text(url);
    flash::LoadMovieBlock block{layer, value.c_str(), 0, E_FAIL};
    SendMessageW(controlWindow_, flash::FHM_LOAD_MOVIE_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr >= 0;
}

// --- calls into the movie ---------------------------------------------------------------------

bool Form::callFunction(std::wstring_view function, std::wstring_view argumentText, std::wstring_view separator) {
    // ActionScript 3 movies take calls as requests, except the dispatch-event function, which
    // goes, like every ActionScript 2 call, through the kel.__callFunction variable. The request
    // path ignores the player's result and returns true.
    const std::wstring joined = bridge::rejoinArguments(argumentText, separator);
    if (actionScript3 && function != bridge::dispatchEventFunction) {
        callPlayerFunction(bridge::callbackRequest(function, joined));
        return true;
    }
    return setPlayerVariable(L"kel.__callFunction", bridge::variableCallText(function, joined)) >= 0;
}

void Form::raise(const bridge::EventCall& event) {
    // Each call into the player is a message to its window: from another thread, each would
    // be a cross-thread round trip of its own. One round trip carries the event instead; the
    // movie hears the same calls in the same order.
    if (window() && GetWindowThreadProcessId(window(), nullptr) != GetCurrentThreadId()) {
        // The event crosses threads in a single SendMessageW. Its handler calls raise again on the
        // owning thread, so the event must outlive the call, which SendMessageW's wait ensures.
        SendMessageW(window(), kRaiseEventMessage, 0, reinterpret_cast<LPARAM>(&event));
        return;
    }
    // The legacy function is called first and the dispatch event second, with "{}" as the
    // separator of the event text.
    callFunction(event.legacyFunction, event.legacyArguments, event.legacySeparator);
    callFunction(bridge::dispatchEventFunction, event.eventText, L"{}");
}

bool Form::callMovieFunction(const wchar_t* function, const wchar_t* arguments, const wchar_t* separator) {
    const std::wstring name = text(function);
    if (actionScript3) {
        bridge::TextList pieces;
        // ActionScript 3 gets the arguments as separate pieces of a direct call; the variable path
        // below gets them rejoined into one text.
        bridge::split(text(arguments), text(separator), pieces);
        callPlayerFunction(bridge::directCallRequest(name, pieces));
        return true;
    }
    const std::wstring joined = bridge::rejoinArguments(text(arguments), text(separator));
    return setPlayerVariable(L"kel.__callFunction", bridge::variableCallText(name, joined)) >= 0;
}

bool Form::callMovieFunctionAgain(const wchar_t* function, const wchar_t* arguments, const wchar_t* separator) {
    return callMovieFunction(function, arguments, separator);
}

// The request text goes to the player unchanged, and the result is always true whatever the player
// answers.
bool Form::callMovieFunctionByRequest(const wchar_t* request) {
    callPlayerFunction(text(request));
    return true;
}

// The arguments go into the variable text as given, with no separator rejoining.
bool Form::callMovieFunctionThroughVariable(const wchar_t* function, const wchar_t* arguments) {
    return setPlayerVariable(L"kel.__callFunction", bridge::variableCallText(text(function), text(arguments))) >= 0;
}

}  // namespace kelvorn
