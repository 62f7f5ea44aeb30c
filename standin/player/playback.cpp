// The stand-in playing its movie: the frame timer, the pointer on the stage, and drawing
// the stage with the movie renderer into the window or the container's device context.
#include <algorithm>
#include <cmath>

#include "standin/player/edge_smoothing.h"
#include "standin/player/player.h"
#include "standin/player/transcript.h"

namespace kelvorn::standin {

namespace gp = Gdiplus;

namespace {

// The timer runs faster than the frame rate and the stage steps by the time that really
// passed, so frames keep the movie's rate however late the timer messages come.
UINT timerInterval(double frameMilliseconds) {
    return static_cast<UINT>(std::clamp(frameMilliseconds / 2, 10.0, 50.0));
}

COLORREF colorRef(long rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The movie's code of a special key; 0 for the others, whose characters come as WM_CHAR.
uint8_t specialKeyCode(WPARAM key) {
    switch (key) {
        case VK_LEFT: return 1;
        case VK_RIGHT: return 2;
        case VK_HOME: return 3;
        case VK_END: return 4;
        case VK_INSERT: return 5;
        case VK_DELETE: return 6;
        case VK_BACK: return 8;
        case VK_RETURN: return 13;
        case VK_UP: return 14;
        case VK_DOWN: return 15;
        case VK_PRIOR: return 16;
        case VK_NEXT: return 17;
        case VK_TAB: return 18;
        case VK_ESCAPE: return 19;
        default: return 0;
    }
}

bool contains(const std::wstring& text, wchar_t c) {
    return text.find(c) != std::wstring::npos || text.find(static_cast<wchar_t>(towlower(c))) != std::wstring::npos;
}

}  // namespace

void Player::fsCommand(const std::wstring& command, const std::wstring& args) {
    win::UniqueBstr commandText(SysAllocString(command.c_str())), argsText(SysAllocString(args.c_str()));
    VARIANT v[2];
    v[0].vt = VT_BSTR;  // arguments first: Invoke takes them in reverse order
    v[0].bstrVal = argsText.get();
    v[1].vt = VT_BSTR;
    v[1].bstrVal = commandText.get();
    fire(flash::kEventFsCommand, v, 2);
}

void Player::startPlayback(std::unique_ptr<player::Movie> movie) {
    renderer_.reset();
    stage_.reset();
    content_ = std::move(movie);
    stage_ = std::make_unique<player::Stage>(*content_);
    stage_->onFsCommand = [this](const std::string& command, const std::string& args) {
        fsCommand(fromUtf8(command), fromUtf8(args));
    };
    // Other URLs would open a browser window: a projector's movie has no page to leave.
    stage_->onGetUrl = [](const std::string&, const std::string&) {};
    renderer_ = std::make_unique<MovieRenderer>(*content_);
    stage_->setLoop(loop_ != VARIANT_FALSE);
    stage_->start();
    stage_->takeDirty();  // the whole stage is drawn anyway
    QueryPerformanceCounter(&lastFrameTime_);
    if (HWND window = timerWindow()) {
        frameTimerOn_ = SetTimer(window, kFrameTimerId, timerInterval(stage_->frameMilliseconds()), nullptr) != 0;
    }
}

void Player::frameTimer() {
    if (!stage_) return;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    const double elapsed = 1000.0 * static_cast<double>(now.QuadPart - lastFrameTime_.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    lastFrameTime_ = now;
    if (stage_->advance(elapsed) > 0) invalidateStage(stage_->takeDirty());
}

void Player::pointerEvent(UINT msg, WPARAM keys, int x, int y) {
    if (!stage_) return;
    // A release outside the window never reached the player: the next move tells.
    if (msg == WM_MOUSEMOVE && !(keys & MK_LBUTTON) && stage_->pointerHeld()) stage_->pointerReleasedUnseen();
    const RECT client{0, 0, pos_.right - pos_.left, pos_.bottom - pos_.top};
    player::Matrix toStage;
    if (!stageToDevice(client).invert(toStage)) return;
    stage_->pointerMove(toStage.apply({double(x), double(y)}));
    if (msg == WM_LBUTTONDOWN) stage_->pointerDown();
    if (msg == WM_LBUTTONUP) stage_->pointerUp();
    invalidateStage(stage_->takeDirty());
}

void Player::movieKey(UINT msg, WPARAM key) {
    if (!stage_) return;
    const uint8_t code = msg == WM_CHAR ? (key >= 32 && key <= 126 ? static_cast<uint8_t>(key) : 0) : specialKeyCode(key);
    if (code == 0) return;
    stage_->keyPress(code);
    invalidateStage(stage_->takeDirty());
}

// Stage twips to the pixels of a target of the bounds' size (its top left at 0, 0), by
// the Scale (or ScaleMode) and SAlign properties.
player::Matrix Player::stageToDevice(const RECT& bounds) const {
    const player::Rect frame = content_ ? content_->header.frameSize : player::Rect{0, 20 * stageWidth_, 0, 20 * stageHeight_};
    const double stageW = std::max(1, frame.xMax - frame.xMin), stageH = std::max(1, frame.yMax - frame.yMin);
    const double w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    std::wstring scale = scale_;
    for (wchar_t& c : scale) c = static_cast<wchar_t>(towlower(c));
    if (scale.empty()) scale = scaleMode_ == 1 ? L"noborder" : scaleMode_ == 2 ? L"exactfit" : scaleMode_ == 3 ? L"noscale" : L"showall";
    double sx = std::min(w / stageW, h / stageH), sy = sx;
    if (scale == L"noborder") sx = sy = std::max(w / stageW, h / stageH);
    else if (scale == L"exactfit") sx = w / stageW, sy = h / stageH;
    else if (scale == L"noscale") sx = sy = 1 / 20.0;
    const double contentW = stageW * sx, contentH = stageH * sy;
    const double x = contains(salign_, L'L') ? 0 : contains(salign_, L'R') ? w - contentW : (w - contentW) / 2;
    const double y = contains(salign_, L'T') ? 0 : contains(salign_, L'B') ? h - contentH : (h - contentH) / 2;
    return {sx, 0, 0, sy, x - frame.xMin * sx, y - frame.yMin * sy};
}

// Only the changed part of the stage, in the window or in the windowless container.
void Player::invalidateStage(const player::Rect& twips) {
    if (twips.empty() || !inPlaceActive_) return;
    const RECT client{0, 0, pos_.right - pos_.left, pos_.bottom - pos_.top};
    const player::Rect area = stageToDevice(client).bounds(twips);
    RECT r{area.xMin - 1, area.yMin - 1, area.xMax + 1, area.yMax + 1};
    if (!IntersectRect(&r, &r, &client)) return;
    if (windowed_ && window_) {
        InvalidateRect(window_.get(), &r, FALSE);
    } else if (windowlessSite_) {
        OffsetRect(&r, pos_.left, pos_.top);
        windowlessSite_->InvalidateRect(&r, FALSE);
    }
}

bool Player::ensureSurface(int width, int height) {
    if (surface_ && surfaceSize_.cx == width && surfaceSize_.cy == height) return true;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as GDI+ reads its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    surfaceBits_ = nullptr;
    surface_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &surfaceBits_, nullptr, 0));
    surfaceSize_ = surface_ ? SIZE{width, height} : SIZE{0, 0};
    return surface_ && surfaceBits_;
}

// The frame is drawn into a premultiplied 32-bit surface of the target's size, then copied
// (opaque) or blended (transparent) onto the target, only where it is being repainted.
void Player::paintMovie(HDC dc, const RECT& bounds, bool transparent) {
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0 || !ensureSurface(width, height)) return paintPlain(dc, bounds, transparent);
    RECT area = bounds, clip;
    const int clipKind = GetClipBox(dc, &clip);
    if (clipKind == NULLREGION) return;
    if (clipKind != ERROR && !IntersectRect(&area, &bounds, &clip)) return;
    const int left = area.left - bounds.left, top = area.top - bounds.top;
    const int areaW = area.right - area.left, areaH = area.bottom - area.top;

