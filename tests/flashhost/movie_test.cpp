// The player as a private component: intercepted imports, memory paths, stream pairs, the
// wrapping moniker and resource handlers, against the stand-in player under Wine.
#include <windows.h>
#include <mmsystem.h>
#include <urlmon.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/proc_address.h"
#include "flashhost/interception.h"
#include "flashhost/written_bytes_stream.h"
#include "flashhost/messages.h"
#include "host_fixture.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Tests of the host layer that loads the player image privately. The first group calls import
// replacements from playerInterception directly, passing a recording "real" function and a fresh
// FlashPlayerModule, and checks memory paths, stream pairs and binds through createWrappingMoniker
// with resource handlers. The MovieHost group drives control windows over standinModule() with
// FHM_ messages, pumps until the player writes lines to the transcript file named by
// KELVORN_TRANSCRIPT, and reads back the lines of one instance. g_players counts the control
// windows made through windowedControl and gives each the instance number its transcript lines are
// read under.
int g_players = 0;

// The same path is put into the environment by SetUpTestSuite, so the player and the readers agree
// on one file.
std::wstring transcriptPath() { return tempFolder() + L"movie-transcript.txt"; }

// Only the lines of one instance come back, so tests sharing the file do not see each other's
// lines.
std::vector<std::string> transcript(int instance) { return instanceTranscript(transcriptPath(), instance); }

// Used as the predicate of pumpUntil, so the file is re-read on each poll.
bool hasLine(int instance, const std::string& line) { return instanceTranscriptHas(transcriptPath(), instance, line); }

// A control window paired with the instance number its transcript lines are read under.
struct Control {
    HWND window;
    int instance;
};

// Makes a 160x120 visible child with id 1 over standinModule(). The pre-increment numbers the
// first control 1; this only matches the player's numbering if every control of that module is
// made here, in order.
Control windowedControl(HWND parent) {
    HWND window = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE, 0, 0, 160, 120, parent,
                                      reinterpret_cast<HMENU>(1), nullptr, nullptr);
    return {window, ++g_players};
}

// SendMessageW returns only after the window has handled the block, so base.c_str() stays valid
// for the whole call; the block's result field starts at E_FAIL and is not read back.
void putBase(HWND control, const std::wstring& base) {
    S1InBlock block{base.c_str(), E_FAIL};
    SendMessageW(control, FHM_BASE_PUT_W, 0, reinterpret_cast<LPARAM>(&block));
}

// Every notification a bind-status callback gets, in order.
class Recorder final : public IBindStatusCallback {
public:
    // kind is "start", "data", "stop" or "failed"; flags and size are only set for "data", from
    // OnDataAvailable's arguments.
    struct Event {
        std::string kind;
        DWORD flags = 0;
        DWORD size = 0;
        std::string bytes;
    };
    std::vector<Event> events;
    // A failed bind ends in "failed", so this stays false for it as well as for a bind still
    // running.
    bool stopped() const { return !events.empty() && events.back().kind == "stop"; }
    // Joins the bytes of every event in arrival order; start and stop events add nothing.
    std::string data() const {
        std::string all;
        for (const auto& e : events) all += e.bytes;
        return all;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
            *out = static_cast<IBindStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    // Never deletes: the object is owned by the test's stack frame, so the count only tracks
    // references.
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
    STDMETHODIMP OnStartBinding(DWORD, IBinding*) override {
        events.push_back({"start", 0, 0, {}});
        return S_OK;
    }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return S_OK; }
    STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnStopBinding(HRESULT status, LPCWSTR) override {
        // The status decides between "stop" and "failed", which is what stopped() looks at.
        events.push_back({SUCCEEDED(status) ? "stop" : "failed", 0, 0, {}});
        return S_OK;
    }
    // Asks for asynchronous pull-mode data into a stream, the mode the recorder's OnDataAvailable
    // drains.
    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override {
        *flags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA;
        // cbSize is what the caller allocated: only that many bytes are cleared, then the size is
        // put back because ZeroMemory wiped it.
        const ULONG size = info->cbSize;
        ZeroMemory(info, size);
        info->cbSize = size;
        return S_OK;
    }
    STDMETHODIMP OnDataAvailable(DWORD flags, DWORD size, FORMATETC*, STGMEDIUM* medium) override {
        Event e{"data", flags, size, {}};
        // Reads go in 64 KiB pieces, so one notification of 1 MiB is drained in a loop.
        char buffer[65536];
        ULONG read = 0;
        // Drains the stream until a read fails or returns nothing; a null medium or stream still
        // records the event, with empty bytes.
        while (medium && medium->pstm && SUCCEEDED(medium->pstm->Read(buffer, sizeof buffer, &read)) && read)
            e.bytes.append(buffer, read);
        events.push_back(std::move(e));
        return S_OK;
    }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

private:
    // Starts at 1 for the test's own reference.
    LONG refs_ = 1;
};

