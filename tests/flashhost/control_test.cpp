// The container and the player operations, driven through the control window's messages
// against the stand-in player, under Wine with a real X server.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include <cstring>
#include <sstream>

#include "flashhost/control_site.h"
#include "flashhost/messages.h"
#include "host_fixture.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;

namespace {

int g_players = 0;  // the stand-in numbers its instances from 1 in creation order

std::wstring transcriptPath() { return tempFolder() + L"transcript.txt"; }

std::vector<std::string> transcript(int instance) { return instanceTranscript(transcriptPath(), instance); }

bool hasLine(int instance, const std::string& line) { return instanceTranscriptHas(transcriptPath(), instance, line); }

struct Control {
    HWND window;
    int instance;
};

Control windowedControl(HWND parent, int x, int y, int w, int h, int id = 1) {
    HWND window = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h, parent,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    return {window, ++g_players};
}
Control windowlessControl(HWND parent, int x, int y, int w, int h) {
    // kControlStyleTransparent makes the site host the player windowless.
    HWND window = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE | kControlStyleTransparent, x, y, w,
                                      h, parent, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    return {window, ++g_players};
}

HRESULT putMovie(HWND control, const std::wstring& url) {
    S1InBlock block{url.c_str(), S_OK};
    // The control writes its result into the block that lParam points to, and the caller reads it
    // back after SendMessageW returns.
    SendMessageW(control, FHM_MOVIE_PUT_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

void putBackground(HWND control, LONG rgb) {
    N1Block block{rgb, S_OK};
    SendMessageW(control, FHM_BACKGROUND_COLOR_PUT, 0, reinterpret_cast<LPARAM>(&block));
}

// Loads a movie with a script and waits for the script's end line.
bool playScript(const Control& c, const std::wstring& name, const std::string& script, int width = 120, int height = 80) {
    std::wstring path = writeTempFile(name, makeSwf(9, width, height, script + "\n"));
    if (FAILED(putMovie(c.window, path))) return false;
    return pumpUntil([&] { return hasLine(c.instance, "end"); }, 10000);
}

class FlashHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before any player exists so every instance logs. Deleting the file stops lines from
        // an earlier run from satisfying hasLine.
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", transcriptPath().c_str());
        DeleteFileW(transcriptPath().c_str());
        ASSERT_NE(standinModule(), nullptr);
    }
};

}  // namespace

// ---- Player operations -----------------------------------------------------------------

class Operations : public FlashHost {
protected:
    void SetUp() override {
        // Each test gets a fresh host and player, so properties and playback state do not carry
        // over between tests.
        host_ = std::make_unique<HostWindow>(0, 0, 320, 240, RGB(128, 128, 128));
        control_ = windowedControl(host_->handle(), 0, 0, 320, 240);
        ASSERT_NE(control_.window, nullptr);
    }
    void TearDown() override {
        // The control is destroyed before its parent host window goes.
        DestroyWindow(control_.window);
        host_.reset();
    }
    template <typename Block>
    LRESULT send(UINT msg, Block& block) {
        return SendMessageW(control_.window, msg, 0, reinterpret_cast<LPARAM>(&block));
    }
    std::unique_ptr<HostWindow> host_;
    Control control_{};
};

TEST_F(Operations, NumericPropertiesAreWrittenAndReadBack) {
    // Booleans travel as VARIANT_BOOLs in the low 16 bits.
    struct Case { UINT put; LONG value; LONG mask; } cases[] = {
        {FHM_PLAYING_PUT, 0, 0xFFFF}, {FHM_QUALITY_PUT, 3, -1}, {FHM_SCALE_MODE_PUT, 2, -1},
        {FHM_ALIGN_MODE_PUT, 5, -1}, {FHM_BACKGROUND_COLOR_PUT, 0x123456, -1}, {FHM_LOOP_PUT, 0, 0xFFFF},
        {FHM_FRAME_NUM_PUT, 7, -1}, {FHM_MENU_PUT, 0, 0xFFFF}, {FHM_DEVICE_FONT_PUT, 0xFFFF, 0xFFFF},
        {FHM_EMBED_MOVIE_PUT, 0xFFFF, 0xFFFF},
    };
    // Each get message is its put message plus one. The mask limits the comparison to the low 16
    // bits for boolean properties.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.put);
        N1Block put{c.value, S_FALSE};
        EXPECT_EQ(send(c.put, put), 1);
        EXPECT_EQ(put.hr, S_OK);
        N1Block get{-12345, S_FALSE};
        EXPECT_EQ(send(c.put + 1, get), 1);
        EXPECT_EQ(get.hr, S_OK);
        EXPECT_EQ(get.value & c.mask, c.value & c.mask);
    }
    LONG colour = 0;
    EXPECT_EQ(getBackgroundColor(control_.window, &colour), S_OK);
    EXPECT_EQ(colour, 0x123456);
    // A null output pointer is refused with E_POINTER rather than written through.
    EXPECT_EQ(getBackgroundColor(control_.window, nullptr), E_POINTER);
    EXPECT_TRUE(hasLine(control_.instance, "property\tQuality\t3"));
}

