// The test script of tag 1000, the downloads it and the movie make, and wave-out tones.
#include "standin/player/player.h"

#include <mmsystem.h>

#include <cmath>
#include <memory>

#include "base/com_barrier.h"
#include "standin/player/bstr_text.h"
#include "standin/player/transcript.h"
#include "standin/player/xml_text.h"

namespace kelvorn::standin {

// ---- Downloads through the URL moniker path -------------------------------------------

HRESULT Download::start(const std::wstring& url, Done done, void* context) {
    const auto download = win::ComPtr<Download>::adopt(new Download(done, context));
    win::ComPtr<IMoniker> moniker;
    win::ComPtr<IBindCtx> bind;
    HRESULT hr = CreateURLMoniker(nullptr, url.c_str(), moniker.put());
    if (SUCCEEDED(hr)) hr = CreateBindCtx(0, bind.put());
    win::ComPtr<IBindStatusCallback> previous;
    if (SUCCEEDED(hr)) hr = RegisterBindStatusCallback(bind.get(), download.get(), previous.put(), 0);
    if (SUCCEEDED(hr)) {
        win::ComPtr<IStream> stream;
        hr = moniker->BindToStorage(bind.get(), nullptr, IID_IStream, stream.putVoid());
        if (hr == S_OK && stream && !download->finished_) {
            // A synchronous bind hands over the whole stream at once.
            char buffer[65536];
            ULONG read = 0;
            while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read) download->append(buffer, read);
            download->finish(S_OK);
        }
        if (FAILED(hr)) download->finish(hr);
        hr = S_OK;  // reported through the callback
    } else {
        download->finish(hr);
        hr = S_OK;
    }
    return hr;
}

void Download::finish(HRESULT status) {
    if (finished_) return;
    finished_ = true;
    stream_.reset();
    binding_.reset();
    done_(context_, status, bytes_);
}

STDMETHODIMP Download::QueryInterface(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
        *out = static_cast<IBindStatusCallback*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
STDMETHODIMP_(ULONG) Download::AddRef() noexcept { return InterlockedIncrement(&refs_); }
STDMETHODIMP_(ULONG) Download::Release() noexcept {
    LONG n = InterlockedDecrement(&refs_);
    if (!n) delete this;
    return n;
}
STDMETHODIMP Download::OnStartBinding(DWORD, IBinding* binding) noexcept {
    if (binding && !binding_) binding_ = win::ComPtr<IBinding>::share(binding);
    return S_OK;
}
STDMETHODIMP Download::GetPriority(LONG* priority) noexcept {
    if (!priority) return E_POINTER;
    *priority = THREAD_PRIORITY_NORMAL;
    return S_OK;
}
STDMETHODIMP Download::OnLowResource(DWORD) noexcept { return S_OK; }
STDMETHODIMP Download::OnProgress(ULONG, ULONG, ULONG, LPCWSTR) noexcept { return S_OK; }
STDMETHODIMP Download::OnStopBinding(HRESULT status, LPCWSTR) noexcept {
    const auto alive = win::ComPtr<Download>::share(this);  // the binding may let go of this download
    return comBarrier([&] {
        if (stream_) {  // what is left after the last notification
            char buffer[65536];
            ULONG read = 0;
            while (stream_->Read(buffer, sizeof buffer, &read) == S_OK && read) append(buffer, read);
        }
        finish(status);
    });
}
STDMETHODIMP Download::GetBindInfo(DWORD* flags, BINDINFO* info) noexcept {
    if (!flags || !info) return E_POINTER;
    *flags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA | BINDF_GETNEWESTVERSION;
    ULONG size = info->cbSize;
    ZeroMemory(info, size);
    info->cbSize = size;
    info->dwBindVerb = BINDVERB_GET;
    return S_OK;
}
STDMETHODIMP Download::OnDataAvailable(DWORD, DWORD size, FORMATETC*, STGMEDIUM* medium) noexcept {
    if (!medium || medium->tymed != TYMED_ISTREAM || !medium->pstm) return S_OK;
    if (!stream_) stream_ = win::ComPtr<IStream>::share(medium->pstm);
    return comBarrier([&] { readAvailable(medium->pstm, size); });
}

void Download::readAvailable(IStream* stream, DWORD size) {
    // The size announced is what has arrived so far: with room made for it at once, a movie
    // of tens of megabytes is copied into place once, through a buffer that stays in cache.
    if (size > bytes_.size()) bytes_.reserve(size);
    constexpr ULONG kChunk = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    ULONG read = 0;
    HRESULT hr;
    while ((hr = stream->Read(buffer.get(), kChunk, &read)) == S_OK && read) append(buffer.get(), read);
    if (hr == S_FALSE && read) append(buffer.get(), read);
}
STDMETHODIMP Download::OnObjectAvailable(REFIID, IUnknown*) noexcept { return S_OK; }

bool readLocalFile(const std::wstring& path, std::string& bytes) {
    int size = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansi.data(), size, nullptr, nullptr);
    const win::UniqueHandle file(CreateFileA(ansi.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    bytes.clear();
    char buffer[65536];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) != 0) && read) bytes.append(buffer, read);
    return ok;
}