// Binds a URL as the player does: the moniker from the replacement of CreateURLMoniker, the
// recorder registered on a fresh bind context.
HRESULT bindLikeThePlayer(FlashPlayerModule* module, const std::wstring& url, Recorder& recorder) {
    IMoniker* moniker = nullptr;
    // A failed moniker is returned before any bind context is made.
    HRESULT hr = createWrappingMoniker(module, nullptr, url.c_str(), &moniker);
    if (FAILED(hr)) return hr;
    IBindCtx* bind = nullptr;
    // The results of CreateBindCtx and RegisterBindStatusCallback are not checked; the tests look
    // at the recorder's events instead.
    CreateBindCtx(0, &bind);
    IBindStatusCallback* previous = nullptr;
    RegisterBindStatusCallback(bind, &recorder, &previous, 0);
    IStream* stream = nullptr;
    // The HRESULT of BindToStorage (MK_S_ASYNCHRONOUS, MK_E_NOSTORAGE or E_FAIL in these tests) is
    // what the caller checks; any stream returned is released at once because the data is read
    // from the recorder.
    hr = moniker->BindToStorage(bind, nullptr, IID_IStream, reinterpret_cast<void**>(&stream));
    if (stream) stream->Release();
    bind->Release();
    moniker->Release();
    return hr;
}

class MovieHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before any player is made so its first line goes to this file; deleting the old file
        // keeps lines of an earlier run from matching.
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", transcriptPath().c_str());
        DeleteFileW(transcriptPath().c_str());
        // Every MovieHost test uses standinModule(), so a failed load stops the suite here.
        ASSERT_NE(standinModule(), nullptr);
    }
};

// A stream of its own that a handler hands back.
IStream* memoryStream(const std::string& bytes) {
    IStream* stream = nullptr;
    // TRUE ties the HGLOBAL to the stream, so the memory goes with its last Release; the results
    // are not checked.
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return stream;  // left at its end: the copy must seek to the start
}

}  // namespace

// ---- Memory paths and names -----------------------------------------------------------

TEST(MemoryPath, NumbersStartAtOneHundredAndCountUp) {
    auto* module = new FlashPlayerModule;
    // Numbering is kept per module: the first path of a new module is number 100, with
    // kMemoryMovieName as its file name.
    const std::wstring first = makeMemoryPath(module);
    EXPECT_EQ(first, std::wstring(L"Z:\\FromMemory\\D7BAED74924D435D84DB8A1E89E7AE3A\\100\\") + kMemoryMovieName);
    EXPECT_THAT(narrow(makeMemoryPath(module)), HasSubstr("\\101\\"));
    destroyPlayerModule(module);
}

TEST(MemoryPath, RecognisedAnywhereWithEitherSlash) {
    // The input text, whether parsing should succeed, and the number and remainder expected when
    // it does.
    struct Case {
        const wchar_t* text;
        bool parsed;
        LONG number;
        const wchar_t* remainder;
    };
    // Covers a file URL with forward slashes, a backslash path, a path that ends at the number
    // with no remainder (refused), an ordinary path that merely holds a number (refused), and an
    // oversized number. For the last, 10^20 modulo 2^32 is 1585 × 2^20 = 1661992960, so 10^20 − 1
    // gives 1661992959.
    const Case cases[] = {
        {L"file:///Z:/FromMemory/D7BAED74924D435D84DB8A1E89E7AE3A/100/images/a.jpg", true, 100, L"images/a.jpg"},
        {L"Z:\\FromMemory\\D7BAED74924D435D84DB8A1E89E7AE3A\\7\\4BC37A1F293B47169DBC8019C50075F5.swf", true, 7,
         L"4BC37A1F293B47169DBC8019C50075F5.swf"},
        {L"Z:\\FromMemory\\D7BAED74924D435D84DB8A1E89E7AE3A\\100", false, 0, L""},
        {L"C:\\movies\\100\\a.swf", false, 0, L""},
        // An absurd number wraps (modulo 2^32) rather than overflowing.
        {L"Z:/FromMemory/D7BAED74924D435D84DB8A1E89E7AE3A/99999999999999999999/a", true, 1661992959, L"a"},
    };
    for (const auto& c : cases) {
        MemoryPath path;
        EXPECT_EQ(parseMemoryPath(c.text, path), c.parsed) << narrow(c.text);
        // A refused path leaves number and remainder unchecked.
        if (!c.parsed) continue;
        EXPECT_EQ(path.number, c.number);
        EXPECT_EQ(path.remainder, c.remainder);
    }
}

namespace {
std::string g_loadedName;
// Records the name it was asked for and returns a non-null handle, which the tests only compare
// with null.
HMODULE WINAPI recordingLoadLibrary(LPCSTR name) {
    g_loadedName = name;
    return reinterpret_cast<HMODULE>(0x1000);
}
}  // namespace

TEST(Interception, LoadLibraryRefusesTheSupportLibraryOnlyByFullPath) {
    using Replacement = HMODULE(WINAPI*)(FARPROC, FlashPlayerModule*, LPCSTR);
    // The lookup finds "loadlibrarya" under "KERNEL32.dll": neither name has to match the case of
    // the real export.
    auto replacement = reinterpret_cast<Replacement>(playerInterception("KERNEL32.dll", "loadlibrarya"));
    ASSERT_NE(replacement, nullptr);
    // Each replacement takes the real function as its first argument and the module as its second,
    // so a recording function can take the real one's place.
    auto real = kelvorn::win::functionCast<FARPROC>(&recordingLoadLibrary);
    // Full or rooted paths to swsupport, with or without .dll, in any case, come back null and
    // never reach the real function.
    for (const char* refused : {"C:\\Program Files\\x\\SWSUPPORT.DLL", "c:\\a\\swsupport", "\\SwSupport.dll"}) {
        g_loadedName.clear();
        EXPECT_EQ(replacement(real, nullptr, refused), nullptr) << refused;
        EXPECT_EQ(g_loadedName, "") << refused;
    }
    // A bare name, a different extension and other libraries are passed through unchanged;
    // g_loadedName is not cleared here because each call overwrites it.
    for (const char* passed : {"swsupport.dll", "C:\\a\\swsupport.dll.bak", "version.dll"}) {
        EXPECT_NE(replacement(real, nullptr, passed), nullptr) << passed;
        EXPECT_EQ(g_loadedName, passed);
    }
    // LoadLibraryW has no replacement, so the lookup gives null.
    EXPECT_EQ(playerInterception("kernel32.dll", "LoadLibraryW"), nullptr);
}

