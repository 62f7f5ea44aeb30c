/*
 * Implements StoredBytes, an owning byte buffer whose large blocks are allocated on a page
 * boundary, with the first byte shifted to a chosen offset within the page. makeRoom is the only
 * place that allocates. assign, and through it the copy operations, fill a fresh object and move
 * it in. release frees with the form of operator delete that matches pagePlaced_.
 */
#include "payload/stored_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kelvorn {
namespace {

constexpr std::size_t kPageBytes = 4096;
// Below this a block is copied in a few pages at most, and placing it would cost a
// page of memory for nothing.
constexpr std::size_t kPlacedFrom = 64 * 1024;

}  // namespace

// The copy gets its own block through assign, so the two objects never share memory.
StoredBytes::StoredBytes(const StoredBytes& other) { assign(other); }

StoredBytes& StoredBytes::operator=(const StoredBytes& other) {
    if (this != &other) assign(other);
    return *this;
}

// The source is left empty, so its destructor frees nothing.
StoredBytes::StoredBytes(StoredBytes&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      pagePlaced_(std::exchange(other.pagePlaced_, false)) {}

StoredBytes& StoredBytes::operator=(StoredBytes&& other) noexcept {
    if (this != &other) {
        // The held block must be freed before the pointers are overwritten, or it would be lost.
        release();
        block_ = std::exchange(other.block_, nullptr);
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        pagePlaced_ = std::exchange(other.pagePlaced_, false);
    }
    return *this;
}

StoredBytes::~StoredBytes() { release(); }

void StoredBytes::release() noexcept {
    // Memory from the aligned operator new must go back through the aligned delete. With block_
    // null, either delete does nothing.
    if (pagePlaced_) {
        ::operator delete(block_, std::align_val_t{kPageBytes});
    } else {
        ::operator delete(block_);
    }
    block_ = bytes_ = nullptr;
    size_ = 0;
    pagePlaced_ = false;
}

void StoredBytes::makeRoom(std::size_t size, std::uint64_t pageOffset) {
    release();
    // For size 0 all pointers stay null, so data() is null and empty() is true.
    if (size == 0) return;
    if (size < kPlacedFrom) {
        block_ = static_cast<std::uint8_t*>(::operator new(size));
        bytes_ = block_;
    } else {
        // For example, pageOffset 10000 gives 10000 % 4096 = 1808: the block is size + 1808 bytes
        // and bytes_ starts 1808 bytes into it.
        const std::size_t offset = static_cast<std::size_t>(pageOffset % kPageBytes);
        // This refuses a size whose sum with the offset would wrap around.
        if (size > static_cast<std::size_t>(-1) - offset) throw std::bad_alloc();
        block_ = static_cast<std::uint8_t*>(::operator new(size + offset, std::align_val_t{kPageBytes}));
        bytes_ = block_ + offset;
        pagePlaced_ = true;
    }
    size_ = size;
}

void StoredBytes::assign(std::span<const std::uint8_t> bytes) {
    if (bytes.data() == bytes_ && bytes.size() == size_) return;
    // The bytes are built in a separate object first, so a source lying inside this buffer stays
    // readable until it is copied, and a failed allocation leaves this object unchanged.
    StoredBytes copy;
    copy.makeRoom(bytes.size());
    // memcpy with a null pointer is undefined even for zero bytes, and an empty span may be null.
    if (!bytes.empty()) std::memcpy(copy.bytes_, bytes.data(), bytes.size());
    *this = std::move(copy);
}

void StoredBytes::clear() noexcept { release(); }

bool operator==(const StoredBytes& a, const StoredBytes& b) noexcept {
    // Sizes and contents are compared, so two empty buffers compare equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace kelvorn
