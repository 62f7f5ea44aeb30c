// A read-only stream over bytes another party owns for a while.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <memory>

namespace kelvorn::flash {

// The bytes of one write, handed to the player's OnDataAvailable where they lie instead of
// copied: a forward-reading stream over the writer's memory for the length of the write.
// The player may keep the stream and read the rest later, as it may a download's stream;
// before the write returns, what it has not read yet is copied into the stream's own
// memory, so the writer's bytes are never read after. Bytes already read are gone then,
// as in a download: a seek back before them fails.
class WrittenBytesStream final : public IStream {
public:
    WrittenBytesStream(const void* bytes, ULONG size) : bytes_(static_cast<const BYTE*>(bytes)), size_(size) {}

    // Called before the owner's bytes go: the unread rest is copied, the rest forgotten.
    void keepUnread();

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Read(void* into, ULONG count, ULONG* read) override;
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override;
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~WrittenBytesStream() = default;
    LONG refs_ = 1;
    const BYTE* bytes_;  // the owner's, until keepUnread
    std::unique_ptr<BYTE[]> owned_;
    ULONG size_;
    ULONG position_ = 0;
    ULONG keptFrom_ = 0;
    bool kept_ = false;
};

}  // namespace kelvorn::flash