namespace {
// Returns a non-null handle value that the replacement uses as the key of its records.
MMRESULT WINAPI fakeWaveOutOpen(LPHWAVEOUT device, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    *device = reinterpret_cast<HWAVEOUT>(0x77);
    return MMSYSERR_NOERROR;
}
MMRESULT WINAPI fakeWaveOutClose(HWAVEOUT) { return MMSYSERR_NOERROR; }
}  // namespace

TEST(Interception, WaveOutKeepsARecordOfEachOpenDevice) {
    using Open = MMRESULT(WINAPI*)(FARPROC, FlashPlayerModule*, LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR,
                                   DWORD);
    using Close = MMRESULT(WINAPI*)(FARPROC, FlashPlayerModule*, HWAVEOUT);
    auto open = reinterpret_cast<Open>(playerInterception("winmm.dll", "WAVEOUTOPEN"));
    auto close = reinterpret_cast<Close>(playerInterception("winmm.dll", "waveOutClose"));
    ASSERT_TRUE(open && close);
    auto* module = new FlashPlayerModule;
    // A PCM caller may pass a 16-byte PCMWAVEFORMAT: nothing past it is read.
    PCMWAVEFORMAT pcm{{WAVE_FORMAT_PCM, 2, 44100, 176400, 4}, 16};
    HWAVEOUT device = nullptr;
    ASSERT_EQ(open(kelvorn::win::functionCast<FARPROC>(&fakeWaveOutOpen), module, &device, WAVE_MAPPER,
                   reinterpret_cast<LPCWAVEFORMATEX>(&pcm), 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    // The recorded size is 2 bytes, from 16 bits a sample, and not the block align of 4.
    EXPECT_EQ(module->soundSampleSizes.at(device), 2);
    // The stored format is a full WAVEFORMATEX with cbSize 0, so nothing was read past the
    // caller's 16 bytes.
    ASSERT_EQ(module->soundFormats.at(device).size(), sizeof(WAVEFORMATEX));
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(module->soundFormats.at(device).data())->cbSize, 0);
    // Closing removes both records keyed by the device.
    EXPECT_EQ(close(kelvorn::win::functionCast<FARPROC>(&fakeWaveOutClose), module, device), MMSYSERR_NOERROR);
    EXPECT_TRUE(module->soundSampleSizes.empty());
    EXPECT_TRUE(module->soundFormats.empty());
    destroyPlayerModule(module);
}

namespace {
std::string g_written;
// Keeps the bytes as they reached the real write, after any scaling.
MMRESULT WINAPI recordingWaveOutWrite(HWAVEOUT, LPWAVEHDR header, UINT) {
    g_written.assign(header->lpData, header->dwBufferLength);
    return MMSYSERR_NOERROR;
}
}  // namespace

TEST(Interception, SoundPassesUnchangedAtFullVolumeAndIsScaledOrSilencedOtherwise) {
    using Write = MMRESULT(WINAPI*)(FARPROC, FlashPlayerModule*, HWAVEOUT, LPWAVEHDR, UINT);
    auto write = reinterpret_cast<Write>(playerInterception("winmm.dll", "waveOutWrite"));
    ASSERT_NE(write, nullptr);
    auto* module = new FlashPlayerModule;
    const auto device = reinterpret_cast<HWAVEOUT>(0x42);
    // Registers the 2-byte sample size directly, as the open replacement would have.
    module->soundSampleSizes[device] = 2;
    // Both extremes and a sample of 1 show how halving rounds.
    const int16_t tone[] = {8000, -8000, 32767, -32768, 1};
    auto play = [&] {
        // Five samples and an odd tail byte, which is no sample but still part of the buffer.
        alignas(int16_t) char buffer[sizeof tone + 1] = {};
        std::memcpy(buffer, tone, sizeof tone);
        WAVEHDR header{};
        header.lpData = buffer;
        header.dwBufferLength = sizeof buffer;
        EXPECT_EQ(write(kelvorn::win::functionCast<FARPROC>(&recordingWaveOutWrite), module, device, &header, sizeof header),
                  MMSYSERR_NOERROR);
        std::vector<int16_t> out(5);
        // Only the ten sample bytes are compared; the tail byte is not checked.
        std::memcpy(out.data(), g_written.data(), sizeof tone);
        return out;
    };
    // The default volume and sound state leave every sample as it was.
    EXPECT_THAT(play(), ::testing::ElementsAre(8000, -8000, 32767, -32768, 1));
    module->volume = 32768;
    // Volume 32768 halves each sample and drops the fraction: 32767 gives 16383 and 1 gives 0,
    // while −32768 gives −16384.
    EXPECT_THAT(play(), ::testing::ElementsAre(4000, -4000, 16383, -16384, 0));
    // With sound off every sample is zero, whatever the volume.
    module->soundOn = 0;
    EXPECT_THAT(play(), ::testing::ElementsAre(0, 0, 0, 0, 0));
    destroyPlayerModule(module);
}

// ---- Stream pairs -----------------------------------------------------------------------

TEST(StreamPair, BytesWrittenBeforeTheBindArriveAsOneNotificationThenTheStop) {
    StreamReader* reader = nullptr;
    IStream* writer = nullptr;
    // The reader notifies a bind-status callback; the writer is an IStream the host writes the
    // movie into.
    ASSERT_EQ(createStreamPair(&reader, &writer), S_OK);
    // A pair is empty until its first write.
    EXPECT_TRUE(reader->isEmpty());
    writer->Write("movie ", 6, nullptr);
    writer->Write("bytes", 5, nullptr);
    EXPECT_FALSE(reader->isEmpty());
    // The writer side is write-only.
    EXPECT_EQ(writer->Read(nullptr, 0, nullptr), E_NOTIMPL);
    writer->Release();  // ends the data
    Recorder recorder;
    // Attaching after all the data and its end delivers everything inside attach: start, one data
    // notification, stop.
    reader->attach(&recorder);
    reader->Release();
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[0].kind, "start");
    EXPECT_EQ(recorder.events[1].kind, "data");
    // 5 is BSCF_FIRSTDATANOTIFICATION (1) with BSCF_LASTDATANOTIFICATION (4): the first
    // notification is also the last.
    EXPECT_EQ(recorder.events[1].flags, 5u);
    // The size is the total so far: 6 + 5 = 11 bytes.
    EXPECT_EQ(recorder.events[1].size, 11u);
    EXPECT_EQ(recorder.events[1].bytes, "movie bytes");
    EXPECT_EQ(recorder.events[2].kind, "stop");
}