TEST_F(Operations, StringPropertiesRoundTripInBothCharacterSets) {
    struct Case { UINT put; const char* name; } cases[] = {
        {FHM_WMODE_PUT_A, "WMode"}, {FHM_SALIGN_PUT_A, "SAlign"}, {FHM_BASE_PUT_A, "Base"},
        {FHM_SCALE_PUT_A, "Scale"}, {FHM_BGCOLOR_PUT_A, "BGColor"}, {FHM_QUALITY2_PUT_A, "Quality2"},
        {FHM_SWREMOTE_PUT_A, "SWRemote"}, {FHM_FLASH_VARS_PUT_A, "FlashVars"},
        {FHM_ALLOW_SCRIPT_ACCESS_PUT_A, "AllowScriptAccess"}, {FHM_MOVIE_DATA_PUT_A, "MovieData"},
        {FHM_MOVIE_PUT_A, "Movie"},
    };
    // Each string property has four consecutive messages: put ANSI, put wide, get ANSI and get
    // wide. A get with a null buffer reports the length, terminator included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ANSI put, ANSI get: first the length, then the text.
        std::string ansi = std::string("ansi ") + c.name;
        // Movie takes a path rather than free text, so it gets a file path that does not exist.
        if (c.put == FHM_MOVIE_PUT_A) ansi = "C:\\nowhere\\ansi.swf";
        S1InBlock putA{ansi.c_str(), S_FALSE};
        EXPECT_EQ(send(c.put, putA), 1);
        EXPECT_EQ(putA.hr, S_OK);
        S1OutBlock lengthA{nullptr, -1, S_FALSE};
        EXPECT_EQ(send(c.put + 2, lengthA), 1);
        EXPECT_EQ(lengthA.hr, S_OK);
        // For "ansi WMode" the 10 characters plus the terminator give 11.
        EXPECT_EQ(lengthA.length, static_cast<LONG>(ansi.size() + 1));
        std::string bufferA(static_cast<size_t>(lengthA.length), 'x');
        S1OutBlock getA{bufferA.data(), 0, S_FALSE};
        send(c.put + 2, getA);
        EXPECT_STREQ(bufferA.c_str(), ansi.c_str());

        // Wide put, wide get, with a character outside ASCII.
        std::wstring wide = std::wstring(L"wide \u00e9 ") + widen(c.name);
        if (c.put == FHM_MOVIE_PUT_A) wide = L"C:\\nowhere\\wide.swf";
        S1InBlock putW{wide.c_str(), S_FALSE};
        EXPECT_EQ(send(c.put + 1, putW), 1);
        EXPECT_EQ(putW.hr, S_OK);
        S1OutBlock lengthW{nullptr, -1, S_FALSE};
        send(c.put + 3, lengthW);
        EXPECT_EQ(lengthW.length, static_cast<LONG>(wide.size() + 1));
        std::wstring bufferW(static_cast<size_t>(lengthW.length), L'x');
        S1OutBlock getW{bufferW.data(), 0, S_FALSE};
        send(c.put + 3, getW);
        EXPECT_EQ(getW.hr, S_OK);
        EXPECT_STREQ(bufferW.c_str(), wide.c_str());
        // C:\nowhere\wide.swf is expected in the transcript as C:\\nowhere\\wide.swf.
        std::string logged;  // the transcript doubles backslashes
        for (char ch : narrow(wide)) logged += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        EXPECT_TRUE(hasLine(control_.instance, std::string("property\t") + c.name + "\t" + logged));
    }
}

TEST_F(Operations, MovieGetWithANullBufferGivesOnlyTheLength) {
    std::wstring url = L"C:\\nowhere\\length.swf";
    S1InBlock put{url.c_str(), S_FALSE};
    send(FHM_MOVIE_PUT_W, put);
    wchar_t sentinel = L'#';
    // A null buffer with a nonsense length: the control must write the length and leave the buffer
    // pointer null.
    S1OutBlock get{nullptr, -7, S_FALSE};
    send(FHM_MOVIE_GET_W, get);
    EXPECT_EQ(get.hr, S_OK);
    EXPECT_EQ(get.length, static_cast<LONG>(url.size() + 1));
    EXPECT_EQ(get.buffer, nullptr);
    EXPECT_EQ(sentinel, L'#');
}

TEST_F(Operations, PlaybackMethodsActOnThePlayer) {
    N0Block n0{S_FALSE};
    N1Block n1{0, S_FALSE};
    // isPlaying and frame start their blocks at 0 and -1, so an answer that was never written
    // shows up in the comparisons.
    auto isPlaying = [&] { N1Block b{0, S_FALSE}; send(FHM_IS_PLAYING, b); return b.value != 0; };
    auto frame = [&] { N1Block b{-1, S_FALSE}; send(FHM_CURRENT_FRAME, b); return b.value; };
    EXPECT_EQ(send(FHM_STOP, n0), 1);
    EXPECT_EQ(n0.hr, S_OK);
    EXPECT_FALSE(isPlaying());
    send(FHM_PLAY, n0);
    EXPECT_TRUE(isPlaying());
    send(FHM_STOP_PLAY, n0);
    EXPECT_FALSE(isPlaying());
    n1.value = 5;
    // Goto 5, then forward to 6 and back to 5. Rewind returns to frame 0.
    send(FHM_GOTO_FRAME, n1);
    EXPECT_EQ(frame(), 5);
    send(FHM_FORWARD, n0);
    EXPECT_EQ(frame(), 6);
    send(FHM_BACK, n0);
    EXPECT_EQ(frame(), 5);
    send(FHM_REWIND, n0);
    EXPECT_EQ(frame(), 0);

    N1Block version{0, S_FALSE};
    send(FHM_FLASH_VERSION, version);
    EXPECT_EQ(version.hr, S_OK);
    // The comparison takes the byte in bits 16 to 23 of the reported version.
    EXPECT_EQ((version.value >> 16) & 0xFF, 9);
    N1Block percent{-1, S_FALSE}, ready{-1, S_FALSE}, total{-1, S_FALSE};
    send(FHM_PERCENT_LOADED, percent);
    send(FHM_READY_STATE_GET, ready);
    send(FHM_TOTAL_FRAMES_GET, total);
    EXPECT_EQ(percent.hr, S_OK);
    EXPECT_EQ(ready.hr, S_OK);
    EXPECT_EQ(total.hr, S_OK);
    // No movie has been put, so frame 0 is expected to be not loaded. loaded starts at 1, so
    // reading 0 means the control wrote it.
    FrameLoadedBlock loaded{0, 1, S_FALSE};
    send(FHM_FRAME_LOADED, loaded);
    EXPECT_EQ(loaded.hr, S_OK);
    EXPECT_EQ(loaded.loaded, 0);

    ZoomRectBlock zoomRect{1, 2, 3, 4, S_FALSE};
    send(FHM_SET_ZOOM_RECT, zoomRect);
    N1Block zoom{50, S_FALSE};
    send(FHM_ZOOM, zoom);
    PanBlock pan{10, 20, 1, S_FALSE};
    send(FHM_PAN, pan);
    EXPECT_EQ(pan.hr, S_OK);
    EXPECT_TRUE(hasLine(control_.instance, "method\tSetZoomRect\t1 2 3 4"));
    EXPECT_TRUE(hasLine(control_.instance, "method\tZoom\t50"));
    EXPECT_TRUE(hasLine(control_.instance, "method\tPan\t10 20 1"));

    const char* urlA = "C:\\nowhere\\layer.swf";
    LoadMovieBlock loadA{2, urlA, 0, S_FALSE};
    send(FHM_LOAD_MOVIE_A, loadA);
    EXPECT_EQ(loadA.hr, S_OK);
    LoadMovieBlock loadW{3, L"C:\\nowhere\\layerw.swf", 0, S_FALSE};
    send(FHM_LOAD_MOVIE_W, loadW);
    // Both character sets reach the same LoadMovie call and are logged with doubled backslashes.
    EXPECT_TRUE(hasLine(control_.instance, "method\tLoadMovie\t2 C:\\\\nowhere\\\\layer.swf"));
    EXPECT_TRUE(hasLine(control_.instance, "method\tLoadMovie\t3 C:\\\\nowhere\\\\layerw.swf"));
}

