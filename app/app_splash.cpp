// The application's splash: where and how long the settings' picture is shown.
#include "app/app.h"

namespace kelvorn {

bool ProjectorApp::runSplash() {
    if (!settings_.splash) return true;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int width = settings_.splashWidth;
    const int height = settings_.splashHeight;
    {
        const std::optional<std::vector<std::uint8_t>> image = settings_.splashImage();
        if (!image) return true;
        if (mainForm_) {
            splash_.showSplash(*image, settings_.splashDuration, mainWindow(), instance_,
                               screenWidth / 2 - width / 2, screenHeight / 2 - height / 2, width, height, mainForm_);
        }
    }
    // A splash that could not be shown (a picture that is no BMP) ends the wait at once.
    splash_.waitUntilDone();
    Sleep(25);
    splash_.closeSplash();
    Sleep(25);
    return true;
}

}  // namespace kelvorn