TEST(StreamPair, BytesWrittenAfterTheBindGoOutAtOnceAndNothingWrittenStaysSilent) {
    StreamReader* reader = nullptr;
    IStream* writer = nullptr;
    ASSERT_EQ(createStreamPair(&reader, &writer), S_OK);
    Recorder recorder;
    // Attached before any write, so each write goes out at once as its own notification, in order.
    reader->attach(&recorder);
    writer->Write("ab", 2, nullptr);
    writer->Write("c", 1, nullptr);
    writer->Release();
    reader->Release();
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(recorder.events[0].kind, "start");
    EXPECT_EQ(recorder.events[1].bytes, "ab");
    EXPECT_EQ(recorder.events[2].bytes, "c");
    EXPECT_EQ(recorder.events[3].kind, "stop");

    // A pair released with nothing written sends not even a start.
    Recorder silent;
    ASSERT_EQ(createStreamPair(&reader, &writer), S_OK);
    reader->attach(&silent);
    writer->Release();
    reader->Release();
    EXPECT_TRUE(silent.events.empty());
}

// A write hands the player its bytes where they lie; a player that keeps the stream past
// the write reads the rest from a copy, never from the writer's memory.
TEST(StreamPair, AStreamKeptPastItsWriteReadsTheRestAfterTheWritersBytesAreGone) {
    char bytes[] = "movie bytes";
    // The stream reads the writer's 11 bytes in place, with no copy.
    auto* stream = new WrittenBytesStream(bytes, 11);
    char read[16] = {};
    ULONG n = 0;
    ASSERT_EQ(stream->Read(read, 6, &n), S_OK);
    EXPECT_EQ(std::string(read, n), "movie ");
    // Copies the unread part, bytes 6 to 10, so later reads never touch the writer's buffer.
    stream->keepUnread();
    std::memset(bytes, 'x', sizeof bytes);  // the writer's buffer goes

    // Fewer than the 16 bytes asked for are left, so the result is S_FALSE with n set to 5.
    ASSERT_EQ(stream->Read(read, sizeof read, &n), S_FALSE);  // less than asked: the end
    EXPECT_EQ(std::string(read, n), "bytes");
    LARGE_INTEGER to{};
    to.QuadPart = 6;
    // Position 6 is the start of the kept part, so seeking there works; position 0 lies in the
    // part read before keepUnread and was never kept.
    EXPECT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);  // within the kept rest
    to.QuadPart = 0;
    EXPECT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);  // read and gone
    // After the seek back to 6, reading picks up at "by" again.
    ASSERT_EQ(stream->Read(read, 2, &n), S_OK);
    EXPECT_EQ(std::string(read, n), "by");
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    // Stat reports the whole movie of 11 bytes, not the 5 that were kept.
    EXPECT_EQ(stat.cbSize.QuadPart, 11u);
    stream->Release();
}

// ---- Binding through the wrapping moniker ---------------------------------------------

namespace {
HRESULT CALLBACK bigStreamHandler(const wchar_t* url, IStream** stream, FlashPlayerModule*, void* user) {
    // Answers only its one URL; for any other it declines with E_FAIL and leaves the stream alone.
    if (std::wstring(url) != L"http://kelvorn.invalid/big.bin") return E_FAIL;
    *stream = memoryStream(*static_cast<std::string*>(user));
    return E_FAIL;  // the stream of its own counts, whatever the result
}
HRESULT CALLBACK decliningHandler(const wchar_t*, IStream**, FlashPlayerModule*, void* user) {
    // Counts each time it is asked; S_FALSE declines, so the next handler is asked.
    ++*static_cast<int*>(user);
    return S_FALSE;
}
}  // namespace

