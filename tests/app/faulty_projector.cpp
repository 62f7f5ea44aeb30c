// A projector runtime whose start-up fails right after the runtime modules are written,
// as a later step (a form, a built-in class) may fail. It prints the temporary folder it
// made, once its modules are all there, so that the test can check that the folder is
// gone after the process has ended.
#include "app/app.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool reportFolderAndFail(const kelvorn::ProjectorApp& app) {
    const std::wstring& folder = app.tempFolder();
    bool complete = !folder.empty();
    for (std::size_t i = 0; i < app.settings().runtimeModules.size(); ++i) {
        const std::wstring module = folder + L"\\" + std::to_wstring(i) + L".kex";
        complete = complete && GetFileAttributesW(module.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::printf("%ls\n", complete ? folder.c_str() : L"incomplete");
    std::fflush(stdout);
    return false;
}

}  // namespace

int main() {
    kelvorn::testing::setStartUpProbe(reportFolderAndFail);
    return kelvorn::runProjector(GetModuleHandleW(nullptr));
}
