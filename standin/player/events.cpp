// The event connection point: the sinks a container advises and the events fired to them.
#include "standin/player/player.h"

namespace kelvorn::standin {

namespace {

class ConnectionEnum : public IEnumConnectionPoints {
public:
    explicit ConnectionEnum(IConnectionPoint* point) : point_(point) { point_->AddRef(); }
    virtual ~ConnectionEnum() { point_->Release(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) { *out = this; AddRef(); return S_OK; }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (!n) delete this;
        return n;
    }
    STDMETHODIMP Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
        ULONG n = 0;
        if (count && !done_) { out[0] = point_; point_->AddRef(); done_ = true; n = 1; }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override { if (count) done_ = true; return S_OK; }
    STDMETHODIMP Reset() override { done_ = false; return S_OK; }
    STDMETHODIMP Clone(IEnumConnectionPoints** out) override {
        if (!out) return E_POINTER;
        auto* copy = new ConnectionEnum(point_);
        copy->done_ = done_;
        *out = copy;
        return S_OK;
    }
private:
    LONG refs_ = 1;
    IConnectionPoint* point_;
    bool done_ = false;
};

}  // namespace

// ---- EventConnection -------------------------------------------------------------------

STDMETHODIMP EventConnection::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) { *out = this; AddRef(); return S_OK; }
    *out = nullptr;
    return E_NOINTERFACE;
}
STDMETHODIMP_(ULONG) EventConnection::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) EventConnection::Release() { return owner_->Release(); }
STDMETHODIMP EventConnection::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = flash::kPlayerEventsIid;
    return S_OK;
}
STDMETHODIMP EventConnection::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = owner_;
    owner_->AddRef();
    return S_OK;
}
STDMETHODIMP EventConnection::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    IDispatch* dispatch = nullptr;
    if (FAILED(sink->QueryInterface(flash::kPlayerEventsIid, reinterpret_cast<void**>(&dispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    sinks_[*cookie] = dispatch;
    return S_OK;
}
STDMETHODIMP EventConnection::Unadvise(DWORD cookie) {
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    IDispatch* sink = it->second;
    sinks_.erase(it);
    sink->Release();
    return S_OK;
}
STDMETHODIMP EventConnection::EnumConnections(IEnumConnections** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
std::vector<IDispatch*> EventConnection::sinks() const {
    std::vector<IDispatch*> list;
    for (auto& [cookie, sink] : sinks_) list.push_back(sink);
    return list;
}
void EventConnection::releaseAll() {
    for (auto& [cookie, sink] : sinks_) sink->Release();
    sinks_.clear();
}

// ---- Player: connection points and events ---------------------------------------------

STDMETHODIMP Player::EnumConnectionPoints(IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = new ConnectionEnum(&events_);
    return S_OK;
}
STDMETHODIMP Player::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != flash::kPlayerEventsIid) return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
}

void Player::fire(DISPID id, VARIANT* args, UINT count) {
    DISPPARAMS params{args, nullptr, count, 0};
    AddRef();  // a sink may release the player while it handles the event
    for (IDispatch* sink : events_.sinks()) {
        VARIANT result;
        VariantInit(&result);
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
    }
    Release();
}

}  // namespace kelvorn::standin