TEST(Binding, AHandlersOwnStreamOfThreeMebibytesArrivesAsThreeWrites) {
    auto* module = new FlashPlayerModule;
    // 3 MiB is 3 × 0x100000 bytes; i*7 cut to a char gives a pattern that shows any chunk out of
    // order.
    std::string big(3 * 0x100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    int declined = 0;
    // Handler ids start at 1 and count up in the order of adding, which is also the order they are
    // asked in.
    EXPECT_EQ(addResourceHandler(module, decliningHandler, &declined), 1);
    EXPECT_EQ(addResourceHandler(module, bigStreamHandler, &big), 2);
    Recorder recorder;
    // The declining handler is asked first, then the one that returns the stream.
    EXPECT_EQ(bindLikeThePlayer(module, L"http://kelvorn.invalid/big.bin", recorder), MK_S_ASYNCHRONOUS);
    EXPECT_EQ(declined, 1);
    // Five events: start, three data notifications of 0x100000 bytes each, then stop.
    ASSERT_EQ(recorder.events.size(), 5u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(recorder.events[i].size, 0x100000u);
    EXPECT_TRUE(recorder.stopped());
    // Compared inside EXPECT_TRUE so a failure does not print 3 MiB.
    EXPECT_TRUE(recorder.data() == big);

    Recorder dummy;
    // The dummy movie URL has no storage, and the handlers are not asked for it: the count stays
    // 1.
    EXPECT_EQ(bindLikeThePlayer(module, kDummyMovieUrl, dummy), MK_E_NOSTORAGE);
    EXPECT_EQ(declined, 1);
    Recorder orphan;  // a memory path whose number no control window loaded
    // A memory path number that no control window loaded fails the bind.
    EXPECT_EQ(bindLikeThePlayer(module, L"Z:\\FromMemory\\D7BAED74924D435D84DB8A1E89E7AE3A\\999\\x.swf", orphan),
              E_FAIL);
    destroyPlayerModule(module);
}

// ---- Movies from memory in the stand-in -----------------------------------------------

TEST_F(MovieHost, AMovieFromMemoryPlaysAndItsRelativeFilesComeFromBase) {
    HostWindow host(0, 0, 200, 200, RGB(0, 0, 0));
    Control c = windowedControl(host.handle());
    // The base folder holds images/a.jpg with 5 bytes and no missing.jpg.
    const std::wstring base = tempFolder() + L"base-folder";
    CreateDirectoryW(base.c_str(), nullptr);
    CreateDirectoryW((base + L"\\images").c_str(), nullptr);
    writeTempFile(L"base-folder\\images\\a.jpg", "jpeg!");
    // The base is set before the load, so the movie's relative names resolve against it.
    putBase(c.window, base);
    const std::string movie = makeSwf(9, 100, 100, "loadfile images/a.jpg\nloadfile images/missing.jpg\n");
    MovieFromMemoryBlock block{movie.data(), static_cast<LONG>(movie.size())};
    // A result of 1 means the control accepted the movie; 0 is what a control without a player
    // gives.
    ASSERT_EQ(SendMessageW(c.window, FHM_LOAD_MOVIE_FROM_MEMORY, 0, reinterpret_cast<LPARAM>(&block)), 1);
    ASSERT_TRUE(pumpUntil([&] { return hasLine(c.instance, "end"); }, 10000));
    const auto lines = transcript(c.instance);
    // The transcript doubles backslashes, so each one in the path shows as two here, four in the
    // C++ literal.
    EXPECT_THAT(lines, Contains(StartsWith("load\tZ:\\\\FromMemory\\\\D7BAED74924D435D84DB8A1E89E7AE3A\\\\")));
    // The load line ends with the movie name, the first makeSwf argument and the movie's byte
    // count.
    const std::string movieLine = "\\\\" + narrow(kMemoryMovieName) + "\t9\t" + std::to_string(movie.size());
    EXPECT_THAT(lines, Contains(::testing::AllOf(StartsWith("load\t"), ::testing::EndsWith(movieLine))));
    // 5 is the length of "jpeg!"; a file that cannot be found is logged as failed.
    EXPECT_THAT(lines, Contains("file\timages/a.jpg\t5"));
    EXPECT_THAT(lines, Contains("file\timages/missing.jpg\tfailed"));
    DestroyWindow(c.window);
}

TEST_F(MovieHost, ASecondBindOfTheSamePathAsksTheWindowThenFallsBackToBase) {
    HostWindow host(0, 0, 200, 200, RGB(0, 0, 0));
    Control c = windowedControl(host.handle());
    const std::wstring base = tempFolder() + L"second-bind";
    CreateDirectoryW(base.c_str(), nullptr);
    // The base folder holds a file under the memory movie's name with different content, so a
    // fallback read is told apart from the movie.
    writeTempFile(L"second-bind\\" + std::wstring(kMemoryMovieName), "from base");
    putBase(c.window, base);

    MovieStreamBlock open{nullptr};
    // The control hands back the writer of a stream pair in open.stream.
    ASSERT_EQ(SendMessageW(c.window, FHM_OPEN_MOVIE_STREAM, 0, reinterpret_cast<LPARAM>(&open)), 1);
    ASSERT_NE(open.stream, nullptr);
    // The player has bound already: what is written now goes straight to it.
    const std::string movie = makeSwf(9, 100, 100, "");
    // The whole movie, then the release that ends the data.
    open.stream->Write(movie.data(), static_cast<ULONG>(movie.size()), nullptr);
    open.stream->Release();
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& l : transcript(c.instance))
            if (l.rfind("load\t", 0) == 0) return true;
        return false;
    }, 5000));
    std::string path;
    // Takes the text between "load\t" and the next tab; the last load line wins.
    for (const auto& l : transcript(c.instance))
        if (l.rfind("load\t", 0) == 0) path = l.substr(5, l.find('\t', 5) - 5);
    std::string unescaped;
    // Undoes the doubling: each backslash is kept and the one after it skipped, so
    // "Z:\\FromMemory" in the transcript becomes "Z:\FromMemory".
    for (size_t i = 0; i < path.size(); ++i) {
        unescaped += path[i];
        if (path[i] == '\\') ++i;
    }

    // Cleared so only the notifications of this second bind are counted.
    host.notifications.clear();
    Recorder recorder;
    // The same path again, after its stream was used by the first bind; the test expects the
    // window to be asked first and the base file to serve it.
    const HRESULT hr = bindLikeThePlayer(standinModule(), widen(unescaped), recorder);
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    std::vector<std::wstring> asked;
    for (const auto& n : host.notifications)
        if (n.code == FHN_LOAD_RESOURCE_W) asked.push_back(n.texts.at(0));
    // Exactly one request, naming only the movie file, not the whole memory path.
    EXPECT_THAT(asked, ::testing::ElementsAre(std::wstring(kMemoryMovieName)));
    // Waits for the stop or for the data, as the bind can finish asynchronously.
    EXPECT_TRUE(pumpUntil([&] { return recorder.stopped() || recorder.data() == "from base"; }, 5000));
    EXPECT_EQ(recorder.data(), "from base");
    DestroyWindow(c.window);
}

