// The C library's files as the payload code uses them: one owner per open file, 64-bit
// offsets on both systems, whole-file reading with allocation failure as a result.
#pragma once

#include "base/unique_file.h"
#include "payload/payload.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace kelvorn::payload_io {

using kelvorn::UniqueFile;

// Opened for reading, or created (truncated) for reading and writing.
UniqueFile openFile(const NativePath& path, bool write);
bool seekFile(std::FILE* f, std::uint64_t offset);
// The size, the file positioned at its start again.
std::optional<std::uint64_t> fileSize(std::FILE* f);
std::optional<std::vector<std::uint8_t>> readWholeFile(const NativePath& path);

}  // namespace kelvorn::payload_io
