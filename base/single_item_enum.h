// An enumerator over one COM object: what a container hands out for the one control it
// holds, and a control for its one connection point. Next gives the object once, then the
// end; Reset starts over; a clone carries on from the same place.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <new>
#include <utility>

#include "base/unique_handle.h"

namespace kelvorn::win {

// Enum is the enumerator interface (IEnumUnknown, IEnumConnectionPoints, ...) and Item the
// interface it hands out; enumIid is Enum's interface id.
template <typename Enum, typename Item>
class SingleItemEnum final : public Enum {
public:
    // A new enumerator over `item` (may be null: then it is empty), or null when memory ran out.
    static SingleItemEnum* make(REFIID enumIid, Item* item) noexcept {
        return new (std::nothrow) SingleItemEnum(enumIid, ComPtr<Item>::share(item));
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == enumIid_) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() noexcept override {
        const LONG n = InterlockedDecrement(&refs_);
        if (!n) delete this;
        return n;
    }
    STDMETHODIMP Next(ULONG count, Item** out, ULONG* fetched) noexcept override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        if (count && !done_ && item_) {
            out[0] = ComPtr<Item>(item_).detach();
            done_ = true;
            n = 1;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) noexcept override {
        const bool skippedPastTheEnd = count > (done_ || !item_ ? 0u : 1u);
        if (count) done_ = true;
        return skippedPastTheEnd ? S_FALSE : S_OK;
    }
    STDMETHODIMP Reset() noexcept override {
        done_ = false;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum** out) noexcept override {
        if (!out) return E_POINTER;
        auto* copy = new (std::nothrow) SingleItemEnum(enumIid_, item_);
        *out = copy;
        if (!copy) return E_OUTOFMEMORY;
        copy->done_ = done_;
        return S_OK;
    }

private:
    SingleItemEnum(REFIID enumIid, ComPtr<Item> item) noexcept : enumIid_(enumIid), item_(std::move(item)) {}
    ~SingleItemEnum() = default;

    LONG refs_ = 1;
    const IID enumIid_;
    ComPtr<Item> item_;
    bool done_ = false;
};

}  // namespace kelvorn::win