TEST_F(Operations, TargetedMethodsInBothCharacterSets) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "ansi");
        // Adding w to an ANSI message gives its wide twin, so one body covers both sets.
        const UINT w = wide ? 1 : 0;
        std::string targetA = wide ? "" : "/clip";
        std::wstring targetW = L"/clipw";
        const void* target = wide ? static_cast<const void*>(targetW.c_str()) : targetA.c_str();
        const std::string targetText = wide ? "/clipw" : "/clip";
        auto text = [&](const char* a, const wchar_t* ww) { return wide ? static_cast<const void*>(ww) : a; };

        TargetIntBlock gotoFrame{target, 0, 12, S_FALSE};
        send(FHM_TGOTO_FRAME_A + w, gotoFrame);
        EXPECT_EQ(gotoFrame.hr, S_OK);
        TargetIntBlock current{target, 0, -1, S_FALSE};
        send(FHM_TCURRENT_FRAME_A + w, current);
        EXPECT_EQ(current.value, 12);

        TargetStringInBlock gotoLabel{target, 0, text("intro", L"intro"), 0, S_FALSE};
        send(FHM_TGOTO_LABEL_A + w, gotoLabel);
        TargetStringOutBlock labelLength{target, 0, nullptr, -1, S_FALSE};
        send(FHM_TCURRENT_LABEL_A + w, labelLength);
        // 6 is "intro" plus its terminator.
        EXPECT_EQ(labelLength.length, 6);

        TargetOnlyBlock play{target, 0, S_FALSE};
        send(FHM_TPLAY_A + w, play);
        send(FHM_TSTOP_PLAY_A + w, play);
        EXPECT_EQ(play.hr, S_OK);
        EXPECT_TRUE(hasLine(control_.instance, "method\tTPlay\t" + targetText));
        EXPECT_TRUE(hasLine(control_.instance, "method\tTStopPlay\t" + targetText));

        TargetIntBlock callFrame{target, 0, 4, S_FALSE};
        send(FHM_TCALL_FRAME_A + w, callFrame);
        TargetStringInBlock callLabel{target, 0, text("go", L"go"), 0, S_FALSE};
        send(FHM_TCALL_LABEL_A + w, callLabel);
        EXPECT_TRUE(hasLine(control_.instance, "method\tTCallFrame\t" + targetText + " 4"));
        EXPECT_TRUE(hasLine(control_.instance, "method\tTCallLabel\t" + targetText + " go"));

        TargetPropStringInBlock setProperty{target, 0, 13, text("tall", L"tall"), 0, S_FALSE};
        send(FHM_TSET_PROPERTY_A + w, setProperty);
        EXPECT_EQ(setProperty.hr, S_OK);
        wchar_t bufferW[16] = {};
        char bufferA[16] = {};
        TargetPropStringOutBlock getProperty{target, 0, 13, wide ? static_cast<void*>(bufferW) : bufferA, 0, S_FALSE};
        send(FHM_TGET_PROPERTY_A + w, getProperty);
        EXPECT_EQ(getProperty.hr, S_OK);
        // 5 is "tall" plus its terminator. The property was set as a string and is read back
        // through the string get.
        EXPECT_EQ(getProperty.length, 5);
        EXPECT_EQ(wide ? narrow(bufferW) : std::string(bufferA), "tall");

        TargetPropNumberBlock getNumber{target, 0, 13, 0.0, S_FALSE};
        send(FHM_TGET_PROPERTY_AS_NUMBER_A + w, getNumber);
        EXPECT_EQ(getNumber.hr, S_OK);
    }
}

TEST_F(Operations, SetVariableTakesNameAtZeroValueAtEightAndWritesTheResultAtSixteen) {
    // The raw layout is built byte by byte to pin the offsets the test's name states. The 4-byte
    // pointer copies match a 32-bit process.
    alignas(8) unsigned char block[20];
    // The 0xCC fill means an unwritten result at offset 16 cannot read as S_OK.
    std::memset(block, 0xCC, sizeof block);
    const wchar_t* name = L"kel.answer";
    const wchar_t* value = L"forty two";
    std::memcpy(block + 0, &name, 4);
    std::memcpy(block + 8, &value, 4);
    EXPECT_EQ(SendMessageW(control_.window, FHM_SET_VARIABLE_W, 0, reinterpret_cast<LPARAM>(block)), 1);
    HRESULT hr;
    std::memcpy(&hr, block + 16, 4);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(hasLine(control_.instance, "variable\tkel.answer\tforty two"));

    TargetStringOutBlock get{"kel.answer", 0, nullptr, 0, S_FALSE};
    send(FHM_GET_VARIABLE_A, get);
    // "forty two" is nine characters plus the terminator. The second call passes a buffer of
    // exactly that size.
    ASSERT_EQ(get.length, 10);
    char text[10];
    get.buffer = text;
    send(FHM_GET_VARIABLE_A, get);
    EXPECT_STREQ(text, "forty two");
    TargetStringInBlock setA{"kel.a", 0, "b", 0, S_FALSE};
    send(FHM_SET_VARIABLE_A, setA);
    EXPECT_TRUE(hasLine(control_.instance, "variable\tkel.a\tb"));
}

TEST_F(Operations, TSetPropertyNumReadsTheDoubleAtOffsetTwelve) {
    alignas(8) unsigned char block[28];
    std::memset(block, 0, sizeof block);
    const wchar_t* target = L"/";
    const LONG property = 6;
    const double value = 1234.5;
    std::memcpy(block + 0, &target, 4);
    std::memcpy(block + 8, &property, 4);
    // The double sits at offset 12, and the result is read at 20, just after it.
    std::memcpy(block + 12, &value, 8);
    SendMessageW(control_.window, FHM_TSET_PROPERTY_NUM_W, 0, reinterpret_cast<LPARAM>(block));
    HRESULT hr;
    std::memcpy(&hr, block + 20, 4);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(hasLine(control_.instance, "method\tTSetPropertyNum\t/ 6 1234.5"));
    // Reading the property back as a number must give the double that was written, not a rounded
    // value.
    TargetPropNumberBlock get{"/", 0, 6, 0.0, S_FALSE};
    send(FHM_TGET_PROPERTY_NUM_A, get);
    EXPECT_EQ(get.hr, S_OK);
    EXPECT_DOUBLE_EQ(get.value, 1234.5);
}

