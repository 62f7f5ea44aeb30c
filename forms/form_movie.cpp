// Putting a form's movie into its player, and the fade thread that animates the form's
// alpha when it is shown and when the main form closes.
#include "forms/form.h"

#include "base/exception_barrier.h"

#include "bridge/system_helpers.h"
#include "flashhost/interception.h"
#include "flashhost/messages.h"
#include "flashhost/player_module.h"

#include <mmsystem.h>

#include <cstdio>
#include <cwchar>
#include <direct.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace kelvorn {

namespace {

constexpr int kGlueResource = 137;
constexpr char kGluePlaceholder[] = "!}id}!";
constexpr std::size_t kGluePlaceholderLength = 6;

std::wstring formFileName(const wchar_t* format, std::int32_t index) {
    wchar_t name[32];
    std::swprintf(name, 32, format, index + 1);
    return name;
}

// Movies ask for their own files under this prefix; the rest of the URL is a path below
// the current directory. The glue movie's loader uses the same text.
constexpr wchar_t kPseudoUrlPrefix[] = L"http://kel/";
constexpr std::size_t kPseudoUrlPrefixLength = 11;
static_assert(sizeof kPseudoUrlPrefix / sizeof(wchar_t) - 1 == kPseudoUrlPrefixLength);
constexpr DWORD kResourceBlock = 1024 * 1024;

std::wstring currentDirectory() {
    wchar_t directory[2048];
    return _wgetcwd(directory, 2048) ? directory : L"";
}

// The glue movie as carried by the executable, or empty.
std::vector<std::uint8_t> glueMovie(HINSTANCE instance) {
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(kGlueResource), L"BIN");
    if (!resource) return {};
    HGLOBAL loaded = LoadResource(instance, resource);
    const auto* bytes = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD size = SizeofResource(instance, resource);
    if (!bytes || !size) return {};
    return {bytes, bytes + size};
}

}  // namespace

namespace {

HRESULT copyExternalResource(const wchar_t* url, IStream** stream) {
    if (!url || !stream || !*stream) return E_FAIL;
    std::wstring path = url;
    if (path.compare(0, kPseudoUrlPrefixLength, kPseudoUrlPrefix) == 0) {
        std::wstring directory = currentDirectory();
        if (!directory.empty() && directory.back() != L'\\') directory += L'\\';
        path = directory + path.substr(kPseudoUrlPrefixLength);
    }
    win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return E_FAIL;
    std::vector<std::uint8_t> block(kResourceBlock);
    DWORD read = 0;
    // A read error ends the copy with what was read so far.
    while (ReadFile(file.get(), block.data(), kResourceBlock, &read, nullptr) && read > 0) {
        if (FAILED((*stream)->Write(block.data(), read, nullptr))) break;
    }
    return S_OK;
}

}  // namespace

// The external-resource handler: a file the movie asks for, from the pseudo-URL prefix
// (relative to the current directory) or by its own path. Declining leaves the URL to the
// Flash host's own binding.
HRESULT CALLBACK loadExternalResource(const wchar_t* url, IStream** stream, flash::FlashPlayerModule*, void*) noexcept {
    return exceptionBarrier(E_FAIL, [&] { return copyExternalResource(url, stream); });
}

void registerExternalResourceHandler(flash::FlashPlayerModule* player) {
    flash::addResourceHandler(player, &loadExternalResource, nullptr);
}

// The glue copy of a form: its placeholder replaced by the form index as six digits.
bool stampGlueMovie(std::vector<std::uint8_t>& glue, std::int32_t index) {
    const std::uint8_t* begin = glue.data();
    const std::uint8_t* end = begin + glue.size();
    const std::uint8_t* at = std::search(begin, end, kGluePlaceholder, kGluePlaceholder + kGluePlaceholderLength);
    if (at == end) return false;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.6d", index);
    std::memcpy(glue.data() + (at - begin), digits, kGluePlaceholderLength);
    return true;
}

void Form::applyScale(bool noScale) {
    const wchar_t* mode = noScale               ? L"NoScale"
                          : scale_ && keepAspect_ ? L"ShowAll"
                          : scale_                ? L"ExactFit"
                                                  : L"NoScale";
    putText(flash::FHM_SCALE_PUT_W, mode);
}

bool Form::loadMovie(FormDefinition& definition, const std::wstring& tempFolder) {
    const int version = definition.movieVersion();
    if (version >= 9) {
        if (putText(flash::FHM_BASE_PUT_W, currentDirectory()) < 0) return false;
        return loadFromMemory(inPreviewWindow_ ? definition.previewMovieBytes() : definition.movieBytes());
    }
    if (version < 8 && !definition.setMovieVersion(8)) return false;
    // A preview plays without the glue movie, straight from memory.
    if (inPreviewWindow_) return loadFromMemory(definition.previewMovieBytes());
    return loadThroughGlue(definition, tempFolder);
}

