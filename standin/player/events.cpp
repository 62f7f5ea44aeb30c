// The event connection point: the sinks a container advises and the events fired to them.
#include "standin/player/player.h"

#include "base/com_barrier.h"
#include "base/single_item_enum.h"

namespace kelvorn::standin {

// ---- EventConnection -------------------------------------------------------------------

STDMETHODIMP EventConnection::QueryInterface(REFIID iid, void** out) noexcept {
    // Only IUnknown and IConnectionPoint are answered, both with this same object; any other IID
    // clears `*out` and fails.
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) { *out = this; AddRef(); return S_OK; }
    *out = nullptr;
    return E_NOINTERFACE;
}
// The connection point is a member of its player and keeps no count of its own: both AddRef and
// Release go to the owner, so a sink or enumerator holding it keeps the whole player alive.
STDMETHODIMP_(ULONG) EventConnection::AddRef() noexcept { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) EventConnection::Release() noexcept { return owner_->Release(); }
// Reports the player's event interface, the one IID that FindConnectionPoint accepts.
STDMETHODIMP EventConnection::GetConnectionInterface(IID* iid) noexcept {
    if (!iid) return E_POINTER;
    *iid = flash::kPlayerEventsIid;
    return S_OK;
}
STDMETHODIMP EventConnection::GetConnectionPointContainer(IConnectionPointContainer** out) noexcept {
    if (!out) return E_POINTER;
    *out = win::ComPtr<IConnectionPointContainer>::share(owner_).detach();
    return S_OK;
}
STDMETHODIMP EventConnection::Advise(IUnknown* sink, DWORD* cookie) noexcept {
    if (!sink || !cookie) return E_POINTER;
    win::ComPtr<IDispatch> dispatch;
    // A sink that lacks the event interface is still taken if it answers IDispatch, since events
    // reach it only through Invoke.
    if (FAILED(sink->QueryInterface(flash::kPlayerEventsIid, dispatch.putVoid())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, dispatch.putVoid())))
        return CONNECT_E_CANNOTCONNECT;
    // Cookies count up from 1 and are never reused: after two advises and Unadvise(1), the next
    // advise gets 3.
    return comBarrier([&] {
        sinks_[nextCookie_] = std::move(dispatch);
        *cookie = nextCookie_++;
    });
}
STDMETHODIMP EventConnection::Unadvise(DWORD cookie) noexcept {
    // An unknown or already removed cookie gives CONNECT_E_NOCONNECTION and changes nothing.
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    const win::ComPtr<IDispatch> sink = std::move(it->second);  // released once it is out of the list
    sinks_.erase(it);
    return S_OK;
}
STDMETHODIMP EventConnection::EnumConnections(IEnumConnections** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
void EventConnection::releaseAll() {
    const std::map<DWORD, win::ComPtr<IDispatch>> sinks = std::move(sinks_);  // released once the list is empty
    // A moved-from map is only valid, not surely empty; clearing it makes the list empty for
    // certain.
    sinks_.clear();
}

// ---- Player: connection points and events ---------------------------------------------

STDMETHODIMP Player::EnumConnectionPoints(IEnumConnectionPoints** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    *out = win::SingleItemEnum<IEnumConnectionPoints, IConnectionPoint>::make(IID_IEnumConnectionPoints, &events_);
    // The enumerator holds one item, this player's event connection point; a null result from make
    // is reported as out of memory.
    return *out ? S_OK : E_OUTOFMEMORY;
}
STDMETHODIMP Player::FindConnectionPoint(REFIID iid, IConnectionPoint** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the player event interface has a connection point here.
    if (iid != flash::kPlayerEventsIid) return CONNECT_E_NOCONNECTION;
    *out = win::ComPtr<IConnectionPoint>::share(&events_).detach();
    return S_OK;
}

void Player::fire(DISPID id, VARIANT* args, UINT count) {
    // The arguments are positional only, with no named ones.
    DISPPARAMS params{args, nullptr, count, 0};
    const auto alive = keepAlive();  // a sink may release the player while it handles the event
    events_.forEachSink([&](IDispatch* sink) {
        // Each sink's result is dropped, and so is its HRESULT: a failing sink does not keep the
        // event from the ones after it.
        win::UniqueVariant result;
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.get(), nullptr, nullptr);
    });
}

}  // namespace kelvorn::standin
