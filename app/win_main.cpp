// The process's entry point. The command line and show state are not used: a projector
// is configured by its payload alone.
#include "app/app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    return kelvorn::runProjector(instance);
}