void playTone(int milliseconds) {
    if (milliseconds <= 0) return;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 44100;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return;
    const size_t samples = static_cast<size_t>(format.nSamplesPerSec) * static_cast<size_t>(milliseconds) / 1000;
    std::vector<short> pcm(samples);
    for (size_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<short>(8000 * std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 22050.0));
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(pcm.data());
    header.dwBufferLength = static_cast<DWORD>(pcm.size() * sizeof(short));
    if (waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR) {
        if (waveOutWrite(device, &header, sizeof header) == MMSYSERR_NOERROR)
            pumpUntil(static_cast<DWORD>(milliseconds) + 1000,
                      [&] { return (header.dwFlags & WHDR_DONE) != 0; });
        waveOutReset(device);
        waveOutUnprepareHeader(device, &header, sizeof header);
    }
    waveOutClose(device);
}

// ---- The test script ------------------------------------------------------------------

namespace {

std::vector<std::string> splitArguments(const std::string& text) {
    std::vector<std::string> out;
    out.reserve(4);  // a call's name and its usual few arguments in one allocation
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        std::string arg;
        if (text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    char c = text[++i];
                    arg += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                } else {
                    arg += text[i];
                }
                ++i;
            }
            ++i;  // closing quote
        } else {
            while (i < text.size() && text[i] != ' ') arg += text[i++];
        }
        out.push_back(arg);
    }
    return out;
}

const char* xmlEntity(char c) {
    switch (c) {
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '&': return "&amp;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return nullptr;
    }
}

void appendXmlEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        if (const char* entity = xmlEntity(c)) out += entity;
        else out += c;
    }
}

std::string xmlDecode(const std::string& text) { return xmlDecoded(std::string_view(text)); }

// The parameter text a movie builds for its arguments (bridge text format, movie side),
// XML escaped as it goes into the request: '<{vorn}>"a","b"' with each argument's commas,
// quotes and ampersands as "@co@", "@dq@" and "@amp@".
void appendParameterText(std::string& out, const std::vector<std::string>& args) {
    if (args.empty()) return;
    out += "&lt;{vorn}&gt;&quot;";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += "&quot;,&quot;";
        for (char c : args[i]) {
            if (c == ',') out += "@co@";
            else if (c == '"') out += "@dq@";
            else if (c == '&') out += "@amp@";
            else if (const char* entity = xmlEntity(c)) out += entity;
            else out += c;
        }
    }
    out += "&quot;";
}

// A reply as the movie receives it: the return value with its XML decoded.
std::string replyValue(std::string value) {
    if (value.rfind("<string>", 0) == 0 && value.size() >= 17 && value.compare(value.size() - 9, 9, "</string>") == 0)
        value = value.substr(8, value.size() - 17);
    return xmlDecode(value);
}

std::string invokeName(const std::string& xml) {
    size_t first = xml.find('"');
    if (first == std::string::npos) return {};
    size_t second = xml.find('"', first + 1);
    return second == std::string::npos ? std::string() : xml.substr(first + 1, second - first - 1);
}

}  // namespace

class ScriptRunner {
public:
    // A movie that the glue movie loaded speaks through it, with the glue movie's form id.
    explicit ScriptRunner(Player& player)
        : p_(player),
          firstCall_(player.hostCallsForgotten_ + player.hostCalls_.size()),
          form_(player.movieFromGlue_ ? player.glueFormId_ : "000000") {}