bool Form::loadFromMemory(const std::vector<std::uint8_t>& bytes) {
    if (!controlWindow_) return false;
    // The player gets its own copy of the bytes before the message returns.
    flash::MovieFromMemoryBlock block{bytes.data(), static_cast<LONG>(bytes.size())};
    if (!SendMessageW(controlWindow_, flash::FHM_LOAD_MOVIE_FROM_MEMORY, 0, reinterpret_cast<LPARAM>(&block))) {
        return false;
    }
    applyScale(false);
    return true;
}

bool Form::loadThroughGlue(FormDefinition& definition, const std::wstring& tempFolder) {
    const std::wstring dataPath = tempFolder + L"\\" + formFileName(L"~swd%d.dat", index_);
    const std::wstring gluePath = tempFolder + L"\\" + formFileName(L"~swd%d.swf", index_);
    if (!definition.writeMovieTo(dataPath)) return false;
    std::vector<std::uint8_t> glue = glueMovie(instance_);
    if (!stampGlueMovie(glue, index_)) return false;
    if (!application_.systemHelpers().writeWholeFile(gluePath, glue.data(), static_cast<std::int32_t>(glue.size()))) {
        return false;
    }
    if (putText(flash::FHM_MOVIE_PUT_W, gluePath) < 0) return false;
    applyScale(fixedMovieSize_);
    // The player's BackgroundColor is 0xRRGGBB like the project's colour, so it goes over
    // unchanged; exchanging red and blue here would paint older movies in the wrong colour.
    return putNumber(flash::FHM_BACKGROUND_COLOR_PUT, static_cast<LONG>(definition.backgroundColour)) >= 0;
}

// --- fade thread ---------------------------------------------------------------------------

bool Form::startFadeThread() {
    // A form that fades neither in nor out gives the thread nothing to do but wake up
    // every 10 ms; its start and its stop are a measurable part of a cold start.
    if (!fadeIn_ && !fadeOut_) return true;
    fadeQuit_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!fadeQuit_) return false;
    DWORD id = 0;
    fadeThread_.reset(CreateThread(nullptr, 0, &Form::fadeThreadMain, this, 0, &id));
    return static_cast<bool>(fadeThread_);
}

void Form::stopFadeThread() {
    if (!fadeThread_) return;
    SetEvent(fadeQuit_.get());
    if (WaitForSingleObject(fadeThread_.get(), 10000) == WAIT_TIMEOUT) {
        DWORD code = 0;
        GetExitCodeThread(fadeThread_.get(), &code);
        TerminateThread(fadeThread_.get(), code);
    }
    fadeThread_.reset();
    fadeQuit_.reset();
}

DWORD WINAPI Form::fadeThreadMain(void* parameter) noexcept {
    exceptionBarrier([&] { static_cast<Form*>(parameter)->fadeLoop(); });
    return 0;
}

void Form::fadeLoop() {
    bool inStarted = false, inDone = false, outStarted = false, outDone = false;
    DWORD stamp = 0;
    std::uint32_t accumulated = 0;
    // One fade step: k whole intervals have passed since the last applied step. An
    // interval of 0 jumps straight to the end.
    auto steps = [&]() -> std::int32_t {
        const DWORD now = timeGetTime();
        accumulated += now - stamp;
        stamp = now;
        const std::uint32_t interval = fadeInterval_;
        if (interval == 0) return 256;
        if (accumulated < interval) return 0;
        const std::uint32_t k = accumulated / interval;
        accumulated -= k * interval;
        return static_cast<std::int32_t>(k);
    };
    while (WaitForSingleObject(fadeQuit_.get(), 10) == WAIT_TIMEOUT) {
        if (!movieLoaded_) continue;
        if (fadeIn_ && !inDone) {
            if (!inStarted) {
                inStarted = true;
                stamp = timeGetTime();
            }
            if (const std::int32_t k = steps()) {
                std::int32_t alpha = currentAlpha_ + k;
                if (alpha > targetAlpha_) {
                    alpha = targetAlpha_;
                    inDone = true;
                }
                currentAlpha_ = alpha;
                applyAlpha(alpha);
            }
        }
        if (fadeOut_ && closeRequested_ && !outDone) {
            if (!outStarted) {
                outStarted = true;
                stamp = timeGetTime();
                accumulated = 0;
            }
            if (const std::int32_t k = steps()) {
                std::int32_t alpha = currentAlpha_ - k;
                if (alpha < 0) {
                    // The form keeps its alpha value for a later show; it is hidden instead.
                    alpha = targetAlpha_;
                    ShowWindow(window(), SW_HIDE);
                    outDone = true;
                }
                currentAlpha_ = alpha;
                applyAlpha(alpha);
                if (outDone && isMainForm()) {
                    exitRequested_ = true;
                    // Wakes the message loop, which checks the flag after every message.
                    PostMessageW(window(), WM_NULL, 0, 0);
                }
            }
        }
    }
}

}  // namespace kelvorn