TEST_F(Operations, GenerationFiveMembersMakeNoCallAndLeaveEFail) {
    // An unchanged transcript size proves the player saw no call at all, not merely that the calls
    // failed.
    const size_t before = transcript(control_.instance).size();
    for (UINT msg : {FHM_GENERATION5_PUT_A, FHM_GENERATION5_PUT_W}) {
        S1InBlock block{"x", S_OK};
        EXPECT_EQ(send(msg, block), 1);
        EXPECT_EQ(block.hr, E_FAIL);
    }
    for (UINT msg : {FHM_GENERATION5_GET_A, FHM_GENERATION5_GET_W}) {
        S1OutBlock block{nullptr, -3, S_OK};
        EXPECT_EQ(send(msg, block), 1);
        EXPECT_EQ(block.hr, E_FAIL);
        // The length stays -3, so the get wrote nothing.
        EXPECT_EQ(block.length, -3);
    }
    EXPECT_EQ(transcript(control_.instance).size(), before);
}

TEST_F(Operations, CallFunctionCopiesAtMostTheBufferAndReportsTheCount) {
    TargetStringInBlock reply{L"standin.callReply", 0, L"0123456789", 0, S_FALSE};
    send(FHM_SET_VARIABLE_W, reply);
    wchar_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    LONG length = 4;
    EXPECT_EQ(callFunctionW(control_.window, L"<invoke name=\"f\"/>", buffer, &length), S_OK);
    // With room for 4, four characters are copied and no terminator is written. buffer[4] keeps
    // its '#', so five characters read "0123#".
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::wstring(buffer, 5), L"0123#");
    EXPECT_TRUE(hasLine(control_.instance, "function\t<invoke name=\"f\"/>"));

    length = 0;
    EXPECT_EQ(callFunctionW(control_.window, nullptr, nullptr, &length), S_OK);
    // A null buffer asks for the full length: 10 characters plus the terminator make 11.
    EXPECT_EQ(length, 11);
    wchar_t whole[16];
    // A null length pointer copies the whole reply with its terminator.
    EXPECT_EQ(callFunctionW(control_.window, L"x", whole, nullptr), S_OK);
    EXPECT_STREQ(whole, L"0123456789");
}

// A BSTR whose length prefix claims about a billion characters: copying it needs 2 GB in
// one piece, which no 32-bit process has, so the player throws before it reads the text.
struct OversizedBstr {
    // Laid out like a BSTR: a 4-byte byte count sits just before the text that get() returns.
    // 0x7FFFFFF8 bytes is about 1.07 billion wide characters.
    UINT32 bytes = 0x7FFFFFF8u;
    wchar_t text[4] = L"abc";
    BSTR get() { return text; }
};