    void run(const std::string& script) {
        size_t start = 0;
        while (start <= script.size() && !quit_) {
            size_t end = script.find('\n', start);
            if (end == std::string::npos) end = script.size();
            std::string line = script.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            transcript_ = Transcript::current();
            command(line);
            pumpUntil(0, [] { return false; });
        }
        writeTranscript(p_.instance_, {"end"});
    }

private:
    void command(const std::string& line) {
        size_t space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "call") {
            auto args = splitArguments(rest);
            if (args.empty()) return;
            const std::string name = std::move(args[0]);
            args.erase(args.begin());
            call(name, args);
        } else if (verb == "callrepeat") {
            callRepeated(rest);
        } else if (verb == "every") {
            every(rest);
        } else if (verb == "rawcall") {
            flashCall(xmlDecode(invokeName(rest)), rest);
        } else if (verb == "form") {
            if (rest == "reply") {
                form_ = replyValue(lastReply());
            } else {
                form_ = rest;
            }
        } else if (verb == "wait") {
            pumpUntil(static_cast<DWORD>(atoi(rest.c_str())), [] { return false; });
        } else if (verb == "waitfor") {
            waitFor(rest);
        } else if (verb == "fscommand") {
            size_t sp = rest.find(' ');
            std::wstring command = fromUtf8(rest.substr(0, sp));
            std::wstring args = sp == std::string::npos ? std::wstring() : fromUtf8(rest.substr(sp + 1));
            p_.fsCommand(command, args);
        } else if (verb == "loadfile") {
            loadFile(rest);
        } else if (verb == "tone") {
            playTone(atoi(rest.c_str()));
        } else if (verb == "repeat") {
            // "repeat N COMMAND": N runs of one command without pumping between them, for
            // measuring round trips.
            size_t sp = rest.find(' ');
            if (sp == std::string::npos) return;
            int count = atoi(rest.substr(0, sp).c_str());
            std::string inner = rest.substr(sp + 1);
            for (int i = 0; i < count && !quit_; ++i) command(inner);
        } else if (verb == "quit") {
            quit_ = true;
        }
    }

    // The request is built in a buffer kept from call to call: a benchmark's ten thousand
    // calls measure the host, not the stand-in's allocator.
    void call(const std::string& name, const std::vector<std::string>& args) {
        std::string& xml = request_;
        xml.assign("<invoke name=\"");
        appendXmlEscaped(xml, name);
        xml += "\" returntype=\"xml\"><arguments><string>";
        appendXmlEscaped(xml, form_);
        xml += "</string><string>";
        appendParameterText(xml, args);
        xml += "</string></arguments></invoke>";
        flashCall(name, xml);
    }

    // "callrepeat NAME COUNT ARG ...": a call whose arguments are ARG ... COUNT times over, so
    // that a script can send what a runaway movie sends (100,000 arguments, tens of
    // megabytes) in one short line.
    void callRepeated(const std::string& rest) {
        auto words = splitArguments(rest);
        if (words.size() < 2) return;
        const long count = atol(words[1].c_str());
        if (count <= 0) return;
        std::vector<std::string> args;
        args.reserve(static_cast<size_t>(count) * (words.size() - 2));
        for (long i = 0; i < count; ++i) args.insert(args.end(), words.begin() + 2, words.end());
        call(words[0], args);
    }

    // "every MS FOR COMMAND": COMMAND once every MS milliseconds until FOR milliseconds have
    // passed, pumping messages while it waits and between runs. Runs are due at fixed times
    // from the start, so a run that came late is made up at once and the rate holds on
    // average; on a machine too slow for the rate the runs simply follow each other. FOR
    // may be "reply": the last reply's value, a number of milliseconds the host chose.
    void every(const std::string& rest) {
        const size_t first = rest.find(' ');
        const size_t second = first == std::string::npos ? std::string::npos : rest.find(' ', first + 1);
        if (second == std::string::npos) return;
        const double interval = atof(rest.substr(0, first).c_str());
        const std::string span = rest.substr(first + 1, second - first - 1);
        const double duration = atof((span == "reply" ? unquoted(replyValue(lastReply())) : span).c_str());
        const std::string inner = rest.substr(second + 1);
        if (interval <= 0) return;
        LARGE_INTEGER frequency, start;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        const auto elapsed = [&] {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
        };
        for (double due = 0; !quit_; due += interval) {
            for (;;) {
                if (!pumpPending()) return;
                const double now = elapsed();
                if (now >= duration) return;
                if (now >= due) break;
                const double wait = (due < duration ? due : duration) - now;
                MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait) + 1, QS_ALLINPUT);
            }
            transcript_ = Transcript::current();
            command(inner);
        }
    }

    // Dispatches the messages waiting now, a bounded number of them so that a queue that
    // never runs dry (redraws asked for by a stream of events) cannot starve the script;
    // false when the thread was asked to quit (the quit message stays for the loop that
    // owns it).
    bool pumpPending() {
        MSG msg;
        for (int n = 0; n < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                quit_ = true;
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return true;
    }

    static std::string unquoted(std::string text) {
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        return text;
    }

    void flashCall(const std::string& name, const std::string& xml) {
        fromUtf8Into(xml, wideRequest_);
        releaseIfOversized(request_);
        releaseIfOversized(lastReply_);
        lastReply_ = p_.externalCall(wideRequest_);
        releaseIfOversized(wideRequest_);
        if (transcript_.on()) transcript_.write(p_.instance_, {"reply", name, lastReply()});
        if (p_.overlay_) p_.replied(fromUtf8(name), fromUtf8(replyValue(lastReply())));  // drawn there only
    }

    std::string lastReply() const { return toUtf8(lastReply_.c_str(), static_cast<int>(lastReply_.size())); }

    void waitFor(const std::string& rest) {
        std::string text = rest;
        DWORD timeout = 5000;
        size_t sp = rest.find_last_of(' ');
        if (sp != std::string::npos) {
            std::string tail = rest.substr(sp + 1);
            if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string::npos) {
                timeout = static_cast<DWORD>(atoi(tail.c_str()));
                text = rest.substr(0, sp);
            }
        }
        auto args = splitArguments(text);
        std::wstring wanted = fromUtf8(args.size() == 1 ? args[0] : text);
        auto arrived = [&] {
            const size_t forgotten = p_.hostCallsForgotten_;
            for (size_t i = firstCall_ > forgotten ? firstCall_ - forgotten : 0; i < p_.hostCalls_.size(); ++i)
                if (p_.hostCalls_[i].find(wanted) != std::wstring::npos) return true;
            return false;
        };
        pumpUntil(timeout, arrived);
        if (!arrived()) writeTranscript(p_.instance_, {"timeout", toUtf8(wanted.c_str())});
    }

    void loadFile(const std::string& url) {
        std::wstring resolved = p_.resolveUrl(fromUtf8(url));
        std::string bytes;
        bool ok = false;
        const bool localPath = resolved.size() > 2 && resolved[1] == L':' && (resolved[2] == L'\\' || resolved[2] == L'/');
        if (localPath) {
            ok = readLocalFile(resolved, bytes);
        } else {
            struct State {
                bool done = false;
                HRESULT status = E_FAIL;
                std::string bytes;
            };
            auto* state = new State;
            Download::start(resolved, [](void* c, HRESULT status, std::vector<uint8_t>& b) {
                auto* s = static_cast<State*>(c);
                s->done = true;
                s->status = status;
                s->bytes.assign(b.begin(), b.end());
            }, state);
            pumpUntil(10000, [&] { return state->done; });
            if (state->done) {
                ok = SUCCEEDED(state->status);
                bytes = state->bytes;
                delete state;
            }  // a download still running owns its state
        }
        if (ok)
            writeTranscript(p_.instance_, {"file", url, std::to_string(bytes.size())});
        else
            writeTranscript(p_.instance_, {"file", url, "failed"});
    }

    Player& p_;
    size_t firstCall_;
    std::string form_;
    std::wstring lastReply_;
    // The transcript as named when the current line began: a "repeat" of ten thousand calls
    // looks it up once.
    Transcript transcript_ = Transcript::current();
    std::string request_;
    std::wstring wideRequest_;
    bool quit_ = false;
};