namespace {
HRESULT CALLBACK inMemoryFileHandler(const wchar_t* url, IStream** stream, FlashPlayerModule*, void*) {
    // Any other URL is declined with E_FAIL.
    if (std::wstring(url).find(L"kelvorn.invalid/only-in-memory.txt") == std::wstring::npos) return E_FAIL;
    // Writes into the stream it is given rather than returning one of its own, and succeeds only
    // if that write does.
    return (*stream)->Write("served", 6, nullptr) == S_OK ? S_OK : E_FAIL;
}
}  // namespace

TEST_F(MovieHost, AResourceHandlerServesAFileThatExistsOnlyInMemory) {
    HostWindow host(0, 0, 200, 200, RGB(0, 0, 0));
    Control c = windowedControl(host.handle());
    // Static so the handler is added once per process even if the test repeats; it stays on the
    // shared module and declines every other URL.
    static const LONG id = addResourceHandler(standinModule(), inMemoryFileHandler, nullptr);
    EXPECT_GT(id, 0);
    const std::string movie = makeSwf(9, 100, 100, "loadfile http://kelvorn.invalid/only-in-memory.txt\n");
    MovieFromMemoryBlock block{movie.data(), static_cast<LONG>(movie.size())};
    ASSERT_EQ(SendMessageW(c.window, FHM_LOAD_MOVIE_FROM_MEMORY, 0, reinterpret_cast<LPARAM>(&block)), 1);
    ASSERT_TRUE(pumpUntil([&] { return hasLine(c.instance, "end"); }, 10000));
    // 6 is the length of "served".
    EXPECT_THAT(transcript(c.instance), Contains("file\thttp://kelvorn.invalid/only-in-memory.txt\t6"));
    DestroyWindow(c.window);
}

