/*
 * Builds the API manifest text in one pass: buildManifest hands a single ManifestWriter to six
 * section functions in a fixed order, each of which appends entries, and then moves the finished
 * text out. An entry is a class path, optionally followed by the class-header token and rows, and
 * it always ends with the entry-end token. A row joins its name, type, kind and, when present, its
 * value with the field token, and normally ends with the record token. Machine values come only
 * from the ManifestEnvironment snapshot and extension headers only from the module names, so equal
 * inputs give equal text.
 */
#include "bridge/manifest.h"

#include "bridge/text_format.h"

#include <initializer_list>
#include <optional>
#include <string_view>

namespace kelvorn::bridge {

namespace {

// name, type and kind are views, so what they point at must outlive the row; every caller here
// passes literals, and each row lives only until the entry call that consumes it returns. The
// value is owned, since some values are built at run time from the environment.
struct Row {
    std::wstring_view name;
    std::wstring_view type;
    std::wstring_view kind;
    std::optional<std::wstring> value;  // no value: the row has three columns
};

// Default value of text and flag rows: those rows get a fourth column holding one space, whereas
// bare rows have no fourth column at all.
constexpr wchar_t space[] = L" ";

// Appends to one growing string; nothing leaves the writer until take, which moves the text out
// and so belongs once, at the end.
class ManifestWriter {
public:
    // A class with no header token and no rows: just the path and the entry-end token.
    void nameOnly(std::wstring_view path) {
        text_ += path;
        text_ += token::entryEnd;
    }
    // A class marked with the header token but carrying no rows.
    void headerOnly(std::wstring_view path) {
        text_ += path;
        text_ += token::classHeader;
        text_ += token::entryEnd;
    }
    // `lastRowOpen`: the final row goes without its record separator.
    void entry(std::wstring_view path, std::initializer_list<Row> rows, bool lastRowOpen = false) {
        text_ += path;
        text_ += token::classHeader;
        std::size_t i = 0;
        for (const Row& row : rows) {
            text_ += row.name;
            text_ += token::field;
            text_ += row.type;
            text_ += token::field;
            text_ += row.kind;
            if (row.value) {
                text_ += token::field;
                text_ += *row.value;
            }
            // i is counted only when lastRowOpen is set, since && stops before ++i otherwise; with
            // three rows and lastRowOpen, i reaches 3 on the last row and that row's record token
            // is skipped, while without it every row, the last included, gets one.
            if (!(lastRowOpen && ++i == rows.size())) text_ += token::record;
        }
        text_ += token::entryEnd;
    }
    std::wstring take() { return std::move(text_); }

private:
    std::wstring text_;
};

// Appends a backslash with no check for one already there: C:\Windows becomes C:\Windows\.
std::wstring withSlash(const std::wstring& path) { return path + L"\\"; }

// The geometry rows shared by the instance classes of embedded controls.
Row idRow() { return {L"id", L"integer", L"set", L"-1"}; }
Row widthRow() { return {L"width", L"integer", L"getset", L"300"}; }
Row heightRow() { return {L"height", L"integer", L"getset", L"200"}; }
Row xRow() { return {L"x", L"integer", L"getset", L"0"}; }
Row yRow() { return {L"y", L"integer", L"getset", L"0"}; }

// A string row; without a value it carries the single-space default, so it still has four columns.
Row text(std::wstring_view name, std::wstring_view kind, std::wstring value = space) {
    return {name, L"string", kind, std::move(value)};
}
Row flag(std::wstring_view name, std::wstring_view kind, std::wstring value = space) {
    return {name, L"boolean", kind, std::move(value)};
}
// A three-column row: neither a field token nor a value follows the kind.
Row bare(std::wstring_view name, std::wstring_view type, std::wstring_view kind) {
    return {name, type, kind, std::nullopt};
}

// The classes of the runtime modules under "kel.Extensions", after their own header.
void addExtensions(ManifestWriter& m, const std::vector<std::wstring>& moduleNames) {
    // The plain Extensions header comes first, whether or not any module falls under the prefix.
    m.headerOnly(L"Extensions");
    constexpr std::wstring_view extensionsPrefix = L"kel.Extensions";
    for (const std::wstring& name : moduleNames) {
        // Keeps only names that begin with the prefix, in the order given; a name shorter than the
        // prefix compares unequal and is skipped.
        if (name.compare(0, extensionsPrefix.size(), extensionsPrefix) != 0) continue;
        // The part after the dot that follows the prefix; a name that stops at the
        // prefix has none.
        std::wstring leaf = name.size() > extensionsPrefix.size() + 1 ? name.substr(extensionsPrefix.size() + 1) : std::wstring();
        // For kel.Extensions.Audio (18 characters) the leaf is the text from index 15, Audio,
        // giving the header Extensions.Audio; kel.Extensions alone gives an empty leaf and the
        // header "Extensions.".
        m.headerOnly(L"Extensions." + leaf);
    }
}

// The global variables and the instance classes of the embedded controls.
void addEmbeddedControls(ManifestWriter& m) {
    m.entry(L"GlobalVariables", {{L"", L"string", L"ppsv", L""}});
    // Each embedded control starts with the shared id and geometry rows and then adds its own;
    // rows written in braces set a type that the text and flag helpers cannot, such as array.
    m.entry(L"@Browser", {idRow(), widthRow(), heightRow(), xRow(), yRow(), text(L"url", L"getset", L"0"),
                          flag(L"visible", L"getset", L"true"), text(L"source", L"getset", L"0"),
                          text(L"title", L"get", L"0"), flag(L"isBusy", L"get", L"false"),
                          {L"favorites", L"array", L"get", L"[]"}, text(L"userAgent", L"set", L"0")});
    m.entry(L"@ActiveX", {idRow(), widthRow(), heightRow(), xRow(), yRow(), flag(L"visible", L"getset", L"true")});
    m.entry(L"@MediaPlayer6",
            {idRow(), widthRow(), heightRow(), xRow(), yRow(), flag(L"visible", L"getset", L"true"),
             text(L"duration", L"getset", L"0"), text(L"position", L"getset", L"0"), text(L"balance", L"getset", L"0"),
             text(L"volume", L"getset", L"0"), flag(L"isInstalled", L"getset", L"true"),
             flag(L"canSeek", L"getset", L"false"), flag(L"canScan", L"getset", L"false")});
    // Unlike @MediaPlayer6, this class gives its boolean rows visible and isInstalled the value 0
    // rather than true.
    m.entry(L"@MediaPlayer",
            {idRow(), widthRow(), heightRow(), xRow(), yRow(), flag(L"visible", L"getset", L"0"),
             text(L"duration", L"getset", L"0"), text(L"position", L"getset", L"0"),
             text(L"currentMarker", L"getset", L"0"), text(L"volume", L"getset", L"0"),
             text(L"balance", L"getset", L"0"), text(L"markerCount", L"getset", L"0"),
             text(L"source", L"getset", L"0"), text(L"mediaName", L"getset", L"0"),
             text(L"mediaWidth", L"getset", L"0"), text(L"mediaHeight", L"getset", L"0"),
             flag(L"isInstalled", L"getset", L"0"), flag(L"canSeek", L"getset", L"false"),
             flag(L"canScan", L"getset", L"false")});
    // Both players get the same rows, written as two separate entries in this order.
    for (std::wstring_view player : {L"@QuickTime", L"@RealMedia"})
        m.entry(player, {idRow(), widthRow(), heightRow(), xRow(), yRow(), flag(L"visible", L"getset", L"0"),
                         text(L"duration", L"getset", L"0"), text(L"position", L"getset", L"0"),
                         flag(L"isInstalled", L"getset", L"0")});
    m.entry(L"@Shockwave", {idRow(), widthRow(), heightRow(), xRow(), yRow(), flag(L"visible", L"getset", L"0"),
                            text(L"bgcolor", L"getset", L"0"), text(L"currentFrame", L"getset", L"0")});
    // Both classes get the same rows, written as two separate entries in this order.
    for (std::wstring_view pdf : {L"@PDF7", L"@PDF"})
        m.entry(pdf, {idRow(), widthRow(), heightRow(), xRow(), yRow(), flag(L"visible", L"getset", L"0"),
                      text(L"scrollbars", L"getset", L"0"), text(L"toolbar", L"getset", L"0")});
}

// The application's own class, with where the executable lies.
void addApplication(ManifestWriter& m, const ManifestEnvironment& env) {
    // A directory the system reports with its own final backslash, such as the drive root C:\,
    // would end in two after withSlash, and the replacement brings it back to C:\; C:\Movies
    // simply becomes C:\Movies\.
    std::wstring path = withSlash(env.currentDirectory);
    replaceAll(path, L"\\\\", L"\\");
    std::wstring file = env.executablePath;
    // Keeps only the part after the last backslash, so C:\Apps\show.exe gives show.exe; a path
    // without a backslash is kept whole.
    if (std::size_t slash = file.rfind(L'\\'); slash != std::wstring::npos) file.erase(0, slash + 1);
    // path and pathUnicode carry the same text, as do filename and filenameUnicode. This is the
    // only entry written with lastRowOpen, so filenameUnicode ends without a record token.
    m.entry(L"Application",
            {text(L"title", L"getset"), flag(L"isMinimized", L"get"), text(L"path", L"ppsv", path),
             text(L"pathUnicode", L"ppsv", path), text(L"filename", L"ppsv", file),
             text(L"filenameUnicode", L"ppsv", file)},
            /*lastRowOpen=*/true);
    // Two subclasses of Application, each a header with no rows, written directly after it.
    m.headerOnly(L"Application.Screensaver");
    m.headerOnly(L"Application.Kiosk");
}

// The machine: its screen and its shell folders.
void addSystem(ManifestWriter& m, const ManifestEnvironment& env) {
    // Only the screen size and isUsingEI carry set values; intToText turns the snapshot's numbers
    // into text, so a screen 1920 pixels wide gives the row value 1920. The other rows keep the
    // single-space default.
    m.entry(L"System",
            {text(L"localTime", L"getset"), text(L"CPUSpeed", L"getset"), text(L"RAMSize", L"getset"),
             text(L"computerOwner", L"get"), text(L"computerCompany", L"get"), text(L"computerName", L"get"),
             flag(L"isAdmin", L"get"), text(L"servicePack", L"get"), text(L"language", L"get"),
             text(L"winVerString", L"get"), text(L"winVerStringDetail", L"get"), text(L"CDDrive", L"get"),
             text(L"screenWidth", L"ppsv", intToText(env.screenWidth)),
             text(L"screenHeight", L"ppsv", intToText(env.screenHeight)), text(L"isUsingEI", L"ppsv", L"true")});
    // Every folder gets a final backslash from withSlash. The four allUsers rows reuse the common
    // folders, so allUsersAppData and commonAppData always carry the same path.
    m.entry(L"System.Paths",
            {text(L"programs", L"ppsv", withSlash(env.programs)),
             text(L"programFiles", L"ppsv", withSlash(env.programFiles)),
             text(L"windows", L"ppsv", withSlash(env.windows)), text(L"system", L"ppsv", withSlash(env.system)),
             text(L"temp", L"ppsv", withSlash(env.tempPath)), text(L"desktop", L"ppsv", withSlash(env.desktop)),
             text(L"personal", L"ppsv", withSlash(env.personal)),
             text(L"favorites", L"ppsv", withSlash(env.favorites)),
             text(L"startup", L"ppsv", withSlash(env.startup)), text(L"recent", L"ppsv", withSlash(env.recent)),
             text(L"fonts", L"ppsv", withSlash(env.fonts)), text(L"history", L"ppsv", withSlash(env.history)),
             text(L"cookies", L"ppsv", withSlash(env.cookies)), text(L"network", L"ppsv", withSlash(env.network)),
             text(L"startMenu", L"ppsv", withSlash(env.startMenu)),
             text(L"appData", L"ppsv", withSlash(env.appData)),
             text(L"commonAdminTools", L"ppsv", withSlash(env.commonAdminTools)),
             text(L"commonAppData", L"ppsv", withSlash(env.commonAppData)),
             text(L"commonPrograms", L"ppsv", withSlash(env.commonPrograms)),
             text(L"commonStartMenu", L"ppsv", withSlash(env.commonStartMenu)),
             text(L"commonStartup", L"ppsv", withSlash(env.commonStartup)),
             text(L"allUsersAppData", L"ppsv", withSlash(env.commonAppData)),
             text(L"allUsersPrograms", L"ppsv", withSlash(env.commonPrograms)),
             text(L"allUsersStartMenu", L"ppsv", withSlash(env.commonStartMenu)),
             text(L"allUsersStartup", L"ppsv", withSlash(env.commonStartup))});
}

// The file dialogs and the three menus.
void addDialogsAndMenus(ManifestWriter& m) {
    m.entry(L"Dialogs.BrowseFile",
            {text(L"defaultDirectory", L"getset"), text(L"title", L"getset"), text(L"filterList", L"getset"),
             text(L"defaultExtension", L"getset"), text(L"buttonText", L"getset"), text(L"filterText", L"getset"),
             text(L"defaultFilename", L"getset"), flag(L"allowMultiple", L"getset")});
    // Dialogs itself is a name-only entry placed between its two BrowseFile classes; entries keep
    // the order in which they are written.
    m.nameOnly(L"Dialogs");
    // Differs from Dialogs.BrowseFile only in lacking buttonText and filterText.
    m.entry(L"Dialogs.BrowseFileUnicode",
            {text(L"defaultDirectory", L"getset"), text(L"title", L"getset"), text(L"filterList", L"getset"),
             text(L"defaultExtension", L"getset"), text(L"defaultFilename", L"getset"),
             flag(L"allowMultiple", L"getset")});
    // The Menu header precedes its three subclasses.
    m.headerOnly(L"Menu");
    m.entry(L"Menu.Tray", {text(L"iconHint", L"set"), text(L"menuType", L"set")});
    m.entry(L"Menu.Main", {text(L"menuType", L"set")});
    m.entry(L"Menu.Context", {text(L"menuType", L"set")});
}

// The remaining classes, in the order movies have always seen them.
void addRemainingClasses(ManifestWriter& m) {
    // Each of these is a header with no rows, written in list order, so Database.MySQL precedes
    // its parent Database.
    for (std::wstring_view path : {L"Database.MySQL", L"Database", L"Database.MSAccess", L"Database.ADO",
                                   L"Database.SQLite", L"FileExplorer", L"FileExplorer.ComboBox",
                                   L"FileExplorer.ListView", L"FileExplorer.TreeView", L"Input.Mouse",
                                   L"Input.Joystick", L"Input.Tablet", L"String", L"@DLL"})
        m.headerOnly(path);
    // isPresent is fixed at true rather than read from the machine.
    m.entry(L"Network", {text(L"IPAddress", L"getset"), text(L"isPresent", L"ppsv", L"true")});
    m.headerOnly(L"Process");
    m.entry(L"@FTP",
            {idRow(), text(L"initialDir", L"getset"), text(L"currentDir", L"getset"), flag(L"isConnected", L"getset"),
             text(L"account", L"getset"), flag(L"async", L"getset"), text(L"error", L"getset"),
             flag(L"success", L"getset"), text(L"loggerData", L"getset"), text(L"logger", L"set"),
             flag(L"isBusy", L"getset"), text(L"lastReply", L"getset"), text(L"noop", L"getset"),
             text(L"passive", L"getset"), text(L"serverType", L"getset"), flag(L"supportsResume", L"getset"),
             text(L"timeout", L"getset"), text(L"transferMode", L"getset"), text(L"transferTime", L"getset"),
             text(L"bytesTransferred", L"getset")});
    // Rows built with bare have three columns; only id, type and style carry values. Several kinds
    // here begin with @ and are written through unchanged.
    m.entry(L"@Forms",
            {text(L"id", L"@set", L"0"), text(L"type", L"@set", L"standard"), bare(L"title", L"string", L"@getset"),
             bare(L"titleUnicode", L"string", L"@set"), bare(L"alpha", L"number", L"getset"),
             bare(L"baseURL", L"string", L"getset"), bare(L"bgColor", L"string", L"getset"),
             bare(L"isCreated", L"boolean", L"get"), bare(L"windowState", L"string", L"getset"),
             bare(L"x", L"string", L"getset"), bare(L"y", L"string", L"getset"),
             bare(L"width", L"string", L"getset"), bare(L"height", L"string", L"getset"),
             bare(L"visible", L"boolean", L"getset"), bare(L"name", L"string", L"get"),
             text(L"style", L"set", L"standard"), bare(L"showMaxBtn", L"boolean", L"set"),
             bare(L"showMinBtn", L"boolean", L"set"), bare(L"showSysBtn", L"boolean", L"set"),
             bare(L"leftMouseBtn", L"boolean", L"set")});
    // txBuffer and rxBuffer are written in braces because they are integer rows with the
    // single-space value, a pairing that neither text nor flag produces.
    m.entry(L"COMPort", {text(L"initialDTR", L"getset", L"-1"), text(L"initialRTS", L"getset"),
                         {L"txBuffer", L"integer", L"set", space}, {L"rxBuffer", L"integer", L"set", space},
                         text(L"ports", L"getset")});
    // Name-only entries: these carry no header token, unlike the headerOnly lists.
    for (std::wstring_view path : {L"Flash", L"FileSystem", L"Network.UDP.Socket", L"Network.TCP.Socket",
                                   L"System.DirectX", L"Network.Mail"})
        m.nameOnly(path);
    m.entry(L"Dialogs.BrowseFolder", {text(L"defaultDirectory", L"getset"), text(L"title", L"getset")});
    for (std::wstring_view path :
         {L"System.JScript", L"System.VBScript", L"Encryption", L"Image", L"Image.ScreenCapture", L"Exception",
          L"Exception.DebugWindow", L"Network.UDP.TFTP", L"Network.HTTPD", L"System.Registry",
          L"Network.TCP.ProxyHTTP", L"Clipboard", L"Input.Twain", L"Application.Library",
          L"Network.TCP.FileServer", L"Application.Timer", L"FileSystem.BinaryFile"})
        m.nameOnly(path);
    // @HTTP has only the shared id row; the bare Audio header after it closes the manifest.
    m.entry(L"@HTTP", {idRow()});
    m.headerOnly(L"Audio");
}

}  // namespace

// The sections must run in this order because the writer only appends: moving a call moves its
// classes within the text the movie reads.
std::wstring buildManifest(const ManifestEnvironment& env, const std::vector<std::wstring>& moduleNames) {
    ManifestWriter m;
    addExtensions(m, moduleNames);
    addEmbeddedControls(m);
    addApplication(m, env);
    addSystem(m, env);
    addDialogsAndMenus(m);
    addRemainingClasses(m);
    return m.take();
}

}  // namespace kelvorn::bridge
