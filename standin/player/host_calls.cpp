// ExternalInterface traffic from the host: SetVariable, CallFunction and SetReturnValue,
// remembered for the test script's waits and drawn by the overlay.
#include "standin/player/player.h"

#include "base/com_barrier.h"
#include "standin/player/bstr_text.h"
#include "standin/player/transcript.h"
#include "standin/player/xml_text.h"

namespace kelvorn::standin {

namespace {

std::wstring replaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A call into the movie as a person reads it: the bridge's separators and markers as
// spaces, "=" and ", ".
std::wstring readableCall(std::wstring text) {
    text = replaceAll(text, L"!}}v{}!", L" ");
    text = replaceAll(text, L"<{!v!}>", L", ");
    return replaceAll(text, L"<{v}>", L"=");
}

// A CallFunction request as "name arguments...": the invoke's name and the text of its
// arguments, XML decoded.
std::wstring invokeText(const std::wstring& request) {
    std::wstring out;
    const size_t nameAt = request.find(L"name=\"");
    if (nameAt != std::wstring::npos) {
        const size_t end = request.find(L'"', nameAt + 6);
        if (end != std::wstring::npos) out = request.substr(nameAt + 6, end - nameAt - 6);
    }
    const size_t args = request.find(L"<arguments>");
    bool inTag = false;
    std::wstring values;
    for (size_t i = args == std::wstring::npos ? request.size() : args; i < request.size(); ++i) {
        if (request[i] == L'<') {
            inTag = true;
            if (!values.empty() && values.back() != L' ') values += L' ';
        } else if (request[i] == L'>') {
            inTag = false;
        } else if (!inTag) {
            values += request[i];
        }
    }
    return out + L" " + xmlDecoded(std::wstring_view(values));
}

}  // namespace

STDMETHODIMP Player::SetVariable(BSTR name, BSTR value) noexcept {
    return comBarrier([&] {
        std::wstring n = fromBstr(name), v = fromBstr(value);
        variables_[n] = v;
        writeTranscript(instance_, {"variable", utf8(name), utf8(value)});
        // The call variable's value is what the movie acts on; its name says nothing.
        hostCalled(n + L"\t" + v, n == L"kel.__callFunction" ? v : n + L" = " + v);
    });
}
STDMETHODIMP Player::GetVariable(BSTR name, BSTR* value) noexcept {
    return comBarrier([&] {
        auto it = variables_.find(fromBstr(name));
        return getString(it == variables_.end() ? std::wstring() : it->second, value);
    });
}
STDMETHODIMP Player::CallFunction(BSTR request, BSTR* response) noexcept {
    if (!response) return E_POINTER;
    return comBarrier([&] {
        std::wstring text = fromBstr(request);
        writeTranscript(instance_, {"function", utf8(request)});
        hostCalled(text, invokeText(text));
        // A movie answers through its callback; the stand-in's answer is the variable
        // "standin.callReply" when a test has set one, else what a callback without a
        // result gives.
        auto it = variables_.find(L"standin.callReply");
        return getString(it == variables_.end() ? std::wstring(L"<undefined/>") : it->second, response);
    });
}
STDMETHODIMP Player::SetReturnValue(BSTR value) noexcept {
    return comBarrier([&] {
        returnValue_.assign(value ? value : L"", value ? SysStringLen(value) : 0);  // in the buffer of the last one
        returnValueSet_ = true;
    });
}

// Every call into the movie counts for `waitfor`. The overlay draws the latest one, so that
// a screenshot shows the movie's events as they come; without the overlay nothing drawn
// changes, and a redraw per call would repaint the whole stage between every two events a
// timer sends from its thread.
void Player::hostCalled(const std::wstring& record, const std::wstring& shown) {
    constexpr size_t kRemembered = 512;
    if (hostCalls_.size() == 2 * kRemembered) {
        hostCalls_.erase(hostCalls_.begin(), hostCalls_.begin() + kRemembered);
        hostCallsForgotten_ += kRemembered;
    }
    hostCalls_.push_back(record);
    if (!overlay_) return;
    lastHostCall_ = L"heard: " + readableCall(shown);
    invalidate();
}

// Called only while the overlay shows it.
void Player::replied(const std::wstring& name, const std::wstring& value) {
    lastReply_ = L"asked: " + name + L" -> " + readableCall(value);
    invalidate();
}

}  // namespace kelvorn::standin
