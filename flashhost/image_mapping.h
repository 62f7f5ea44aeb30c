// Mapping a DLL's file image into memory by hand, trusting nothing in it: every header,
// directory, table and name is checked against the bytes given and the image's size
// before it is read, an import that cannot be resolved fails the load, and each section
// gets the protection its characteristics ask for once relocation and imports are done.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvorn::flash {

class FlashPlayerModule;

// The mapped image as ranges relative to its base; every read through it is checked.
struct ImageView {
    const uint8_t* base = nullptr;
    uint32_t size = 0;

    bool contains(uint32_t rva, uint64_t length) const noexcept {
        return base && rva <= size && length <= size - rva;
    }
    template <typename T>
    const T* at(uint32_t rva, uint64_t count = 1) const noexcept {
        return contains(rva, count * sizeof(T)) ? reinterpret_cast<const T*>(base + rva) : nullptr;
    }
    // A NUL-terminated string that ends inside the image, or null.
    const char* string(uint32_t rva) const noexcept {
        if (!contains(rva, 1)) return nullptr;
        const void* end = std::memchr(base + rva, 0, size - rva);
        return end ? reinterpret_cast<const char*>(base + rva) : nullptr;
    }
    // Data directory `index` when the image has it and it lies wholly inside; null for an
    // absent directory and for one that does not fit (`fits` tells the two apart).
    const IMAGE_DATA_DIRECTORY* directory(int index, bool* fits = nullptr) const noexcept;
};

// The view of a module's loaded image; empty when nothing is loaded.
ImageView imageView(const FlashPlayerModule* module) noexcept;

// Maps `file` into the module (unloading an image it had), resolves its imports through
// the module's interception lookup and calls its entry point. Empty on success, else why
// the image was refused; a refused image leaves nothing loaded.
std::string mapImage(FlashPlayerModule* module, const uint8_t* file, size_t size);

// Calls the entry point's detach reasons, releases the image and its dependencies.
void unloadImage(FlashPlayerModule* module);

}  // namespace kelvorn::flash
