// A form of this process as the runtime makes one: the form window class registered, the
// stand-in player loaded from this program's resource "BIN" 135, and a blank movie of its
// own. Shared by the tests and the benchmark that raise events into it directly.
#pragma once

#include "forms/form.h"

#include <memory>

namespace kelvorn::testing {

// Not the main form, so that its window's end does not stop a dispatcher. Null (with the
// reason on stderr) when the player or the movie did not come up within ten seconds.
std::unique_ptr<Form> makeStandinForm(bool actionScript3);

}  // namespace kelvorn::testing
