// The form as runtime modules see it. A ".kex" library receives the calling form with
// every command and acts on it through this class, so its layout is part of the binary
// contract described in docs/runtime-modules.md: the fields below come first (after the
// table pointer) in this order, and the operations keep their slot order for good.
//
// Every operation has a harmless default here (nothing done, a zero or empty result), so
// that a stand-in form of a test or a tool compiles without all of them; the forms
// override every one.
//
// Slot numbers count the destructor as slot 0, as everywhere in the contract (g++ gives
// it two table entries, so slot n is table entry n + 1). Handles are passed as void* so that this header needs no system
// header; they are HWND and HINSTANCE values. Texts are UTF-16 and owned by the caller;
// numbers given as text are read like wcstol in base 10.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorn {

// The defaults name their parameters for the reader; they use none of them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class FormInterface {
public:
    virtual ~FormInterface() = default;  // slot 0

    virtual std::int32_t formIndex() { return 0; }                                                   // 1
    virtual void* formWindow() { return nullptr; }                                                         // 2
    virtual void* instanceHandle() { return nullptr; }                                                     // 3
    virtual void* controlWindow() { return nullptr; }                                                      // 4
    virtual bool isTopmost() { return false; }                                                           // 5
    virtual const wchar_t* creationTitle() { return L""; }                                             // 6
    virtual void setRegionFromFileAt(const wchar_t* x, const wchar_t* y, const wchar_t* path) {}  // 7
    virtual bool callMovieFunction(const wchar_t* name, const wchar_t* arguments,
                                   const wchar_t* separator) { return false; }                           // 8
    // The same operation under a second entry, kept for libraries built against it.
    virtual bool callMovieFunctionAgain(const wchar_t* name, const wchar_t* arguments,
                                        const wchar_t* separator) { return false; }                      // 9
    virtual void setSizeLimits(const wchar_t* maxWidth, const wchar_t* maxHeight, const wchar_t* minWidth,
                               const wchar_t* minHeight) {}                               // 10
    virtual void refuseDroppedFiles() {}                                                  // 11
    virtual void acceptDroppedFiles() {}                                                  // 12
    virtual int gotoFrame(const wchar_t* frame) { return 0; }                                        // 13
    virtual int gotoLabel(const wchar_t* label) { return 0; }                                        // 14
    virtual void hide() {}                                                                // 15
    virtual void removeRegion() {}                                                        // 16
    virtual void setCaptionHidden(const wchar_t* hidden) {}                               // 17
    virtual void maximise() {}                                                            // 18
    virtual void minimise() {}                                                            // 19
    virtual void restore() {}                                                             // 20
    virtual void setFocus() {}                                                            // 21
    virtual void setStatusText(const wchar_t* text) {}                                    // 22
    virtual void shake(const wchar_t* count) {}                                           // 23
    virtual void show() {}                                                                // 24
    virtual void spare25(const wchar_t*) {}                                               // 25
    virtual void spare26(const wchar_t*) {}                                               // 26
    virtual void setRegionFromFile(const wchar_t* path) {}                                // 27
    // Shows the form and runs a message loop until it is hidden; the movie's
    // exitWithModalResult gives the result.
    virtual std::wstring showModal() { return {}; }                                                   // 28
    virtual void createStatusBar() {}                                                     // 29
    virtual void startDrag() {}                                                           // 30
    virtual void stopDrag() {}                                                            // 31
    virtual bool setAlpha(const wchar_t* alpha) { return false; }                                        // 32
    virtual void setBaseUrl(const wchar_t* url) {}                                        // 33
    virtual void setBackgroundColour(const wchar_t* colour) {}                            // 34
    virtual std::int32_t getHeight() { return 0; }                                                   // 35
    virtual void setHeight(const wchar_t* height) {}                                      // 36
    virtual bool alwaysFalse() { return false; }                                                         // 37
    virtual void setTitle(const wchar_t* title) {}                                        // 38
    virtual void setTitleUnicode(const wchar_t* title) {}                                 // 39
    virtual std::wstring getTitle() { return {}; }                                                    // 40
    virtual bool getVisible() { return false; }                                                          // 41
    virtual void setVisible(const wchar_t* visible) {}                                    // 42
    virtual std::int32_t getWidth() { return 0; }                                                    // 43
    virtual void setWidth(const wchar_t* width) {}                                        // 44
    virtual std::wstring getWindowState() { return {}; }                                              // 45
    virtual std::int32_t getX() { return 0; }                                                        // 46
    virtual void setX(const wchar_t* x) {}                                                // 47
    virtual std::int32_t getY() { return 0; }                                                        // 48
    virtual void setY(const wchar_t* y) {}                                                // 49
    virtual void showMaxButton(bool shown) {}                                             // 50
    virtual void showMinButton(bool shown) {}                                             // 51
    virtual void showSystemMenu(bool shown) {}                                            // 52
    virtual void close() {}                                                               // 53
    virtual void setStyle(const wchar_t* style) {}                                        // 54
    virtual void spare55(const wchar_t*) {}                                               // 55
    // Stores the word's number in a field of its own; the button modes in use stay those
    // of the form's definition.
    virtual void setLeftButtonWord(const wchar_t* word) {}                                // 56
    virtual int checkMiddleButtonWord(const wchar_t* word) { return 0; }                             // 57
    virtual int checkRightButtonWord(const wchar_t* word) { return 0; }                              // 58
    virtual int setVariable(const wchar_t* name, const wchar_t* value) { return 0; }                 // 59
    virtual bool setScaleMode(int mode) { return false; }                                                // 60
    virtual bool setAlignMode(int mode) { return false; }                                                // 61
    virtual std::wstring getVariable(const wchar_t* name) { return {}; }                              // 62
    virtual bool loadMovieIntoLayer(int layer, const wchar_t* url) { return false; }                     // 63
    virtual bool setBaseUrlChecked(const wchar_t* url) { return false; }                                 // 64
    virtual bool setVariableChecked(const wchar_t* name, const wchar_t* value) { return false; }         // 65
    virtual void enableExitHandler() {}                                                   // 66
    virtual void mainMenuAddSeparator(const wchar_t* menu) {}                             // 67
    virtual void mainMenuAddMenu(const wchar_t* title) {}                                 // 68
    virtual void mainMenuAddItem(const wchar_t* menu, const wchar_t* item) {}             // 69
    virtual void mainMenuSetChecked(const wchar_t* menu, const wchar_t* item, bool on) {} // 70
    virtual void mainMenuSetEnabled(const wchar_t* menu, const wchar_t* item, bool on) {} // 71
    virtual void mainMenuSetVisible(const wchar_t* menu, const wchar_t* item, bool on) {} // 72
    virtual void mainMenuRemoveMenu(const wchar_t* title) {}                              // 73
    virtual void mainMenuRemoveItem(const wchar_t* menu, const wchar_t* item) {}          // 74
    virtual void setMainMenuActionMode(const wchar_t* mode) {}                            // 75
    virtual void removeTrayIcon() {}                                                      // 76
    virtual void trayMenuAddSeparator() {}                                                // 77
    virtual void trayMenuAddItem(const wchar_t* item) {}                                  // 78
    virtual void trayMenuSetChecked(const wchar_t* item, bool on) {}                      // 79
    virtual void trayMenuSetEnabled(const wchar_t* item, bool on) {}                      // 80
    virtual void trayMenuSetVisible(const wchar_t* item, bool on) {}                      // 81
    virtual void trayMenuRemove(const wchar_t* item) {}                                   // 82
    virtual void setTrayIconFromFile(const wchar_t* path) {}                              // 83
    virtual void showTrayBalloon(const wchar_t* title, const wchar_t* text, const wchar_t* kind, int timeout,
                                 const wchar_t* clickFunction) {}                         // 84
    virtual void spare85() {}                                                             // 85
    virtual void setTrayMenuActionMode(const wchar_t* mode) {}                            // 86
    virtual void setTrayTip(const wchar_t* tip) {}                                        // 87
    virtual void contextMenuOff() {}                                                      // 88
    virtual void contextMenuOn() {}                                                       // 89
    virtual void contextMenuAddSeparator() {}                                             // 90
    virtual void contextMenuAddItem(const wchar_t* item) {}                               // 91
    virtual void contextMenuSetChecked(const wchar_t* item, bool on) {}                   // 92
    virtual void contextMenuSetEnabled(const wchar_t* item, bool on) {}                   // 93
    virtual void contextMenuSetVisible(const wchar_t* item, bool on) {}                   // 94
    virtual void contextMenuRemove(const wchar_t* item) {}                                // 95
    virtual void setContextMenuActionMode(const wchar_t* mode) {}                         // 96
    virtual std::wstring trayMenuTypeText() { return {}; }                                            // 97
    virtual void setTrayMenuTypeText(const wchar_t* text) {}                              // 98
    virtual std::wstring contextMenuTypeText() { return {}; }                                         // 99
    virtual void setContextMenuTypeText(const wchar_t* text) {}                           // 100
    virtual void setMouseMoveExits(bool on) {}                                            // 101
    virtual void setKeyPressExits(bool on) {}                                             // 102
    virtual bool callMovieFunctionByRequest(const wchar_t* request) { return false; }                    // 103
    virtual bool callMovieFunctionThroughVariable(const wchar_t* name, const wchar_t* arguments) { return false; }  // 104

    // Set by "kel.flash9ready": the movie talks ExternalInterface for its events too.
    std::uint8_t actionScript3 = 0;
    // A layered (per-pixel alpha) form; the forms list reports it as "transparent".
    std::uint8_t transparent = 0;
    std::wstring name;
    std::wstring mainMenuActionMode;
    std::wstring trayMenuActionMode;

protected:
    FormInterface() = default;
    FormInterface(const FormInterface&) = delete;
    FormInterface& operator=(const FormInterface&) = delete;
};

#pragma GCC diagnostic pop

}  // namespace kelvorn