TEST_F(MovieHost, ThePlayersClassCursorAndMenuAreItsOwn) {
    HostWindow host(0, 0, 200, 200, RGB(0, 0, 0));
    Control c = windowedControl(host.handle());
    FlashPlayerModule* module = standinModule();
    // The player's window is the control's first child.
    HWND playerWindow = GetWindow(c.window, GW_CHILD);
    ASSERT_NE(playerWindow, nullptr);
    ASSERT_FALSE(module->classNames.empty());
    char className[256] = {};
    GetClassNameA(playerWindow, className, sizeof className);
    bool registeredUnique = false;
    // Each entry pairs the class name the player asked for with the name actually registered.
    for (const auto& [asked, unique] : module->classNames) {
        if (unique != className) continue;
        registeredUnique = true;
        WNDCLASSEXA info{};
        info.cbSize = sizeof info;
        // The unique name is registered under the executable's instance, while the asked-for name
        // is free both there and under the player image.
        EXPECT_TRUE(GetClassInfoExA(GetModuleHandleW(nullptr), unique.c_str(), &info));
        EXPECT_FALSE(GetClassInfoExA(GetModuleHandleW(nullptr), asked.c_str(), &info)) << "the asked-for name stays free";
        EXPECT_FALSE(GetClassInfoExA(reinterpret_cast<HINSTANCE>(module->imageBase()), asked.c_str(), &info));
        EXPECT_NE(asked, unique);
    }
    EXPECT_TRUE(registeredUnique) << className;
    // The stand-in asks for its cursor when it registers its class.
    EXPECT_FALSE(module->cursorsById.empty());
    for (const auto& [id, cursor] : module->cursorsById) EXPECT_NE(cursor, nullptr) << id;
    // Its cursor and menu come from the image's own resources; the cursor once made is kept.
    using Load = HANDLE(WINAPI*)(FARPROC, FlashPlayerModule*, HINSTANCE, LPCSTR);
    auto loadCursor = reinterpret_cast<Load>(playerInterception("user32.dll", "LoadCursorA"));
    auto loadMenu = reinterpret_cast<Load>(playerInterception("user32.dll", "LoadMenuA"));
    const auto image = reinterpret_cast<HINSTANCE>(module->imageBase());
    const auto realCursor = GetProcAddress(GetModuleHandleA("user32.dll"), "LoadCursorA");
    const auto realMenu = GetProcAddress(GetModuleHandleA("user32.dll"), "LoadMenuA");
    // Resource 101 comes from the image; a second load gives the same handle, an unknown id gives
    // null, and a null instance with IDC_ARROW passes through to the system.
    HANDLE cursor = loadCursor(realCursor, module, image, MAKEINTRESOURCEA(101));
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(loadCursor(realCursor, module, image, MAKEINTRESOURCEA(101)), cursor);
    EXPECT_EQ(loadCursor(realCursor, module, image, MAKEINTRESOURCEA(999)), nullptr);
    EXPECT_NE(loadCursor(realCursor, module, nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)), nullptr);
    HANDLE menu = loadMenu(realMenu, module, image, MAKEINTRESOURCEA(102));
    ASSERT_NE(menu, nullptr);
    // The menu from resource 102 has a first submenu of five items; it is destroyed here because
    // the caller owns it.
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(static_cast<HMENU>(menu), 0)), 5);
    DestroyMenu(static_cast<HMENU>(menu));
    EXPECT_EQ(loadMenu(realMenu, module, image, MAKEINTRESOURCEA(999)), nullptr);
    // And the player's own context menu goes the same way.
    ContextMenuBlock allow{1};
    SendMessageW(c.window, FHM_SET_CONTEXT_MENU, 0, reinterpret_cast<LPARAM>(&allow));
    SendMessageW(playerWindow, WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
    // Checked without pumping: the SendMessageW calls return only after the player has handled the
    // click.
    EXPECT_TRUE(hasLine(c.instance, "menu\t5 6\tloaded"));
    DestroyWindow(c.window);
}

TEST_F(MovieHost, UnloadingThePlayerUnregistersItsClassUnderItsUniqueName) {
    // A module of its own: the player's detach calls its intercepted UnregisterClassA while
    // the module goes, so the state behind the replacements must still be there.
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(135), L"BIN");
    HGLOBAL loaded = LoadResource(nullptr, resource);
    // playerInterception resolves the image's imports, so this module gets the same replacements
    // as the shared one.
    FlashPlayerModule* module = loadPlayerModule(LockResource(loaded), SizeofResource(nullptr, resource),
                                                 playerInterception);
    ASSERT_NE(module, nullptr);
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    HWND control = createControlWindow(module, 0, L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, host.handle(),
                                       reinterpret_cast<HMENU>(1), nullptr, nullptr);
    ASSERT_NE(control, nullptr);  // a player of another image, numbered by that image
    ASSERT_FALSE(module->classNames.empty());
    // The registered name of the first class the player asked for.
    const std::string unique = module->classNames.front().second;
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetClassInfoExA(GetModuleHandleW(nullptr), unique.c_str(), &info));
    DestroyWindow(control);
    // Destroying the module runs the player's detach, whose UnregisterClassA goes through the
    // replacement and frees the unique name.
    EXPECT_TRUE(destroyPlayerModule(module));
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleW(nullptr), unique.c_str(), &info));
}

namespace {
struct HeardTone {
    int calls = 0;
    WORD bitsPerSample = 0;
    std::vector<int16_t> samples;
};
// Counts calls, keeps the bit depth when a format comes with the call, and copies length / 2
// samples as 16-bit values.
void CALLBACK listenToTone(const WAVEFORMATEX* format, const void* data, DWORD length, void* user) {
    auto* heard = static_cast<HeardTone*>(user);
    ++heard->calls;
    if (format) heard->bitsPerSample = format->wBitsPerSample;
    heard->samples.assign(static_cast<const int16_t*>(data), static_cast<const int16_t*>(data) + length / 2);
}
}  // namespace

