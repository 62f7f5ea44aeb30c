// libFuzzer target: any bytes as a projector. Reading must fail or succeed cleanly, and
// whatever it read must be usable by the runtime's accessors.
#include "payload/payload.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvorn::ProjectorSettings settings;
    if (!kelvorn::readPayload(std::span(data, size), settings)) return 0;
    for (const auto& form : settings.forms) {
        (void)form.movieBytes();
        (void)form.movieVersion();
        (void)form.previewMovieBytes();
        (void)form.maskBitmap();
    }
    (void)settings.splashImage();
    (void)settings.secondImage.decompressed();
    (void)settings.password.text();
    (void)settings.globalVariables();
    for (const auto& [name, value] : settings.secureVariableTable) (void)value.text();
    for (const auto& value : settings.reservedList) (void)value.text();
    for (const auto& [name, file] : settings.embeddedFileTable) (void)file.unscrambled();
    return 0;
}
