// The player's events as the control window's notifications: the event sink's dispatch
// interface, the WM_NOTIFY blocks to the parent and the listener, and the requests for
// files relative to a movie held in memory.
#include "flashhost/control_site.h"
#include "flashhost/ansi_text.h"
#include "base/exception_barrier.h"

#include <string>

namespace kelvorn::flash {

namespace {

// A parameter of an event as text; empty when missing or not convertible. The player's
// own kind is read where it lies: a FlashCall request is not copied on its way to the form.
class ArgumentText {
public:
    ArgumentText(DISPPARAMS* params, UINT index) {
        if (!params || index >= params->cArgs) return;
        VARIANT& argument = params->rgvarg[index];
        if (argument.vt == VT_BSTR) text_ = argument.bstrVal;
        else if (SUCCEEDED(VariantChangeType(converted_.get(), &argument, 0, VT_BSTR))) text_ = converted_->bstrVal;
    }
    ArgumentText(const ArgumentText&) = delete;
    ArgumentText& operator=(const ArgumentText&) = delete;
    const wchar_t* c_str() const { return text_ ? text_ : L""; }

private:
    win::UniqueVariant converted_;
    BSTR text_ = nullptr;
};

LONG argumentNumber(DISPPARAMS* params, UINT index) {
    if (!params || index >= params->cArgs) return 0;
    win::UniqueVariant copy;
    return SUCCEEDED(VariantChangeType(copy.get(), &params->rgvarg[index], 0, VT_I4)) ? copy->lVal : 0;
}

}  // namespace

// ---- Event sink ------------------------------------------------------------------------

STDMETHODIMP ControlSite::GetTypeInfoCount(UINT*) noexcept { return E_FAIL; }
STDMETHODIMP ControlSite::GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept { return E_FAIL; }
STDMETHODIMP ControlSite::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept {
    if (!names || !ids || count == 0) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        const wchar_t* name = names[i] ? names[i] : L"";
        if (i == 0 && lstrcmpW(name, L"OnReadyStateChange") == 0) ids[i] = kEventReadyStateChange;
        else if (i == 0 && lstrcmpW(name, L"OnProgress") == 0) ids[i] = kEventProgress;
        else if (i == 0 && lstrcmpW(name, L"FSCommand") == 0) ids[i] = kEventFsCommand;
        else {
            ids[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}
STDMETHODIMP ControlSite::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) noexcept {
    // The player raises its events here: nothing thrown on the way to the form may unwind
    // into it.
    return exceptionBarrier(E_FAIL, [&] { return raiseEvent(id, params); });
}

HRESULT ControlSite::raiseEvent(DISPID id, DISPPARAMS* params) {
    switch (id) {
        case kEventFsCommand: {
            // Invoke's arguments come last-first: the command is the second.
            const ArgumentText command(params, 1), args(params, 0);
            notify(FHN_FSCOMMAND_W, reinterpret_cast<UINT_PTR>(command.c_str()), reinterpret_cast<UINT_PTR>(args.c_str()));
            std::string commandA = toAnsi(command.c_str()), argsA = toAnsi(args.c_str());
            notify(FHN_FSCOMMAND_A, reinterpret_cast<UINT_PTR>(commandA.c_str()), reinterpret_cast<UINT_PTR>(argsA.c_str()));
            return S_OK;
        }
        case kEventFlashCall: {
            const ArgumentText request(params, 0);
            notify(FHN_FLASH_CALL_W, reinterpret_cast<UINT_PTR>(request.c_str()));
            std::string requestA = toAnsi(request.c_str());
            notify(FHN_FLASH_CALL_A, reinterpret_cast<UINT_PTR>(requestA.c_str()));
            return S_OK;
        }
        case kEventProgress:
            notify(FHN_PROGRESS, static_cast<UINT_PTR>(argumentNumber(params, 0)));
            return S_OK;
        case kEventReadyStateChange:
            notify(FHN_READY_STATE_CHANGE, static_cast<UINT_PTR>(argumentNumber(params, 0)));
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// ---- Notifications ---------------------------------------------------------------------

void ControlSite::notify(UINT code, UINT_PTR f0, UINT_PTR f1, UINT_PTR f2, UINT_PTR f3) {
    NotifyBlock block{};
    block.header.hwndFrom = window_;
    block.header.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(window_, GWLP_ID));
    block.header.code = code;
    block.fields[0] = f0;
    block.fields[1] = f1;
    block.fields[2] = f2;
    block.fields[3] = f3;
    notifyBlock(block);
}

void ControlSite::notifyBlock(NotifyBlock& block) {
    if (HWND parent = GetParent(window_))
        SendMessageW(parent, WM_NOTIFY, block.header.idFrom, reinterpret_cast<LPARAM>(&block));
    bridge::LockGuard lock(listenerLock_);
    // The listener is the host program's own code: its failure is not the player's.
    if (listener_) {
        exceptionBarrier([&] { reinterpret_cast<NotificationListener>(listener_)(window_, listenerUser_, &block); });
    }
}

void ControlSite::resourceMessage(LoadExternalResourceBlock* block) {
    if (!block) return;
    if (!block->ansiUrl) {
        // The sender owns the ANSI form once made; it is kept in its block.
        std::string ansi = toAnsi(block->url);
        block->ansiUrl = static_cast<char*>(CoTaskMemAlloc(ansi.size() + 1));
        if (block->ansiUrl) lstrcpyA(block->ansiUrl, ansi.c_str());
    }
    auto send = [&](UINT code, UINT_PTR url, bool withFlag) {
        NotifyBlock n{};
        n.header.hwndFrom = window_;
        n.header.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(window_, GWLP_ID));
        n.header.code = code;
        n.fields[0] = url;
        n.fields[1] = reinterpret_cast<UINT_PTR>(block->stream);
        if (withFlag) n.fields[2] = static_cast<UINT_PTR>(block->handled);
        notifyBlock(n);
        if (withFlag) block->handled = static_cast<LONG>(n.fields[2]);
    };
    const auto ansi = reinterpret_cast<UINT_PTR>(block->ansiUrl ? block->ansiUrl : "");
    const auto wide = reinterpret_cast<UINT_PTR>(block->url ? block->url : L"");
    send(FHN_RESOURCE_REQUESTED_A, ansi, false);
    send(FHN_LOAD_RESOURCE_A, ansi, true);
    send(FHN_RESOURCE_REQUESTED_W, wide, false);
    send(FHN_LOAD_RESOURCE_W, wide, true);
}

}  // namespace kelvorn::flash
