// The owner of a C-library file (Windows-free). A file whose close result counts, one just
// written whose buffered tail reaches the disk only then, is closed with
// `std::fclose(file.release())` so that the result can be checked.
#pragma once

#include <cstdio>
#include <memory>

namespace kelvorn {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace kelvorn
