// The bytes of one stored block (a movie, an embedded file, an image), in memory of
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvorn {

// Read from a file, a large block is placed at the offset within a page that its bytes
// have in the file. The system then copies its file cache into the block page for page;
// a block whose start is off by even a few bytes makes every copied page straddle two,
// which costs a tenth to a fifth more time to read a file of megabytes. Room is made
// uninitialised: zero-filling hundreds of megabytes before reading them would cost a
// third of the reading time.
class StoredBytes {
public:
    StoredBytes() noexcept = default;
    StoredBytes(const StoredBytes& other);
    StoredBytes& operator=(const StoredBytes& other);
    StoredBytes(StoredBytes&& other) noexcept;
    StoredBytes& operator=(StoredBytes&& other) noexcept;
    ~StoredBytes();

    // Room for `size` bytes, uninitialised, in place of what was held; the first byte at
    // `pageOffset` within a page when the block is large enough for it to matter.
    // Throws std::bad_alloc.
    void makeRoom(std::size_t size, std::uint64_t pageOffset = 0);
    void assign(std::span<const std::uint8_t> bytes);
    void clear() noexcept;

    std::uint8_t* data() noexcept { return bytes_; }
    const std::uint8_t* data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::uint8_t* begin() noexcept { return bytes_; }
    std::uint8_t* end() noexcept { return bytes_ + size_; }
    const std::uint8_t* begin() const noexcept { return bytes_; }
    const std::uint8_t* end() const noexcept { return bytes_ + size_; }
    std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }

    friend bool operator==(const StoredBytes& a, const StoredBytes& b) noexcept;

private:
    void release() noexcept;

    std::uint8_t* block_ = nullptr;  // as allocated
    std::uint8_t* bytes_ = nullptr;  // the first byte, within block_
    std::size_t size_ = 0;
    bool pagePlaced_ = false;  // allocated on a page boundary, freed as such
};

}  // namespace kelvorn
