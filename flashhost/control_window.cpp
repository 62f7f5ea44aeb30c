// The control window's procedure (the site subclasses its own window), the player's
// window subclassed for its context menu and keys, and the message hook that gives the
// player its accelerators.
#include "flashhost/control_site.h"
#include "flashhost/interception.h"
#include "base/exception_barrier.h"

#include <optional>

namespace kelvorn::flash {

// ---- Window procedures -----------------------------------------------------------------

LRESULT ControlSite::defaultProcessing(UINT msg, WPARAM wp, LPARAM lp) {
    // Hands the message to the procedure the window had before the site subclassed it. Every path
    // in handle that the site does not answer itself ends here.
    return controlWindow_.callPrevious(window_, msg, wp, lp);
}

// WM_NCDESTROY is the window's last message. The previous procedure sees it first while the
// subclass is still in place; then the site tears down, restores the old procedure and deletes
// itself, so nothing may touch self afterwards. Any other message runs handle behind the exception
// barrier, whose first argument, 0, is the answer when handle throws.
LRESULT CALLBACK ControlSite::windowProc(ControlSite* self, HWND, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_NCDESTROY) {
        LRESULT result = self->defaultProcessing(msg, wp, lp);
        self->teardown();
        self->controlWindow_.restore();
        delete self;
        return result;
    }
    return exceptionBarrier(LRESULT{0}, [&] { return self->handle(msg, wp, lp); });
}

// Does nothing once closing_ is set. An object that is not yet UI-active is UI-activated first. A
// windowless player has no window of its own, so focus goes to the site's window. A windowed
// player gets focus moved to the site's first child window.
void ControlSite::focusSteps() {
    if (closing_) return;
    if (oleObject_ && !uiActive_)
        oleObject_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, this, 0, window_, &position_);
    if (windowless_) {
        if (::GetFocus() != window_) ::SetFocus(window_);
    } else {
        HWND focused = ::GetFocus();
        // Focus is moved only when it lies outside the site's window tree, so a nested child that
        // already holds it keeps it.
        if (!IsChild(window_, focused))
            if (HWND child = ::GetWindow(window_, GW_CHILD)) ::SetFocus(child);
    }
}

// Each step answers std::nullopt to pass the message on. The order is private and registered
// messages, then system messages, then the windowless input step, then the default procedure. The
// site's own messages are therefore settled before anything else can see them.
LRESULT ControlSite::handle(UINT msg, WPARAM wp, LPARAM lp) {
    if (const std::optional<LRESULT> result = onPrivateMessage(msg, lp)) return *result;
    if (const std::optional<LRESULT> result = onWindowMessage(msg, wp, lp)) return *result;
    if (const std::optional<LRESULT> result = windowlessInput(msg, wp, lp)) return *result;
    return defaultProcessing(msg, wp, lp);
}

// The player operations, the registered messages and the container's own FHM_ messages.
std::optional<LRESULT> ControlSite::onPrivateMessage(UINT msg, LPARAM lp) {
    // operationMessage reports through handled whether it recognised the message. An unrecognised
    // message in the operation range falls through to the registered and container checks below.
    if (msg >= FHM_FIRST_OPERATION && msg <= FHM_LAST_OPERATION) {
        bool handled = false;
        LRESULT r = operationMessage(*this, msg, lp, handled);
        if (handled) return r;
    }
    // The registered ids are tested for non-zero too. Without that test, an id that is still 0
    // would match WM_NULL, which is also 0.
    if (msg == listenerMessage_ && listenerMessage_) {
        auto* block = reinterpret_cast<ListenerBlock*>(lp);
        // The callback and its user pointer are changed together under listenerLock_, so any
        // reader holding that lock never sees one without the other.
        bridge::LockGuard lock(listenerLock_);
        // A null block clears both the callback and its user pointer.
        listener_ = block ? block->callback : nullptr;
        listenerUser_ = block ? block->user : nullptr;
        return 1;
    }
    if (msg == objectPointerMessage_ && objectPointerMessage_) {
        // The site's own address is written back into the caller's block. A null block is ignored,
        // and the answer is 1 either way.
        if (auto* block = reinterpret_cast<ObjectPointerBlock*>(lp)) block->site = this;
        return 1;
    }
    if (msg == loadResourceMessage_ && loadResourceMessage_) {
        resourceMessage(reinterpret_cast<LoadExternalResourceBlock*>(lp));
        return 1;
    }
    // Any message not matched so far goes to the container messages; their std::nullopt lets
    // handle carry on.
    return onContainerMessage(msg, lp);
}

