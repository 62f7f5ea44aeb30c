// The two window procedures of a form: the form window's own (class "KELVORN3WINDOW",
// entered through WindowBase) and the one that subclasses the player's input window
// (through a WindowSubclass thunk). Both run behind the exception barrier; each message
// has a small handler, and the procedures only pick it.
#include "forms/form.h"
#include "base/window_messages.h"

#include "bridge/dispatcher.h"
#include "base/exception_barrier.h"
#include "base/startup_trace.h"
#include "flashhost/control_site.h"
#include "flashhost/messages.h"

#include <windowsx.h>

namespace kelvorn {

namespace {

void debugOutput(const char* text) { OutputDebugStringA(text); }

void debugOutput(const char* format, int value) {
    char line[64];
    wsprintfA(line, format, value);
    OutputDebugStringA(line);
}

}  // namespace

// The handlers, with access to the form's state.
class FormProcedures {
public:
    // --- main window ------------------------------------------------------------------

    static void reposition(Form& form) {
        RECT r{};
        GetWindowRect(form.window(), &r);
        form.raise(bridge::event::formReposition(form.name, r.left, r.top));
    }

    static void moved(Form& form) {
        if (form.transparent && form.controlWindow_) {
            RECT r{};
            GetWindowRect(form.window(), &r);
            SendMessageW(form.controlWindow_, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
        }
        reposition(form);
    }

    // True when the size was refused and the window moved to the limit instead.
    static bool enforceSizeLimits(Form& form) {
        if (!form.sizeLimits_) return false;
        RECT r{};
        GetWindowRect(form.window(), &r);
        int width = r.right - r.left;
        const int height = r.bottom - r.top;
        bool widthCorrected = true;
        if (width < form.minWidth_) {
            width = form.minWidth_;
        } else if (width > form.maxWidth_) {
            width = form.maxWidth_;
        } else {
            widthCorrected = false;
        }
        if (height < form.minHeight_ || height > form.maxHeight_) {
            const int limited = height < form.minHeight_ ? form.minHeight_ : form.maxHeight_;
            MoveWindow(form.window(), r.left, r.top, width, limited, TRUE);
            return true;
        }
        if (widthCorrected) {
            MoveWindow(form.window(), r.left, r.top, width, height, TRUE);
            return true;
        }
        return false;
    }

    static LRESULT sized(Form& form, HWND window, WPARAM wParam, LPARAM lParam) {
        if (wParam == SIZE_MAXIMIZED) {
            form.raiseSized(bridge::event::formMaximize);
        } else if (wParam == SIZE_RESTORED) {
            form.raiseSized(bridge::event::formRestore);
        }
        if (enforceSizeLimits(form)) return 1;
        if (form.controlWindow_) form.placeControl();
        form.raiseSized(bridge::event::formResize);
        return DefWindowProcW(window, WM_SIZE, wParam, lParam);
    }

    static void focusLost(Form& form, HWND gaining, HWND exempt, const char* trace) {
        if (gaining == exempt) return;
        form.raise(bridge::event::formChangeFocus(form.name, false));
        debugOutput(trace, form.index_);
    }

    static void paint(Form& form, HWND window) {
        debugOutput("WM_PAINT");
        const win::PaintDC dc(window);
        if (form.fixedMovieSize_ && form.paintBackground_) {
            RECT client{};
            GetClientRect(window, &client);
            const win::UniqueBrush brush(CreateSolidBrush(form.surroundColour_));
            const win::SelectedObject selected(dc.get(), brush.get());
            Rectangle(dc.get(), client.left, client.top, client.right, client.bottom);
        }
        if (form.maskRegion_ && form.movieLoaded_ && form.maskBitmap_) {
            BITMAP info{};
            GetObjectW(form.maskBitmap_.get(), sizeof info, &info);
            const win::UniqueMemoryDC memory(CreateCompatibleDC(dc.get()));
            const win::SelectedObject selected(memory.get(), form.maskBitmap_.get());
            BitBlt(dc.get(), 0, 0, info.bmWidth, info.bmHeight, memory.get(), 0, 0, SRCCOPY);
        }
    }

    static void closeAsked(Form& form) {
        if (form.exitHandler_) {
            if (form.isMainForm()) form.raise(bridge::event::appExit());
            form.raise(bridge::event::formClose());
            return;
        }
        if (form.isMainForm()) {
            form.dismiss();
        } else {
            form.hide();
        }
    }

    // Alt+F4 is the form's to answer (the system would close the window): true when it was.
    static bool systemKeyDown(Form& form, WPARAM key) {
        if (key != VK_F4) return false;
        altF4(form);
        return true;
    }

    static void altF4(Form& form) {
        if (form.exitHandler_) {
            form.raise(bridge::event::appExit());
        } else if (form.altF4Closes_) {
            form.close();
        }
    }

    static void limitTracking(Form& form, MINMAXINFO* info) {
        if (!form.sizeLimits_ || !info) return;
        info->ptMinTrackSize = {form.minWidth_, form.minHeight_};
        info->ptMaxTrackSize = {form.maxWidth_, form.maxHeight_};
    }

    static void edgeHits(Form& form) {
        RECT work{}, r{};
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
        GetWindowRect(form.window(), &r);
        using bridge::event::Edge;
        if (r.left <= work.left) form.raise(bridge::event::edgeHit(Edge::left));
        if (r.right >= work.right) form.raise(bridge::event::edgeHit(Edge::right));
        if (r.top <= work.top) form.raise(bridge::event::edgeHit(Edge::top));
        if (r.bottom >= work.bottom) form.raise(bridge::event::edgeHit(Edge::bottom));
    }

    // The movie's ExternalInterface call, answered while the player waits.
    static bool flashCall(Form& form, const NMHDR* header) {
        if (!header || header->hwndFrom != form.controlWindow_ || header->code != flash::FHN_FLASH_CALL_W) return false;
        const auto* block = reinterpret_cast<const flash::NotifyBlock*>(header);
        const auto* request = reinterpret_cast<const wchar_t*>(block->fields[0]);
        const std::wstring answer = form.application_.dispatcher().handleRequest(request ? request : L"");
        const std::wstring value = L"<string>" + answer + L"</string>";
        flash::setReturnValueW(form.controlWindow_, value.c_str());
        startup::firstRequestAnswered();
        return true;
    }

    // False when the default handling must not follow.
    static bool systemCommand(Form& form, WPARAM wParam) {
        switch (wParam & 0xFFF0) {
            case SC_MINIMIZE:
                form.application_.minimise(form.index_);
                // A main form just hidden in the tray stays hidden: the default handling
                // would show it again, minimised on the taskbar.
                return IsWindowVisible(form.window()) != FALSE;
            case SC_MAXIMIZE: form.raiseSized(bridge::event::formMaximize); break;
            case SC_RESTORE: form.raiseSized(bridge::event::formRestore); break;
            default: break;
        }
        return true;
    }

    // The tray icon's callback, which the shell sends to the main form's window only.
    static void trayCallback(Form& form, WPARAM wParam, LPARAM lParam) {
        if (!form.isMainForm()) return;
        FormApplication& app = form.application_;
        app.onTrayMessage(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
        if (lParam == NIN_BALLOONUSERCLICK) {
            const std::wstring function = app.balloonTag();
            form.callMovieFunction(function.c_str(), L"", L"");
        }
    }

    // Only a window destroyed from outside gets here (a screensaver preview whose host
    // window was closed; the form detaches its window before destroying it): the projector
    // ends as if its main form had closed, and the form no longer has a window.
    static void destroyedFromOutside(Form& form) {
        if (!form.isMainForm()) return;
        form.application_.unloadRuntimeModules();
        form.detachWindow().release();
        form.exitRequested_ = true;
        PostQuitMessage(0);
    }

    static void focusGained(Form& form) {
        form.raise(bridge::event::formChangeFocus(form.name, true));
        debugOutput("setfocus main form %d\n", form.index_);
    }

    // The main menu is rebuilt from its records before its bar opens.
    static void menuOpening(Form& form, HWND window, HMENU menu) {
        if (!form.mainMenu_.bar() || menu != form.mainMenu_.bar()) return;
        form.mainMenu_.rebuild(window);
        debugOutput("WM_INITMENU\n");
    }

    static LRESULT main(Form& form, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_DESTROY: destroyedFromOutside(form); break;
            case WM_MOVE:
            case WM_MOVING: moved(form); break;
            case WM_SIZING: reposition(form); break;
            case WM_SIZE: return sized(form, window, wParam, lParam);
            case WM_SETFOCUS: focusGained(form); return 0;
            case WM_KILLFOCUS:
                focusLost(form, reinterpret_cast<HWND>(wParam), form.controlWindow_, "killfocus main form %d\n");
                return 0;
            case WM_PAINT: paint(form, window); return 0;
            case WM_CLOSE: closeAsked(form); return 0;
            case WM_ERASEBKGND: return 1;
            case WM_ACTIVATEAPP: form.raise(bridge::event::appChangeFocus(wParam == 1)); break;
            case WM_GETMINMAXINFO: limitTracking(form, reinterpret_cast<MINMAXINFO*>(lParam)); break;
            case WM_WINDOWPOSCHANGED: edgeHits(form); break;
            case WM_NOTIFY:
                if (flashCall(form, reinterpret_cast<const NMHDR*>(lParam))) return 1;
                break;
            case WM_KEYDOWN:
                if (form.escapeCloses_ && wParam == VK_ESCAPE) form.dismiss();
                break;
            case WM_SYSKEYDOWN:
                if (systemKeyDown(form, wParam)) return 0;
                break;
            case WM_SYSCOMMAND:
                if (!systemCommand(form, wParam)) return 0;
                break;
            case win::kTrayIconMessage: trayCallback(form, wParam, lParam); break;
            case win::kDropTaskbarButtonMessage:
                // A form on its way out keeps its button until its window goes.
                if (!form.exitRequested_) form.application_.dropTaskbarButton();
                return 0;
            case Form::kRaiseEventMessage: form.raise(*reinterpret_cast<const bridge::EventCall*>(lParam)); return 0;
            case WM_COMMAND:
                // Menus only: accelerators and controls' notifications carry a code in
                // the high word or a window in lParam.
                if (HIWORD(wParam) == 0 && lParam == 0) dispatchMenuCommand(form, LOWORD(wParam));
                break;
            case WM_INITMENU: menuOpening(form, window, reinterpret_cast<HMENU>(wParam)); break;
            case WM_DROPFILES: form.filesDropped(reinterpret_cast<HDROP>(wParam)); break;
            default: break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // --- input window -------------------------------------------------------------------

    static void screensaverInput(Form& form) {
        if (form.screensaverHost_) PostMessageW(form.screensaverHost_, WM_MOUSEMOVE, 0, 0);
    }

    static bool screensaver(const Form& form) {
        return form.isMainForm() && form.application_.screensaverMode();
    }

    static void recordPress(Form& form, LPARAM lParam) {
        RECT control{};
        GetWindowRect(form.controlWindow_, &control);
        RECT r{};
        GetWindowRect(form.window(), &r);
        form.dragMouse_ = {GET_X_LPARAM(lParam) + control.left, GET_Y_LPARAM(lParam) + control.top};
        form.dragOrigin_ = {r.left, r.top};
        form.dragging_ = true;
    }

    static void dragStart(Form& form, LPARAM lParam) {
        if (!form.dragActive_) form.startDrag();
        if (form.dragArmed_) recordPress(form, lParam);
    }

    static void mouseMove(Form& form, LPARAM lParam) {
        if (screensaver(form) && form.mouseMoveExits_) {
            POINT cursor{};
            GetCursorPos(&cursor);
            if (form.recordedCursor_.x == 0 && form.recordedCursor_.y == 0) {
                form.recordedCursor_ = cursor;
            } else if (cursor.x != form.recordedCursor_.x && cursor.y != form.recordedCursor_.y) {
                screensaverInput(form);
            }
        }
        if (form.dragging_ && form.dragActive_) {
            // The input window moves with the form: its client coordinates plus its
            // current place give the mouse on the screen, and the form follows the
            // mouse's way since the press from where the form was then.
            RECT control{};
            GetWindowRect(form.controlWindow_, &control);
            const int dx = GET_X_LPARAM(lParam) + control.left - form.dragMouse_.x;
            const int dy = GET_Y_LPARAM(lParam) + control.top - form.dragMouse_.y;
            SetWindowPos(form.window(), nullptr, form.dragOrigin_.x + dx, form.dragOrigin_.y + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    // Answers the message (true, with `result`) or lets the player's procedure see it.
    // A press or release of the left (0), middle (1) or right (2) button.
    struct ButtonEvent {
        int which;
        bool down;
        const char* name;
    };
    static ButtonEvent buttonEvent(UINT message) {
        switch (message) {
            case WM_LBUTTONDOWN: return {0, true, "WM_LBUTTONDOWN\n"};
            case WM_LBUTTONUP: return {0, false, "WM_LBUTTONUP\n"};
            case WM_MBUTTONDOWN: return {1, true, "WM_MBUTTONDOWN\n"};
            case WM_MBUTTONUP: return {1, false, "WM_MBUTTONUP\n"};
            case WM_RBUTTONDOWN: return {2, true, "WM_RBUTTONDOWN\n"};
            default: return {2, false, "WM_RBUTTONUP\n"};
        }
    }

    static bool button(Form& form, UINT message, LPARAM lParam, LRESULT& result) {
        const auto [which, down, name] = buttonEvent(message);
        const std::int32_t mode = form.buttonModes_[which];
        result = 0;
        if (mode == Form::ignore) {
            debugOutput(name);
            // A right click still reaches the context menu on release.
            return !(which == 2 && !down);
        }
        if (mode == Form::dragForm) {
            if (down) {
                dragStart(form, lParam);
            } else {
                if (form.dragActive_) form.stopDrag();
                form.dragging_ = false;
            }
            return true;
        }
        if (which == 0 && down) {
            if (screensaver(form) && form.mouseMoveExits_) screensaverInput(form);
            if (form.dragArmed_) {
                recordPress(form, lParam);
                // The input window keeps the mouse: the moves that drag the form and the
                // release that ends the drag come here. Captured for the form window, the
                // form would never move and never let the mouse go again.
                SetCapture(form.inputWindow_);
            }
        } else if (which == 0 && form.dragging_) {
            form.dragging_ = false;
            ReleaseCapture();
        }
        return false;
    }

    // The click point in screen coordinates: the input window lies on the control window.
    static void contextMenuAt(Form& form, LPARAM lParam) {
        RECT control{};
        GetWindowRect(form.controlWindow_, &control);
        form.application_.showContextMenu(GET_X_LPARAM(lParam) + control.left, GET_Y_LPARAM(lParam) + control.top);
    }

    // A transparent form's player window is a popup of its own: it keeps to the form.
    static void inputMoved(Form& form) {
        if (form.transparent) {
            RECT r{};
            GetWindowRect(form.window(), &r);
            MoveWindow(form.controlWindow_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        }
        debugOutput("\nsubclass wm_move\n");
    }

    // True when the key was the form's (Escape closing it), not the movie's.
    static bool inputKeyDown(Form& form, WPARAM key) {
        if (screensaver(form) && form.keyPressExits_) screensaverInput(form);
        if (!form.escapeCloses_ || key != VK_ESCAPE) return false;
        form.dismiss();
        return true;
    }

    static LRESULT input(Form& form, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        LRESULT result = 0;
        switch (message) {
            case WM_MOVE: inputMoved(form); break;
            case WM_SETFOCUS: debugOutput("setfocus child form %d\n", form.index_); return 0;
            case WM_KILLFOCUS:
                focusLost(form, reinterpret_cast<HWND>(wParam), form.window(), "killfocus child form %d\n");
                return 0;
            case WM_ERASEBKGND: return 1;
            case WM_KEYDOWN:
                if (inputKeyDown(form, wParam)) return 0;
                break;
            case WM_SYSKEYDOWN:
                if (systemKeyDown(form, wParam)) return 0;
                break;
            case WM_MOUSEMOVE: mouseMove(form, lParam); break;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
                if (button(form, message, lParam, result)) return result;
                if (message == WM_RBUTTONUP) contextMenuAt(form, lParam);
                break;
            default: break;
        }
        return form.inputSubclass_.callPrevious(window, message, wParam, lParam);
    }
};

LRESULT Form::onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent while CreateWindowExW runs arrive before the form knows its window.
    if (window != this->window()) return DefWindowProcW(window, message, wParam, lParam);
    return FormProcedures::main(*this, window, message, wParam, lParam);
}

LRESULT CALLBACK Form::inputProcedure(Form* form, HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return exceptionBarrier(LRESULT{0}, [&] { return FormProcedures::input(*form, window, message, wParam, lParam); });
}

}  // namespace kelvorn
