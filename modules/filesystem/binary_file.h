// kel.FileSystem.BinaryFile: files opened by number, read and written in pieces as base64.
#pragma once

#include "runtime_module.h"

namespace kelvorn::modules::files {

RuntimeModule& binaryFiles();

}  // namespace kelvorn::modules::files
