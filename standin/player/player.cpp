// The player object's lifetime, its interface table, and the movies it loads.
#include "standin/player/player.h"

#include "standin/player/transcript.h"

namespace kelvorn::standin {

namespace {

LONG g_instances = 0;

// The real control compiles code at run time; the stand-in flushes a small code buffer
// the same way, so the host's handling of that call is exercised.
void touchInstructionCache() {
    static unsigned char code[16] = {0xC3};
    FlushInstructionCache(GetCurrentProcess(), code, sizeof code);
}

}  // namespace

// ---- Player: lifetime and IUnknown -----------------------------------------------------

Player::Player() : instance_(InterlockedIncrement(&g_instances)), events_(this) {
    touchInstructionCache();
    // The real control pulls in helper libraries at start; one load and free keeps the
    // host's LoadLibraryA path in use.
    win::UniqueLibrary version(LoadLibraryA("version.dll"));
    char overlay[8] = "";
    overlay_ = GetEnvironmentVariableA("KELVORN_STANDIN_OVERLAY", overlay, sizeof overlay) > 0 && overlay[0] == '1';
}

// The sinks and the windows go first, while every other member is whole: destroying a
// window sends it messages that reach this player. The rest is released by its owners.
Player::~Player() {
    events_.releaseAll();
    if (messageWindow_ && frameTimerOn_) KillTimer(messageWindow_.get(), kFrameTimerId);
    window_.reset();
    messageWindow_.reset();
}

STDMETHODIMP Player::QueryInterface(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == flash::kShockwaveFlashIid)
        *out = static_cast<flash::IShockwaveFlash*>(this);
    else if (iid == IID_IOleObject)
        *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject || iid == IID_IOleInPlaceObjectWindowless)
        *out = static_cast<IOleInPlaceObjectWindowless*>(this);
    else if (iid == IID_IOleInPlaceActiveObject)
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (iid == IID_IViewObject || iid == IID_IViewObject2 || iid == IID_IViewObjectEx)
        *out = static_cast<IViewObjectEx*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IObjectWithSite)
        *out = static_cast<IObjectWithSite*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) Player::AddRef() noexcept { return InterlockedIncrement(&refs_); }
STDMETHODIMP_(ULONG) Player::Release() noexcept {
    LONG n = InterlockedDecrement(&refs_);
    if (!n) delete this;
    return n;
}

// ---- IDispatch: the host uses the vtable only ------------------------------------------

