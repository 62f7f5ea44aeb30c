/*
 * Reads come from the writer's bytes until keepUnread, and from a copy of the unread tail
 * afterwards. In both cases position_ stays an offset into the whole written data, and keptFrom_
 * marks where the copy begins. That way Read, Seek and Stat give the same numbers before and after
 * the copy.
 */
#include "flashhost/written_bytes_stream.h"

#include <cstring>
#include <new>

namespace kelvorn::flash {

// Runs only once. Example: with size 100 and position 30, 70 bytes are copied and keptFrom_
// becomes 30, so a later read at position 50 takes owned_[20].
void WrittenBytesStream::keepUnread() {
    if (kept_) return;
    kept_ = true;
    const ULONG unread = size_ - position_;
    if (unread) {
        owned_.reset(new (std::nothrow) BYTE[unread]);
        if (owned_) std::memcpy(owned_.get(), bytes_ + position_, unread);
        else size_ = position_;  // no memory for the rest: the data ends where the reading stood
    }
    keptFrom_ = position_;
    // The owner's pointer is dropped so that nothing can reach that memory after the write
    // returns.
    bytes_ = nullptr;
}

STDMETHODIMP WrittenBytesStream::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
        *out = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) WrittenBytesStream::AddRef() { return InterlockedIncrement(&refs_); }

STDMETHODIMP_(ULONG) WrittenBytesStream::Release() {
    const LONG n = InterlockedDecrement(&refs_);
    // Returns the local count, not the member, because the object may be gone by now.
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP WrittenBytesStream::Read(void* into, ULONG count, ULONG* read) {
    if (read) *read = 0;
    if (count && !into) return STG_E_INVALIDPOINTER;
    // The count is clipped to what is left. S_FALSE reports a short read, which includes reading 0
    // bytes at the end.
    const ULONG n = count < size_ - position_ ? count : size_ - position_;
    if (n) std::memcpy(into, kept_ ? owned_.get() + (position_ - keptFrom_) : bytes_ + position_, n);
    position_ += n;
    if (read) *read = n;
    return n < count ? S_FALSE : S_OK;
}

STDMETHODIMP WrittenBytesStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) {
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR) base = position_;
    else if (origin == STREAM_SEEK_END) base = size_;
    else if (origin != STREAM_SEEK_SET) return STG_E_INVALIDFUNCTION;
    const LONGLONG target = base + move.QuadPart;
    const LONGLONG first = kept_ ? static_cast<LONGLONG>(keptFrom_) : 0;
    // Valid targets run from first to size_, with the end itself allowed. After keepUnread,
    // anything before keptFrom_ is refused, and a negative target always fails.
    if (target < first || target > static_cast<LONGLONG>(size_)) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONG>(target);
    if (at) at->QuadPart = position_;
    return S_OK;
}

STDMETHODIMP WrittenBytesStream::Stat(STATSTG* stat, DWORD) {
    if (!stat) return STG_E_INVALIDPOINTER;
    // Only the type, size and mode are filled in; every other field, the name included, stays
    // zero.
    ZeroMemory(stat, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = size_;
    stat->grfMode = STGM_READ;
    return S_OK;
}

}  // namespace kelvorn::flash
