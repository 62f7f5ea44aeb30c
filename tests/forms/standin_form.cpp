#include "standin_form.h"

#include "app/app.h"
#include "host_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace kelvorn::testing {
namespace {

void registerFormClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Form::procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kFormWindowClass;
    RegisterClassExW(&windowClass);  // a second form finds it registered already
}

// The application the forms belong to, as a projector's forms belong to theirs, with the
// stand-in player this program carries as resource "BIN" 135 loaded as start-up loads it.
ProjectorApp& application() {
    static ProjectorApp app;
    // The static initializer calls loadPlayer only on the first call; a failed load is not retried
    // and shows up as a null playerModule() in makeStandinForm.
    static const bool loaded = app.loadPlayer();
    (void)loaded;
    return app;
}

}  // namespace

std::unique_ptr<Form> makeStandinForm(bool actionScript3) {
    if (!application().playerModule()) {
        std::fprintf(stderr, "the stand-in player did not load\n");
        return nullptr;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerFormClass(instance);
    const std::wstring movie = writeTempFile(L"events.swf", makeSwf(10, 400, 300, ""));
    FormDefinition definition;
    definition.name = L"main";
    definition.x = definition.y = 40;
    definition.width = 400;
    definition.height = 300;
    definition.borderStyle = 1;
    definition.systemMenu = definition.visible = true;
    definition.caption = L"events";
    if (!definition.readMovieFrom(std::filesystem::path(movie))) {
        std::fprintf(stderr, "cannot read the movie\n");
        return nullptr;
    }
    auto form = std::make_unique<Form>(application(), 1, nullptr, instance, nullptr);
    // The folder is the movie path up to and including its last backslash; with no backslash,
    // rfind gives npos, npos + 1 wraps to 0 and the folder is empty.
    const std::wstring folder = movie.substr(0, movie.rfind(L'\\') + 1);
    // Both steps must succeed: create makes the window, then pumpUntil waits up to 10000 for
    // movieLoaded; either failure returns null.
    if (!form->create(instance, definition, folder) || !pumpUntil([&] { return form->movieLoaded(); }, 10000)) {
        std::fprintf(stderr, "the form did not come up\n");
        return nullptr;
    }
    form->actionScript3 = actionScript3 ? 1 : 0;
    return form;
}

}  // namespace kelvorn::testing