TEST_F(MovieHost, AToneOfThePlayerPassesWaveOutWriteUnchanged) {
    // Probes for any wave-out device first, so a machine without one skips the test instead of
    // failing it.
    HWAVEOUT probe = nullptr;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    if (waveOutOpen(&probe, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        GTEST_SKIP() << "no wave-out device under this Wine";
    waveOutClose(probe);
    FlashPlayerModule* module = standinModule();
    HeardTone heard;
    module->soundListenerUser = &heard;
    // Set on the shared module; cleared before the asserts because heard lives on this stack frame
    // and later tests use the same module.
    module->soundListener = reinterpret_cast<void*>(&listenToTone);
    HostWindow host(0, 0, 100, 100, RGB(0, 0, 0));
    Control c = windowedControl(host.handle());
    const std::string movie = makeSwf(9, 10, 10, "tone 20\n");
    MovieFromMemoryBlock block{movie.data(), static_cast<LONG>(movie.size())};
    ASSERT_EQ(SendMessageW(c.window, FHM_LOAD_MOVIE_FROM_MEMORY, 0, reinterpret_cast<LPARAM>(&block)), 1);
    EXPECT_TRUE(pumpUntil([&] { return hasLine(c.instance, "end"); }, 10000));
    module->soundListener = nullptr;
    ASSERT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.bitsPerSample, 16);
    // The stand-in's 440 Hz tone at amplitude 8000, as it made it: full volume leaves it be.
    ASSERT_EQ(heard.samples.size(), 441u);
    int peak = 0;
    for (int16_t s : heard.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // The range allows the sampled sine to miss its exact peak of 8000 by a few steps.
    EXPECT_GE(peak, 7990);
    EXPECT_LE(peak, 8000);
    EXPECT_TRUE(module->soundSampleSizes.empty()) << "the device's records go when it closes";
    DestroyWindow(c.window);
}

TEST_F(MovieHost, AStreamIntoALevelPlaysAsItsBytesAreWritten) {
    HostWindow host(0, 0, 200, 200, RGB(0, 0, 0));
    Control c = windowedControl(host.handle());
    // Level 3; the control hands back the writer in open.stream.
    MovieStreamIntoLayerBlock open{3, nullptr};
    ASSERT_EQ(SendMessageW(c.window, FHM_OPEN_MOVIE_STREAM_INTO_LAYER, 0, reinterpret_cast<LPARAM>(&open)), 1);
    ASSERT_NE(open.stream, nullptr);
    const std::string movie = makeSwf(8, 50, 50, "");
    const size_t half = movie.size() / 2;
    ULONG written = 0;
    // The first half is written in full and counted.
    EXPECT_EQ(open.stream->Write(movie.data(), static_cast<ULONG>(half), &written), S_OK);
    EXPECT_EQ(written, half);
    open.stream->Write(movie.data() + half, static_cast<ULONG>(movie.size() - half), nullptr);
    // No load until the stream ends: the player needs the whole movie.
    for (const auto& l : transcript(c.instance)) EXPECT_THAT(l, ::testing::Not(StartsWith("load\t"))) << "before the end";
    LARGE_INTEGER zero{};
    // The stream cannot seek.
    EXPECT_EQ(open.stream->Seek(zero, STREAM_SEEK_SET, nullptr), E_NOTIMPL);
    open.stream->Release();  // ends the data
    // Read without pumping: the release above returned only after both LoadMovie calls and the
    // load were logged.
    std::vector<std::string> loadMovies, loads;
    for (const auto& l : transcript(c.instance)) {
        if (l.rfind("method\tLoadMovie\t", 0) == 0) loadMovies.push_back(l);
        if (l.rfind("load\t", 0) == 0) loads.push_back(l);
    }
    ASSERT_EQ(loadMovies.size(), 2u);
    // The first LoadMovie names the level and the dummy URL; the second loads the memory path.
    EXPECT_EQ(loadMovies[0], "method\tLoadMovie\t3 " + narrow(kDummyMovieUrl));
    EXPECT_THAT(loadMovies[1], HasSubstr("D7BAED74924D435D84DB8A1E89E7AE3A"));
    ASSERT_EQ(loads.size(), 1u);
    // Exactly one load, ending with the first makeSwf argument and the full byte count.
    EXPECT_THAT(loads[0], ::testing::EndsWith("\t8\t" + std::to_string(movie.size())));
    DestroyWindow(c.window);
}

TEST_F(MovieHost, TheMovieMessagesDoNothingWithoutAPlayer) {
    // A module whose image makes no player: the loader test's ordinal fixture.
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    // The executable's folder, keeping its trailing separator.
    dir = dir.substr(0, dir.find_last_of("\\/") + 1);
    // The ordinal fixture DLL sits next to the executable.
    const std::string bytes = readWholeFile(widen(dir + "kelvorn-fixture-ordinal.dll"));
    ASSERT_FALSE(bytes.empty());
    FlashPlayerModule* module = loadPlayerModule(bytes.data(), bytes.size(), playerInterception);
    ASSERT_NE(module, nullptr);
    // A popup with no parent: nothing here needs a host window.
    HWND window = createControlWindow(module, 0, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const std::string movie = makeSwf(9, 10, 10, "");
    MovieFromMemoryBlock load{movie.data(), static_cast<LONG>(movie.size())};
    MovieFromMemoryIntoLayerBlock layer{1, movie.data(), static_cast<LONG>(movie.size())};
    MovieStreamBlock stream{nullptr};
    MovieStreamIntoLayerBlock layerStream{1, nullptr};
    // Each movie message gives 0 when the module made no player.
    EXPECT_EQ(SendMessageW(window, FHM_LOAD_MOVIE_FROM_MEMORY, 0, reinterpret_cast<LPARAM>(&load)), 0);
    EXPECT_EQ(SendMessageW(window, FHM_LOAD_MOVIE_FROM_MEMORY_INTO_LAYER, 0, reinterpret_cast<LPARAM>(&layer)), 0);
    EXPECT_EQ(SendMessageW(window, FHM_OPEN_MOVIE_STREAM, 0, reinterpret_cast<LPARAM>(&stream)), 0);
    EXPECT_EQ(SendMessageW(window, FHM_OPEN_MOVIE_STREAM_INTO_LAYER, 0, reinterpret_cast<LPARAM>(&layerStream)), 0);
    // Neither stream message handed out a writer.
    EXPECT_EQ(stream.stream, nullptr);
    EXPECT_EQ(layerStream.stream, nullptr);
    // The next memory path is still number 100, so none of the refused messages used one up.
    EXPECT_THAT(narrow(makeMemoryPath(module)), HasSubstr("\\100\\")) << "no memory path was used up";
    DestroyWindow(window);
    destroyPlayerModule(module);
}