std::optional<LRESULT> ControlSite::onContainerMessage(UINT msg, LPARAM lp) {
    switch (msg) {
        case FHM_QUERY_INTERFACE: {
            auto* block = reinterpret_cast<QueryInterfaceBlock*>(lp);
            if (!block) return 0;
            // The object pointer is cleared before the call, so a failed QueryInterface leaves it
            // null. The result travels in block->hr (E_POINTER when there is no player), and the
            // message itself always answers 0.
            block->object = nullptr;
            block->hr = playerUnknown_ ? playerUnknown_->QueryInterface(block->iid, &block->object) : E_POINTER;
            return 0;
        }
        case FHM_LOAD_MOVIE_FROM_MEMORY:
        case FHM_LOAD_MOVIE_FROM_MEMORY_INTO_LAYER:
        case FHM_OPEN_MOVIE_STREAM:
        case FHM_OPEN_MOVIE_STREAM_INTO_LAYER:
            return movieMessage(msg, lp);
        case FHM_GET_FRAME_BITMAP: {
            auto* block = reinterpret_cast<FrameBitmapBlock*>(lp);
            if (!block) return 0;
            block->bitmap = frameBitmap();
            // The answer is 1 only when a frame bitmap was produced, and 0 when frameBitmap
            // returned none.
            return block->bitmap ? 1 : 0;
        }
        case FHM_SET_CONTEXT_MENU:
            // A null lp changes nothing but still answers 1, as does the matching get below.
            if (lp) contextMenuAllowed_ = reinterpret_cast<ContextMenuBlock*>(lp)->allowed;
            return 1;
        case FHM_GET_CONTEXT_MENU:
            if (lp) reinterpret_cast<ContextMenuBlock*>(lp)->allowed = contextMenuAllowed_;
            return 1;
        case FHM_SET_ALPHA:
            if (lp) alpha_ = reinterpret_cast<AlphaBlock*>(lp)->alpha;
            // The window is invalidated and a layered paint requested even when lp is null and
            // alpha_ is unchanged.
            RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
            requestLayeredPaint();
            return 1;
        case FHM_GET_LAYERED_SUPPORT:
            // Support is reported as 1 exactly when updateLayeredWindow_ is non-null.
            if (lp) reinterpret_cast<LayeredSupportBlock*>(lp)->supported = updateLayeredWindow_ ? 1 : 0;
            return 1;
        case FHM_CALL_FUNCTION:
        case FHM_SET_RETURN_VALUE_A:
        case FHM_SET_RETURN_VALUE_W: {
            // The handled flag is ignored here, and whatever operationMessage returns is the
            // answer.
            bool handled = false;
            return operationMessage(*this, msg, lp, handled);
        }
        case win::kPaintLayeredMessage:
            paintLayeredNow();
            return 0;
        default:
            return std::nullopt;
    }
}

// Movies from memory: nothing is started while the window has no player.
LRESULT ControlSite::movieMessage(UINT msg, LPARAM lp) {
    // A null block or a window without a player answers 0 before any loader is called.
    if (!lp || !playerUnknown_) return 0;
    switch (msg) {
        case FHM_LOAD_MOVIE_FROM_MEMORY: {
            auto* block = reinterpret_cast<MovieFromMemoryBlock*>(lp);
            return loadMovieFromMemory(module_, window_, false, 0, block->data, block->size);
        }
        case FHM_LOAD_MOVIE_FROM_MEMORY_INTO_LAYER: {
            auto* block = reinterpret_cast<MovieFromMemoryIntoLayerBlock*>(lp);
            return loadMovieFromMemory(module_, window_, true, block->level, block->data, block->size);
        }
        case FHM_OPEN_MOVIE_STREAM:
            // The address of the stream field inside the caller's block is passed on, not a copy
            // of the stream.
            return openMovieStream(module_, window_, false, 0, &reinterpret_cast<MovieStreamBlock*>(lp)->stream);
        case FHM_OPEN_MOVIE_STREAM_INTO_LAYER: {
            auto* block = reinterpret_cast<MovieStreamIntoLayerBlock*>(lp);
            return openMovieStream(module_, window_, true, block->level, &block->stream);
        }
        default:
            return 0;
    }
}

