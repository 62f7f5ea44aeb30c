// The C++ runtime's default terminate handler, replaced for the runtime and the libraries
// it writes out. The library's own handler prints the demangled type of the exception to
// the standard error stream, which a windowed program does not have, and it links the
// whole demangler (about 45 KB) to do so. The projector sets a handler of its own as soon
// as it starts; until then, and in a library that sets none, terminating is aborting.
//
// The definition takes the place of the library's because the linker only pulls an
// archive member for a symbol nothing has defined yet: this file must be linked as an
// object of the program itself, never from a static library.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    std::abort();
}

}  // namespace __gnu_cxx