const std::wstring& Player::externalCall(const std::wstring& request) {
    const win::UniqueBstr text(SysAllocStringLen(request.data(), static_cast<UINT>(request.size())));
    VARIANT arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = text.get();
    returnValueSet_ = false;
    releaseIfOversized(returnValue_);
    returnValue_.clear();
    fire(flash::kEventFlashCall, &arg, 1);
    return returnValue_;
}

// The glue movie's start-up as the host sees it: the ExternalInterface probe, the
// manifest, the forms list and the legacy variables, then the user's movie into level 0.
void Player::runGlueStartUp() {
    std::wstring movie;
    movie.swap(pendingGlueMovie_);
    const std::string form = glueFormId_;
    auto special = [&](const char* name) {
        std::string xml = std::string("<invoke name=\"") + name + "\" returntype=\"xml\"><arguments><string>" + form +
                          "</string><string></string></arguments></invoke>";
        std::wstring reply = externalCall(fromUtf8(xml));
        writeTranscript(instance_, {"reply", name, toUtf8(reply.c_str(), static_cast<int>(reply.size()))});
    };
    std::wstring probe = externalCall(
        L"<invoke name=\"kel.hasEI\" returntype=\"xml\"><arguments><string>null</string></arguments></invoke>");
    writeTranscript(instance_, {"reply", "kel.hasEI", toUtf8(probe.c_str(), static_cast<int>(probe.size()))});
    special("kel.initialise");
    special("kel.initforms");
    special("kel.initppsv");
    glueLevelLoad_ = loadCounter_ + 1;  // the bytes may arrive inside startLoad
    startLoad(movie, 0);
}

void Player::runPendingScript() {
    const auto alive = keepAlive();  // the host may release the player from inside a call
    if (!pendingGlueMovie_.empty() && !scriptRunning_) runGlueStartUp();
    if (scriptRunning_ || pendingScript_.empty()) return;
    std::string script;
    script.swap(pendingScript_);
    scriptRunning_ = true;
    ScriptRunner(*this).run(script);
    scriptRunning_ = false;
}

}  // namespace kelvorn::standin