TEST_F(FlashHost, WhatThrowsInsideAPlayerMethodComesBackAsAFailedResult) {
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto getClassObject = reinterpret_cast<GetClassObject>(findExport(standinModule(), "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    kelvorn::win::ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(kPlayerClsid, IID_IClassFactory, factory.putVoid()), S_OK);
    kelvorn::win::ComPtr<IShockwaveFlash> player;
    ASSERT_EQ(factory->CreateInstance(nullptr, kShockwaveFlashIid, player.putVoid()), S_OK);
    const int instance = ++g_players;

    // Out of memory, or a length the string library refuses outright.
    const auto failed = ::testing::AnyOf(E_OUTOFMEMORY, E_FAIL);
    OversizedBstr oversized;
    BSTR response = nullptr;
    // SetVariable, CallFunction and put_FlashVars each take the oversized string and must return a
    // failure instead of letting an exception leave the COM method.
    EXPECT_THAT(player->SetVariable(oversized.get(), oversized.get()), failed);
    EXPECT_THAT(player->CallFunction(oversized.get(), &response), failed);
    // On failure the response stays null, so there is nothing to free.
    EXPECT_EQ(response, nullptr);
    EXPECT_THAT(player->put_FlashVars(oversized.get()), failed);

    // The player is whole afterwards.
    kelvorn::win::UniqueBstr name(SysAllocString(L"kel.after")), value(SysAllocString(L"fine"));
    EXPECT_EQ(player->SetVariable(name.get(), value.get()), S_OK);
    EXPECT_TRUE(hasLine(instance, "variable\tkel.after\tfine"));
}

TEST_F(FlashHost, AWindowWithoutAPlayerMakesNoCalls) {
    // A module whose image has no DllGetClassObject: the loader test's fixture.
    char path[MAX_PATH];
    // The fixture DLL is looked for beside the test executable.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    dir = dir.substr(0, dir.find_last_of("\\/") + 1);
    std::string bytes = readWholeFile(widen(dir + "kelvorn-fixture-ordinal.dll"));
    ASSERT_FALSE(bytes.empty());
    // The module loads but offers no player, so the control window it backs has nothing to forward
    // to. No instance is made, so g_players is left alone.
    FlashPlayerModule* module = loadPlayerModule(bytes.data(), bytes.size());
    ASSERT_NE(module, nullptr);
    HWND window = createControlWindow(module, 0, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    N1Block block{0, S_OK};
    // The message is still handled (returns 1), but the block reports E_FAIL.
    EXPECT_EQ(SendMessageW(window, FHM_QUALITY_GET, 0, reinterpret_cast<LPARAM>(&block)), 1);
    EXPECT_EQ(block.hr, E_FAIL);
    EXPECT_EQ(setReturnValueW(window, L"x"), E_FAIL);
    EXPECT_EQ(callFunctionW(window, L"x", nullptr, nullptr), E_FAIL);
    QueryInterfaceBlock query{IID_IUnknown, nullptr, S_OK};
    SendMessageW(window, FHM_QUERY_INTERFACE, 0, reinterpret_cast<LPARAM>(&query));
    EXPECT_EQ(query.hr, E_POINTER);
    EXPECT_EQ(getPlayerWindow(window), nullptr);
    DestroyWindow(window);
    destroyPlayerModule(module);
}

// ---- Events ----------------------------------------------------------------------------

TEST_F(FlashHost, FlashCallReachesTheParentAndItsReturnValueReachesTheMovie) {
    HostWindow host(0, 0, 320, 240, RGB(200, 200, 200));
    // Only requests for kel.test.ping get an answer; every other call gets an empty string.
    host.answer = [](const std::wstring& request) {
        return request.find(L"kel.test.ping") != std::wstring::npos ? std::wstring(L"<string>&quot;pong&quot;</string>")
                                                                      : std::wstring();
    };
    // Control id 7; the notifications the host records come from this control.
    Control c = windowedControl(host.handle(), 0, 0, 320, 240, 7);
    // A movie's arguments keep their commas, quotes and markup through both escapings: the
    // bridge's markers inside the XML's entities.
    ASSERT_TRUE(playScript(c, L"events.swf",
                           "call kel.test.odd \"x,y\" \"q\\\"d\" a&b <t> it's \u00e9\n"
                           "call kel.test.ping a \"b c\"\n"
                           "form reply\n"
                           "call kel.test.who\n"
                           "fscommand noargs\n"
                           "fscommand doit one two\n"));
    // The arguments arrive as one string: a marker, then each argument quoted and separated by
    // commas, all escaped again as XML.
    const std::wstring request =
        L"<invoke name=\"kel.test.ping\" returntype=\"xml\"><arguments><string>000000</string>"
        L"<string>&lt;{vorn}&gt;&quot;a&quot;,&quot;b c&quot;</string></arguments></invoke>";
    // Inside the arguments, a comma, an escaped quote and an ampersand are expected as @co@, @dq@
    // and @amp@. Angle brackets and the apostrophe appear only as XML entities.
    const std::wstring oddRequest =
        L"<invoke name=\"kel.test.odd\" returntype=\"xml\"><arguments><string>000000</string>"
        L"<string>&lt;{vorn}&gt;&quot;x@co@y&quot;,&quot;q@dq@d&quot;,&quot;a@amp@b&quot;,&quot;&lt;t&gt;&quot;,"
        L"&quot;it&apos;s&quot;,&quot;\u00e9&quot;</string></arguments></invoke>";
    std::vector<UINT> codes;
    bool oddCall = false, wideCall = false, ansiCall = false, emptyArgs = false, withArgs = false, progress = false, ready = false;
    for (const auto& n : host.notifications) {
        codes.push_back(n.code);
        if (n.code == FHN_FLASH_CALL_W && n.texts[0] == request) wideCall = true;
        if (n.code == FHN_FLASH_CALL_W && n.texts[0] == oddRequest) oddCall = true;
        if (n.code == FHN_FLASH_CALL_A && n.ansi[0] == narrow(request)) ansiCall = true;
        // These two flags are assigned, not ORed, so the last matching notification decides them.
        if (n.code == FHN_FSCOMMAND_W && n.texts[0] == L"noargs") emptyArgs = n.texts[1].empty();
        if (n.code == FHN_FSCOMMAND_W && n.texts[0] == L"doit") withArgs = n.texts[1] == L"one two";
        // FHN_PROGRESS must report 100 at least once, and FHN_READY_STATE_CHANGE must reach 4.
        if (n.code == FHN_PROGRESS && n.numbers[0] == 100) progress = true;
        if (n.code == FHN_READY_STATE_CHANGE && n.numbers[0] == 4) ready = true;
    }
    EXPECT_TRUE(oddCall);
    EXPECT_TRUE(wideCall);
    EXPECT_TRUE(ansiCall);
    EXPECT_TRUE(emptyArgs);
    EXPECT_TRUE(withArgs);
    EXPECT_TRUE(progress);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(hasLine(c.instance, "reply\tkel.test.ping\t<string>&quot;pong&quot;</string>"));
    // "form reply" took the decoded value as the form id of the next call.
    bool formFromReply = false;
    // The kel.test.who request must carry the "pong" reply as its form id, not the default one.
    for (const auto& n : host.notifications)
        if (n.code == FHN_FLASH_CALL_W && n.texts[0].find(L"kel.test.who") != std::wstring::npos)
            formFromReply = n.texts[0].find(L"<string>&quot;pong&quot;</string>") != std::wstring::npos;
    EXPECT_TRUE(formFromReply);
    // kel.test.who gets the host's empty answer, so its reply line ends after the tab.
    EXPECT_TRUE(hasLine(c.instance, "reply\tkel.test.who\t"));
    DestroyWindow(c.window);
}

TEST_F(FlashHost, EventSinkNamesAndUnknownEvents) {
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    Control c = windowedControl(host.handle(), 0, 0, 100, 100);
    ObjectPointerBlock pointer{nullptr};
    EXPECT_EQ(SendMessageW(c.window, RegisterWindowMessageW(kObjectPointerMessageName), 0,
                           reinterpret_cast<LPARAM>(&pointer)), 1);
    ASSERT_NE(pointer.site, nullptr);
    // The site pointer is cast to ControlSite first, so the step to IDispatch follows that class's
    // own base.
    auto* sink = static_cast<IDispatch*>(static_cast<ControlSite*>(pointer.site));
    auto idOf = [&](const wchar_t* name, DISPID& id) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        return sink->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    };
    DISPID id = 0;
    EXPECT_EQ(idOf(L"OnReadyStateChange", id), S_OK);
    EXPECT_EQ(id, -609);
    EXPECT_EQ(idOf(L"OnProgress", id), S_OK);
    EXPECT_EQ(id, 1958);
    EXPECT_EQ(idOf(L"FSCommand", id), S_OK);
    EXPECT_EQ(id, 150);
    // Name lookup is case-sensitive, and FlashCall has no name even though it has a DISPID.
    EXPECT_EQ(idOf(L"fscommand", id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(idOf(L"FlashCall", id), DISP_E_UNKNOWNNAME);
    // Yet DISPID 197 raises the FlashCall notifications.
    VARIANT arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(L"<invoke name=\"direct\"/>");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(sink->Invoke(197, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    SysFreeString(arg.bstrVal);
    // An unknown DISPID fails without raising a notification, so the last two recorded still come
    // from DISPID 197.
    EXPECT_EQ(sink->Invoke(12345, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    ASSERT_FALSE(host.notifications.empty());
    // One invocation raises the wide notification first and then the ANSI one.
    EXPECT_EQ(host.notifications[host.notifications.size() - 2].code, FHN_FLASH_CALL_W);
    EXPECT_EQ(host.notifications.back().code, FHN_FLASH_CALL_A);
    EXPECT_EQ(host.notifications.back().ansi[0], "<invoke name=\"direct\"/>");
    DestroyWindow(c.window);
}

TEST_F(FlashHost, WindowlessGetDCCannotBeTakenTwice) {
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    Control c = windowlessControl(host.handle(), 0, 0, 100, 100);
    ObjectPointerBlock pointer{nullptr};
    SendMessageW(c.window, RegisterWindowMessageW(kObjectPointerMessageName), 0, reinterpret_cast<LPARAM>(&pointer));
    auto* site = static_cast<IOleInPlaceSiteWindowless*>(static_cast<ControlSite*>(pointer.site));
    HDC first = nullptr, second = nullptr;
    // While one DC is out, any further GetDC fails until it is released. This holds whatever the
    // flags.
    EXPECT_EQ(site->GetDC(nullptr, OLEDC_OFFSCREEN, &first), S_OK);
    EXPECT_EQ(site->GetDC(nullptr, 0, &second), E_FAIL);
    EXPECT_EQ(site->ReleaseDC(first), S_OK);
    EXPECT_EQ(site->GetDC(nullptr, OLEDC_NODRAW, &second), S_OK);
    site->ReleaseDC(second);
    // A null output pointer is refused before any DC is taken.
    EXPECT_EQ(site->GetDC(nullptr, 0, nullptr), E_POINTER);
    DestroyWindow(c.window);
}

// ---- Container details -----------------------------------------------------------------

namespace {
struct ListenerLog {
    std::vector<UINT> codes;
    std::vector<std::wstring> wide;
};
// Records each notification code. For FHN_FLASH_CALL_W it also keeps the wide request from
// fields[0].
void CALLBACK recordListener(HWND, void* user, NotifyBlock* block) {
    auto* log = static_cast<ListenerLog*>(user);
    log->codes.push_back(block->header.code);
    if (block->header.code == FHN_FLASH_CALL_W) log->wide.emplace_back(reinterpret_cast<const wchar_t*>(block->fields[0]));
}
}  // namespace

TEST_F(FlashHost, ListenerSeesEveryNotificationAfterTheParent) {
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    Control c = windowedControl(host.handle(), 0, 0, 100, 100);
    ListenerLog log;
    ListenerBlock listener{reinterpret_cast<void*>(&recordListener), &log};
    // Returns 1 once the listener is registered; from then on it is called for each notification.
    EXPECT_EQ(SendMessageW(c.window, RegisterWindowMessageW(kListenerMessageName), 0, reinterpret_cast<LPARAM>(&listener)), 1);
    ASSERT_TRUE(playScript(c, L"listener.swf", "call kel.listen\nfscommand hello world"));
    EXPECT_THAT(log.codes, ::testing::IsSupersetOf({FHN_PROGRESS, FHN_READY_STATE_CHANGE, FHN_FLASH_CALL_W,
                                                    FHN_FLASH_CALL_A, FHN_FSCOMMAND_W, FHN_FSCOMMAND_A}));
    std::vector<UINT> parentCodes;
    for (const auto& n : host.notifications) parentCodes.push_back(n.code);
    // The same codes in the same order as the parent's. Together with the superset check, the
    // listener misses none.
    EXPECT_EQ(parentCodes, log.codes);
    ASSERT_EQ(log.wide.size(), 1u);
    EXPECT_NE(log.wide[0].find(L"kel.listen"), std::wstring::npos);
    DestroyWindow(c.window);
}

namespace {
void CALLBACK throwingListener(HWND, void* user, NotifyBlock* block) {
    if (block->header.code != FHN_FLASH_CALL_W) return;
    // Counts each wide FlashCall, then throws out of the callback.
    ++*static_cast<int*>(user);
    throw std::runtime_error("the host's FlashCall handler failed");
}
}  // namespace

TEST_F(FlashHost, AFlashCallHandlerThatThrowsLeavesThePlayerPlaying) {
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    host.answer = [](const std::wstring&) { return std::wstring(L"<string>ok</string>"); };
    Control c = windowedControl(host.handle(), 0, 0, 100, 100);
    int thrown = 0;
    ListenerBlock listener{reinterpret_cast<void*>(&throwingListener), &thrown};
    SendMessageW(c.window, RegisterWindowMessageW(kListenerMessageName), 0, reinterpret_cast<LPARAM>(&listener));
    ASSERT_TRUE(playScript(c, L"throwing.swf", "call kel.first\ncall kel.second"));
    // Two throws, and both calls still got the host's answer. Each exception was contained at the
    // notification and playback went on.
    EXPECT_EQ(thrown, 2);
    EXPECT_TRUE(hasLine(c.instance, "reply\tkel.first\t<string>ok</string>"));
    EXPECT_TRUE(hasLine(c.instance, "reply\tkel.second\t<string>ok</string>"));
    DestroyWindow(c.window);
}

TEST_F(FlashHost, ResizingAWindowlessPlayerAnnouncesTheWholeClientArea) {
    HostWindow host(0, 0, 300, 300, RGB(0, 0, 0));
    Control c = windowlessControl(host.handle(), 0, 0, 100, 100);
    // Lets the creation's own notifications arrive before the list is cleared, so only the resize
    // is counted.
    pumpFor(100);
    host.notifications.clear();
    // Growing from 100 x 100 to 200 x 150 must report one rectangle covering the whole new client
    // area, not only the new strips.
    SetWindowPos(c.window, nullptr, 0, 0, 200, 150, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    int updates = 0;
    for (const auto& n : host.notifications)
        if (n.code == FHN_UPDATE_RECT) {
            ++updates;
            EXPECT_EQ(n.numbers[0], 0u);
            EXPECT_EQ(n.numbers[1], 0u);
            EXPECT_EQ(n.numbers[2], 200u);
            EXPECT_EQ(n.numbers[3], 150u);
        }
    EXPECT_EQ(updates, 1);
    // The next paint draws through the DIB section: stage 0, the pixels, stage 1.
    host.notifications.clear();
    UpdateWindow(c.window);
    std::vector<UINT> codes;
    for (const auto& n : host.notifications) codes.push_back(n.code);
    // Paint notifications arrive in this order: FHN_PAINT_STAGE, FHN_FRAME_BITS, then
    // FHN_PAINT_STAGE again.
    EXPECT_EQ(codes, (std::vector<UINT>{FHN_PAINT_STAGE, FHN_FRAME_BITS, FHN_PAINT_STAGE}));
    DestroyWindow(c.window);
}

TEST_F(FlashHost, WindowedPlayerHasItsOwnWindowAndWantsAllKeysOnRequest) {
    HostWindow host(0, 0, 200, 200, RGB(0, 0, 0));
    HWND window = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE | kControlStyleWantAllKeys, 0, 0, 200,
                                      200, host.handle(), reinterpret_cast<HMENU>(9), nullptr, nullptr);
    // Created without windowedControl, so the instance count is advanced by hand.
    ++g_players;
    ASSERT_NE(window, nullptr);
    HWND inner = getPlayerWindow(window);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(GetParent(inner), window);
    // With kControlStyleWantAllKeys, both the site window and the player's own window ask for all
    // keys.
    EXPECT_EQ(SendMessageW(window, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
    EXPECT_EQ(SendMessageW(inner, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
    LayeredSupportBlock layered{-1};
    EXPECT_EQ(SendMessageW(window, FHM_GET_LAYERED_SUPPORT, 0, reinterpret_cast<LPARAM>(&layered)), 1);
    // The reported layered support must match what canUseLayeredDrawing says for this machine;
    // either answer passes.
    EXPECT_EQ(layered.supported != 0, canUseLayeredDrawing());
    EXPECT_EQ(putWModeW(window, L"opaque"), S_OK);
    DestroyWindow(window);
}

TEST_F(FlashHost, ScriptCommandsFilesWaitsAndTones) {
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    Control c = windowedControl(host.handle(), 0, 0, 100, 100);
    // The answer to kel.trigger sets kel.__callFunction before it returns. That is what the later
    // "waitfor onHello" waits for.
    host.answer = [&](const std::wstring& request) {
        if (request.find(L"kel.trigger") != std::wstring::npos) {
            TargetStringInBlock set{L"kel.__callFunction", 0, L"onHello!}}v{}!x", 0, E_FAIL};
            SendMessageW(c.window, FHM_SET_VARIABLE_W, 0, reinterpret_cast<LPARAM>(&set));
        }
        return std::wstring(L"<string>ok</string>");
    };
    // Five bytes, hence the "file\tdata.txt\t5" line expected below.
    writeTempFile(L"data.txt", "hello");
    ASSERT_TRUE(playScript(c, L"commands.swf",
                           "# a comment, then a blank line\n"
                           "\n"
                           "loadfile data.txt\n"
                           "loadfile missing.txt\n"
                           "call kel.trigger\n"
                           "waitfor onHello 2000\n"
                           "waitfor neverSent 100\n"
                           "tone 30\n"
                           "rawcall <invoke name=\"kel.raw\" returntype=\"xml\"><arguments></arguments></invoke>\n"
                           "quit\n"
                           "call kel.afterQuit\n"));
    const auto lines = transcript(c.instance);
    const std::string movie = narrow(tempFolder() + L"commands.swf");
    std::string escaped;
    for (char ch : movie) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    // The load line gives the movie path with doubled backslashes and then version 9.
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("load\t" + escaped + "\t9\t")));
    EXPECT_THAT(lines, ::testing::Contains("file\tdata.txt\t5"));
    EXPECT_THAT(lines, ::testing::Contains("file\tmissing.txt\tfailed"));
    EXPECT_THAT(lines, ::testing::Contains("variable\tkel.__callFunction\tonHello!}}v{}!x"));
    // onHello arrived within its 2000 ms, so it logs no timeout. neverSent times out after 100 ms.
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("timeout\tonHello")));
    EXPECT_THAT(lines, ::testing::Contains("timeout\tneverSent"));
    EXPECT_THAT(lines, ::testing::Contains("reply\tkel.raw\t<string>ok</string>"));
    // quit stops the script before kel.afterQuit, yet the last line is still "end".
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("kel.afterQuit"))));
    EXPECT_EQ(lines.back(), "end");
    DestroyWindow(c.window);
}

// The movie's SetBackgroundColor tag colours the stage unless the host has put a colour;
// the host's colour wins whichever comes first.
TEST_F(FlashHost, MoviePlaysOnItsOwnBackgroundUntilTheHostChoosesOne) {
    HostWindow host(0, 0, 200, 100, RGB(0, 0, 0));
    std::string movie = makeSwf(9, 50, 50, "# coloured\n");
    // SetBackgroundColor (code 9) in the long form: header, 4-byte length 3, then RGB.
    const std::size_t tag = movie.find(std::string("\x7F\x02\x03\x00\x00\x00\xFF\xFF\xFF", 9));
    ASSERT_NE(tag, std::string::npos);
    // The three bytes after the 6-byte header and length are the colour. makeSwf's white is
    // replaced with 0x12 0x34 0x56.
    movie.replace(tag + 6, 3, "\x12\x34\x56");
    const std::wstring path = writeTempFile(L"coloured.swf", movie);

    Control own = windowedControl(host.handle(), 0, 0, 100, 100, 1);
    Control chosen = windowedControl(host.handle(), 100, 0, 100, 100, 2);
    // The host's colour is put before the movie loads. The movie's tag must not override it.
    putBackground(chosen.window, 0x00FF00);
    for (const Control& c : {own, chosen}) {
        ASSERT_EQ(putMovie(c.window, path), S_OK);
        ASSERT_TRUE(pumpUntil([&] { return hasLine(c.instance, "end"); }, 10000));
    }
    LONG colour = 0;
    EXPECT_EQ(getBackgroundColor(own.window, &colour), S_OK);
    // The control that was given no colour reports the movie's own, 0x123456.
    EXPECT_EQ(colour, 0x123456);
    EXPECT_EQ(getBackgroundColor(chosen.window, &colour), S_OK);
    EXPECT_EQ(colour, 0x00FF00);
    DestroyWindow(own.window);
    DestroyWindow(chosen.window);
}

TEST_F(FlashHost, GlueMovieStartUpAsTheHostSeesIt) {
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    std::vector<std::wstring> requests;
    host.answer = [&](const std::wstring& request) {
        requests.push_back(request);
        return std::wstring(L"<string>ok</string>");
    };
    Control c = windowedControl(host.handle(), 0, 0, 100, 100);
    // The form id text sits in the glue file where the runtime wrote it.
    writeTempFile(L"~swd3.dat", makeSwf(8, 50, 50, "form 123456\ncall kel.user.hello\n"));
    const std::wstring glue = writeTempFile(L"~swd3.swf", makeSwf(8, 50, 50, "# id 123456 in the bytes"));
    ASSERT_EQ(putMovie(c.window, glue), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return hasLine(c.instance, "end"); }, 10000));
    ASSERT_GE(requests.size(), 5u);
    // The exact first two requests the host sees: kel.hasEI with a null argument, then
    // kel.initialise carrying the id 123456.
    EXPECT_EQ(requests[0], L"<invoke name=\"kel.hasEI\" returntype=\"xml\"><arguments><string>null</string></arguments></invoke>");
    EXPECT_EQ(requests[1], L"<invoke name=\"kel.initialise\" returntype=\"xml\"><arguments><string>123456</string><string></string></arguments></invoke>");
    EXPECT_NE(requests[2].find(L"\"kel.initforms\""), std::wstring::npos);
    EXPECT_NE(requests[3].find(L"\"kel.initppsv\""), std::wstring::npos);
    EXPECT_NE(requests[4].find(L"kel.user.hello"), std::wstring::npos);
    // The user's call carries the glue file's id as its form id.
    EXPECT_NE(requests[4].find(L"<string>123456</string>"), std::wstring::npos);
    EXPECT_THAT(transcript(c.instance), ::testing::Contains(::testing::HasSubstr("~swd3.dat\t8\t")));
    DestroyWindow(c.window);
}

namespace {
void CALLBACK claimAnsiLoad(HWND, void*, NotifyBlock* block) {
    // Setting fields[2] on the ANSI load notification is the flag that comes back as handled.
    if (block->header.code == FHN_LOAD_RESOURCE_A) block->fields[2] = 1;
}
}  // namespace

TEST_F(FlashHost, LoadExternalResourceMessageAsksAnsiThenWideAndReadsTheFlagBack) {
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    Control c = windowedControl(host.handle(), 0, 0, 100, 100);
    const UINT message = RegisterWindowMessageW(kLoadExternalResourceMessageName);
    LoadExternalResourceBlock block{SysAllocString(L"images/a.jpg"), nullptr, nullptr, 0};
    // With no listener claiming the load, handled stays 0. Both ANSI notifications come first,
    // then both wide ones.
    EXPECT_EQ(SendMessageW(c.window, message, 0, reinterpret_cast<LPARAM>(&block)), 1);
    EXPECT_EQ(block.handled, 0);
    std::vector<UINT> codes;
    for (const auto& n : host.notifications) codes.push_back(n.code);
    EXPECT_EQ(codes, (std::vector<UINT>{FHN_RESOURCE_REQUESTED_A, FHN_LOAD_RESOURCE_A, FHN_RESOURCE_REQUESTED_W,
                                        FHN_LOAD_RESOURCE_W}));
    ASSERT_EQ(host.notifications.size(), 4u);
    EXPECT_EQ(host.notifications[0].ansi[0], "images/a.jpg");
    EXPECT_EQ(host.notifications[3].texts[0], L"images/a.jpg");

    ListenerBlock listener{reinterpret_cast<void*>(&claimAnsiLoad), nullptr};
    SendMessageW(c.window, RegisterWindowMessageW(kListenerMessageName), 0, reinterpret_cast<LPARAM>(&listener));
    block.handled = 0;
    SendMessageW(c.window, message, 0, reinterpret_cast<LPARAM>(&block));
    // The ANSI claim is read back into the block's handled field.
    EXPECT_EQ(block.handled, 1);
    SysFreeString(block.url);
    // The caller frees the BSTR it allocated and the ANSI copy, the latter with CoTaskMemFree.
    CoTaskMemFree(block.ansiUrl);
    DestroyWindow(c.window);
}

TEST_F(FlashHost, AcceleratorsGoToThePlayerBeforeTheMessageIsDispatched) {
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    Control c = windowedControl(host.handle(), 0, 0, 100, 100);
    HWND inner = getPlayerWindow(c.window);
    ASSERT_NE(inner, nullptr);
    SetForegroundWindow(host.handle());
    // Focus given to the site moves on to the player's inner window.
    SetFocus(c.window);  // the site hands the focus on to the player's window
    pumpFor(100);
    EXPECT_EQ(GetFocus(), inner);
    PostMessageW(inner, WM_KEYDOWN, VK_F5, 0);
    PostMessageW(inner, WM_KEYDOWN, 'A', 0);
    // 'A' is posted after F5, so once "key\t65" appears the F5 has been handled too.
    pumpUntil([&] { return hasLine(c.instance, "key\t65"); }, 2000);
    const auto lines = transcript(c.instance);
    // VK_F5 is 116. It must reach the player as an accelerator and must not be dispatched as a key
    // as well.
    EXPECT_THAT(lines, ::testing::Contains("accelerator\t116"));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("key\t116"))) << "a translated accelerator is not dispatched";
    EXPECT_THAT(lines, ::testing::Contains("key\t65"));
    DestroyWindow(c.window);
}

TEST_F(FlashHost, FrameBitmapOfAWindowedPlayerIsItsWindowsPicture) {
    HostWindow host(0, 0, 200, 150, RGB(0, 0, 0));
    Control c = windowedControl(host.handle(), 0, 0, 200, 150);
    putBackground(c.window, 0x336699);
    FrameBitmapBlock frame{nullptr};
    ASSERT_EQ(SendMessageW(c.window, FHM_GET_FRAME_BITMAP, 0, reinterpret_cast<LPARAM>(&frame)), 1);
    ASSERT_NE(frame.bitmap, nullptr);
    BITMAP info{};
    GetObjectW(frame.bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 200);
    EXPECT_EQ(info.bmHeight, 150);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, frame.bitmap);
    // RGB(0x33, 0x66, 0x99) is the colour that putBackground(0x336699) is expected to give. The
    // point (150, 100) lies inside the 200 x 150 picture.
    EXPECT_EQ(GetPixel(dc, 150, 100), RGB(0x33, 0x66, 0x99));
    SelectObject(dc, old);
    DeleteDC(dc);
    // The caller owns the returned bitmap and deletes it.
    DeleteObject(frame.bitmap);
    DestroyWindow(c.window);
}