    GdiFlush();
    const COLORREF bg = colorRef(backgroundColor_);
    // A transparent player has no background: only what the movie draws covers what lies
    // behind it (a transparent form is shaped by its movie).
    const uint32_t background = transparent ? 0 : 0xFF000000u | GetRValue(bg) << 16 | GetGValue(bg) << 8 | GetBValue(bg);
    const PixelTarget surface{static_cast<uint32_t*>(surfaceBits_), width, height, RECT{left, top, left + areaW, top + areaH}};
    drawStageFrame(*renderer_, *stage_, surface, stageToDevice(RECT{0, 0, width, height}), background);
    win::UniqueMemoryDC memory(CreateCompatibleDC(dc));
    if (!memory) return;
    const HGDIOBJ old = SelectObject(memory.get(), surface_.get());
    if (transparent) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(dc, area.left, area.top, areaW, areaH, memory.get(), left, top, areaW, areaH, blend);
    } else {
        BitBlt(dc, area.left, area.top, areaW, areaH, memory.get(), left, top, SRCCOPY);
    }
    SelectObject(memory.get(), old);
}

// Without a readable movie: the background, and the stage in its colour.
void Player::paintPlain(HDC dc, const RECT& bounds, bool transparent) {
    const COLORREF background = colorRef(backgroundColor_);
    win::UniqueBrush brush(CreateSolidBrush(background));
    if (!transparent) FillRect(dc, &bounds, brush.get());
    if (!hasMovie_) return;
    RECT stage{bounds.left, bounds.top, bounds.left + stageWidth_, bounds.top + stageHeight_};
    if (IntersectRect(&stage, &stage, &bounds)) FillRect(dc, &stage, brush.get());
}

