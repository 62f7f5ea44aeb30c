// kel.System.Registry: values under HKEY_CURRENT_USER read and written, under
// HKEY_LOCAL_MACHINE read.
#pragma once

#include "runtime_module.h"

namespace kelvorn::modules::system {

RuntimeModule& registry();

}  // namespace kelvorn::modules::system