STDMETHODIMP Player::GetTypeInfoCount(UINT* count) noexcept {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
STDMETHODIMP Player::GetTypeInfo(UINT, LCID, ITypeInfo** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept { return DISP_E_UNKNOWNNAME; }
STDMETHODIMP Player::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept {
    return DISP_E_MEMBERNOTFOUND;
}

// ---- Movies ----------------------------------------------------------------------------

namespace {
struct LoadContext {
    win::ComPtr<Player> player;  // held until the download is done
    unsigned load;
    std::wstring url;
};
void loadDone(void* context, HRESULT status, std::vector<uint8_t>& bytes) {
    std::unique_ptr<LoadContext> c(static_cast<LoadContext*>(context));
    c->player->movieArrived(c->load, c->url, status, bytes);
}
bool hasScheme(const std::wstring& url) {
    size_t colon = url.find(L':');
    return colon != std::wstring::npos && colon > 1 && url.find_first_of(L"/\\") > colon;
}
}  // namespace

std::wstring Player::resolveUrl(const std::wstring& url) const {
    if (url.empty() || hasScheme(url) || (url.size() > 1 && url[1] == L':') || url[0] == L'\\' || url[0] == L'/')
        return url;
    size_t slash = movieUrl_.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return url;
    return movieUrl_.substr(0, slash + 1) + url;
}

void Player::startLoad(const std::wstring& url, int layer) {
    if (url.empty()) return;
    const unsigned load = ++loadCounter_;
    auto context = std::make_unique<LoadContext>(LoadContext{keepAlive(), layer == 0 ? load : 0, url});
    // The download reports to loadDone, which takes the context over, unless it fails to start.
    if (SUCCEEDED(Download::start(url, loadDone, context.get()))) context.release();
}

// The runtime's glue movie: version 8 or lower, a file named "~swdN.swf" with "~swdN.dat"
// beside it. Its start-up is played on the window's thread (runPendingScript).
namespace {
// The ".dat" file beside a movie at `url` named like the glue movie, or nothing.
std::wstring glueDataFile(const std::wstring& url) {
    std::wstring path = url;
    if (path.compare(0, 8, L"file:///") == 0) path = path.substr(8);
    const size_t slash = path.find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.size() < 9 || name.compare(0, 4, L"~swd") != 0 || lstrcmpiW(name.c_str() + name.size() - 4, L".swf") != 0)
        return {};
    const std::wstring number = name.substr(4, name.size() - 8);
    if (number.empty() || number.find_first_not_of(L"0123456789") != std::wstring::npos) return {};
    const std::wstring dat = path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + L"~swd" + number + L".dat";
    return GetFileAttributesW(dat.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : dat;
}
}  // namespace

void Player::detectGlueMovie(const std::wstring& dataFile, const std::vector<uint8_t>& bytes) {
    if (movieVersion_ > 8 || dataFile.empty()) return;
    // The form id text: the first run of exactly six digits in the movie's bytes, where
    // the runtime put it in place of the placeholder.
    glueFormId_ = "000000";
    auto digit = [&](size_t at) { return bytes[at] >= '0' && bytes[at] <= '9'; };
    for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
        size_t n = 0;
        while (i + n < bytes.size() && digit(i + n)) ++n;
        if (n == 6 && (i == 0 || !digit(i - 1))) {
            glueFormId_.assign(reinterpret_cast<const char*>(bytes.data() + i), 6);
            break;
        }
        i += n;
    }
    pendingGlueMovie_ = dataFile;
    pendingScript_.clear();  // the glue movie's own frames are what the start-up plays
}

void Player::movieArrived(unsigned load, const std::wstring& url, HRESULT status, std::vector<uint8_t>& bytes) {
    // Only the latest main-movie load counts; a movie that never arrives leaves no line.
    if (FAILED(status) || bytes.empty()) return;
    const size_t size = bytes.size();
    // The glue movie's bytes are searched for its form id once it is read; any other
    // movie takes its bytes over, which spares copying a large one.
    const std::wstring glueData = glueDataFile(url);
    std::unique_ptr<player::Movie> movie;
    if (auto read = glueData.empty() ? player::Movie::read(std::move(bytes)) : player::Movie::read(player::Bytes(bytes)))
        movie = std::make_unique<player::Movie>(std::move(*read));
    writeTranscript(instance_, {"load", toUtf8(url.c_str(), static_cast<int>(url.size())),
                                std::to_string(movie ? movie->header.version : 0), std::to_string(size)});
    if (load == 0 || load != loadCounter_ || !movie) return;
    const player::Rect& frame = movie->header.frameSize;
    movieVersion_ = movie->header.version;
    stageWidth_ = (frame.xMax - frame.xMin) / 20;
    stageHeight_ = (frame.yMax - frame.yMin) / 20;
    movieUrl_ = url;
    hasMovie_ = true;
    totalFrames_ = movie->header.frameCount;
    // A movie plays on its own background colour unless the host has chosen one.
    if (movie->background && !backgroundColorPut_)
        backgroundColor_ = static_cast<long>(movie->background->r << 16 | movie->background->g << 8 | movie->background->b);
    frameNum_ = 0;
    readyState_ = 4;
    pendingScript_ = movie->testScript;
    pendingGlueMovie_.clear();
    movieFromGlue_ = load == glueLevelLoad_;
    startPlayback(std::move(movie));
    detectGlueMovie(glueData, bytes);
    invalidate();

    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 100;
    fire(flash::kEventProgress, &arg, 1);
    arg.lVal = 4;
    fire(flash::kEventReadyStateChange, &arg, 1);
    // The script runs from the window's own queue, never inside the call that delivered
    // the bytes: the host may be in the middle of a load.
    if (!pendingScript_.empty() || !pendingGlueMovie_.empty()) postScript();
}

}  // namespace kelvorn::standin