// The test overlay (KELVORN_STANDIN_OVERLAY=1): a frame round the stage's native size, the
// movie's file name, version and size, and the latest call each way, so that a screenshot
// tells which movie is playing and what it heard.
void Player::paintOverlay(HDC dc, const RECT& bounds) {
    const COLORREF background = colorRef(backgroundColor_);
    // Ink that stands out from the background: black on light colours, white on dark ones.
    const int luminance = (GetRValue(background) * 3 + GetGValue(background) * 6 + GetBValue(background)) / 10;
    const COLORREF ink = luminance > 128 ? RGB(0, 0, 0) : RGB(255, 255, 255);
    RECT stage{bounds.left, bounds.top, bounds.left + stageWidth_, bounds.top + stageHeight_};
    if (!IntersectRect(&stage, &stage, &bounds)) return;
    win::UniqueBrush frame(CreateSolidBrush(ink));
    FrameRect(dc, &stage, frame.get());

    std::wstring name = movieUrl_;
    const size_t slash = name.find_last_of(L"/\\");
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    wchar_t line[512];
    wsprintfW(line, L"%ls v%d %dx%d", name.c_str(), movieVersion_, stageWidth_, stageHeight_);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, stage.left, stage.top, stage.right, stage.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    TextOutW(dc, stage.left + 4, stage.top + 4, line, lstrlenW(line));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lineHeight = metrics.tmHeight > 0 ? metrics.tmHeight + 2 : 16;
    int y = stage.top + 4 + lineHeight;
    for (const std::wstring* text : {&lastHostCall_, &lastReply_}) {
        if (text->empty()) continue;
        TextOutW(dc, stage.left + 4, y, text->c_str(), static_cast<int>(std::min<size_t>(text->size(), 200)));
        y += lineHeight;
    }
    RestoreDC(dc, saved);
}

}  // namespace kelvorn::standin
