// Where the runtime's own bytes end in a projector file. A projector is the runtime's
// executable image with the payload appended, and the payload marker never occurs inside
// the runtime, so the search for it can start where the image's last section ends instead
// of at the first byte: the runtime's megabytes are then never read at start-up.
#pragma once

#include <cstdint>
#include <span>

namespace kelvorn {

// The file offset just past the raw data of the last section of the PE image whose
// headers start `head` (the first bytes of a file of `fileSize` bytes). 0, meaning
// "search from the start", when `head` is not a PE image, its section table does not
// lie inside `head`, or a section claims bytes past the end of the file.
std::uint64_t imageDataEnd(std::span<const std::uint8_t> head, std::uint64_t fileSize) noexcept;

// How many leading bytes of a file imageDataEnd needs to see (the headers of any image
// the runtime is built as, with room for many sections).
inline constexpr std::size_t kImageHeadBytes = 4096;

}  // namespace kelvorn
