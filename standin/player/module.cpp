// The DLL's entry points: DllMain keeps the image base, DllGetClassObject makes players.
#include "standin/player/player.h"

#include "base/com_barrier.h"

namespace kelvorn::standin {

// Set by DllMain when the process attaches.
HINSTANCE g_instance = nullptr;
// Counts live players, through their LiveObject member, plus LockServer locks.
LONG g_objects = 0;

namespace {

// A single static factory that lives as long as the DLL, so its reference count is fixed.
class ClassFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return 2; }   // static object
    // Never deletes: the factory is a global.
    STDMETHODIMP_(ULONG) Release() noexcept override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is not supported.
        if (outer) return CLASS_E_NOAGGREGATION;
        // The new player starts with one reference, which the ComPtr takes over. QueryInterface
        // adds the caller's reference, so if the IID is unknown the player is released along with
        // the ComPtr.
        return comBarrier([&] { return win::ComPtr<Player>::adopt(new Player)->QueryInterface(iid, out); });
    }
    STDMETHODIMP LockServer(BOOL lock) noexcept override {
        // Locks share the counter with live players, so a locked server reports that it cannot
        // unload.
        if (lock) InterlockedIncrement(&g_objects); else InterlockedDecrement(&g_objects);
        return S_OK;
    }
};

ClassFactory g_factory;

}  // namespace
}  // namespace kelvorn::standin

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) kelvorn::standin::g_instance = instance;
    // The player's window class is given back when the DLL leaves the process.
    if (reason == DLL_PROCESS_DETACH) kelvorn::standin::unregisterWindowClass();
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the player class is served.
    if (clsid != kelvorn::flash::kPlayerClsid) return CLASS_E_CLASSNOTAVAILABLE;
    return kelvorn::standin::g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // S_FALSE while any player or lock remains.
    return kelvorn::standin::g_objects == 0 ? S_OK : S_FALSE;
}