// The system's messages the site takes part in; most go on to the default processing.
std::optional<LRESULT> ControlSite::onWindowMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_GETDLGCODE:
            // A control created with kControlStyleWantAllKeys asks dialog navigation to hand it
            // every key, Tab included.
            if (GetWindowLongW(window_, GWL_STYLE) & kControlStyleWantAllKeys) return DLGC_WANTALLKEYS;
            return defaultProcessing(msg, wp, lp);
        case WM_ERASEBKGND:
            // Reports the background as erased, so it is never filled before WM_PAINT draws.
            return 1;
        case WM_PAINT:
            // paint() returning true means the site drew the window itself; otherwise the previous
            // procedure paints.
            if (paint()) return 0;
            return defaultProcessing(msg, wp, lp);
        case WM_SIZE:
            // The client width and height are read through short, so the 16-bit halves are
            // sign-extended.
            resized(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return defaultProcessing(msg, wp, lp);
        case WM_SETFOCUS:
            hasFocus_ = true;
            // hasFocus_ is what lets translateAccelerator pass keys to the player.
            focusSteps();
            return defaultProcessing(msg, wp, lp);
        case WM_KILLFOCUS:
            hasFocus_ = false;
            return defaultProcessing(msg, wp, lp);
        case WM_MOUSEACTIVATE:
            // An object whose misc status carries OLEMISC_NOUIACTIVATE is only made in-place
            // active, and only if it is not already; any other object takes focus and UI
            // activation.
            if (!(miscStatus_ & OLEMISC_NOUIACTIVATE)) {
                hasFocus_ = true;
                focusSteps();
            } else if (!inPlaceActive_ && oleObject_) {
                oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, window_, &position_);
            }
            return defaultProcessing(msg, wp, lp);
        case WM_RBUTTONUP:
            // While the context menu is disallowed, the release is swallowed; otherwise
            // std::nullopt lets the windowless input step deliver it.
            if (!contextMenuAllowed_) return 0;
            return std::nullopt;  // a windowless player still hears it
        case WM_DESTROY:
            // teardown runs here, while the window still exists, and runs again in windowProc at
            // WM_NCDESTROY.
            teardown();
            return defaultProcessing(msg, wp, lp);
        default:
            return std::nullopt;
    }
}

// The left and top edges stay fixed and the new size moves the right and bottom edges. For
// example, left 10, top 20, width 300 and height 200 give right 310, bottom 220 and an extent of
// 300×200 pixels, which is converted to HIMETRIC for SetExtent. The same rectangle serves as both
// position and clip rectangle for SetObjectRects.
void ControlSite::resized(int width, int height) {
    position_.right = position_.left + width;
    position_.bottom = position_.top + height;
    extentPixels_ = SIZE{position_.right - position_.left, position_.bottom - position_.top};
    toHimetric(extentPixels_, extentHimetric_);
    if (oleObject_) oleObject_->SetExtent(DVASPECT_CONTENT, &extentHimetric_);
    if (inPlaceObject_) inPlaceObject_->SetObjectRects(&position_, &position_);
    // A windowless player is repainted through the site's own InvalidateRect, where a null
    // rectangle marks the whole area.
    if (windowless_) InvalidateRect(nullptr, TRUE);
}

// The player's window is wrapped by the same exception barrier as the site's, answering 0 if
// handleInner throws.
LRESULT CALLBACK ControlSite::innerWindowProc(ControlSite* self, HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return exceptionBarrier(LRESULT{0}, [&] { return self->handleInner(window, msg, wp, lp); });
}

// While the context menu is disallowed, the right button, WM_CONTEXTMENU and the Applications key
// never reach the player. Every other message, WM_NCDESTROY included, goes on to the player's
// previous procedure.
LRESULT ControlSite::handleInner(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CONTEXTMENU:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            if (!contextMenuAllowed_) return 0;
            break;
        case WM_KEYDOWN:
            if (wp == VK_APPS && !contextMenuAllowed_) return 0;
            break;
        case WM_GETDLGCODE:
            if (GetWindowLongW(window_, GWL_STYLE) & kControlStyleWantAllKeys) return DLGC_WANTALLKEYS;
            break;
        case WM_NCDESTROY:
            // The player's window goes first: it gets its own procedure back.
            playerWindow_.restore();
            break;
    }
    return playerWindow_.callPrevious(window, msg, wp, lp);
}

// The next hook is always called, whether or not the player took the key and even if translation
// threw.
LRESULT CALLBACK ControlSite::messageHook(ControlSite* self, int code, WPARAM wp, LPARAM lp) noexcept {
    exceptionBarrier([&] { self->translateAccelerator(code, wp, lp); });
    return CallNextHookEx(self->hook_.get(), code, wp, lp);
}

void ControlSite::translateAccelerator(int code, WPARAM wp, LPARAM lp) {
    ControlSite* self = this;
    // Only messages being removed from the queue are offered, so a message that is peeked and
    // later removed is not translated twice. Nothing is offered unless the site has focus and a
    // player.
    if (code == HC_ACTION && wp == PM_REMOVE && self->hasFocus_ && self->playerUnknown_) {
        auto* msg = reinterpret_cast<MSG*>(lp);
        // Only the keyboard messages, from WM_KEYFIRST (0x100) up to 0x108, are offered to the
        // player.
        if (msg->message >= 0x100 && msg->message <= 0x108) {
            const auto active = self->playerUnknown_.as<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
            // S_OK means the player consumed the key. Rewriting the message to WM_NULL keeps the
            // caller's loop from dispatching it as well.
            if (active && active->TranslateAccelerator(msg) == S_OK) msg->message = WM_NULL;
        }
    }
}

}  // namespace kelvorn::flash
