// kelvorn-bridge-host: the host's side of the bridge as a small native program, for the
// movie-side library's tests in a real player. It answers with the runtime's own code:
// the dispatcher reads each request, runs the special commands, routes the rest to test
// methods and escapes the replies; the events' texts come from the same builders the
// forms use, wrapped as a form wraps them for a movie that announced itself.
//
// One JSON object per line in, one per line out (stdin, stdout):
//   {"op":"request","xml":X}                      -> {"reply":R}   the escaped reply
//   {"op":"method","command":"kel.C.m","reply":T} -> {}            a method answering T
//   {"op":"echo","command":"kel.C.m"}             -> {}            a method answering its
//                                                                   first argument as a string
//   {"op":"form","index":N,"name":S}              -> {}
//   {"op":"state"}  -> {"calls":[{command,form,args}],"errors":[...],"forms":[{index,name,as3}]}
//   {"op":"event","event":E,"args":[...]}         -> {"request":XML, "variables":[V1, V2]}
//        what a form sends a movie that announced itself (the callback's request) and,
//        for an older movie, the two values it writes into "kel.__callFunction"
#include "bridge/dispatcher.h"
#include "bridge/event_texts.h"
#include "bridge/text_format.h"
#include "base/utf8.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kelvorn;
using nlohmann::json;

namespace {

// A text that isn't valid UTF-8 becomes a single U+FFFD character instead of an error, so a bad
// string still reaches the dispatcher.
std::wstring wide(const std::string& utf8) { return utf8ToWide(utf8).value_or(L"\uFFFD"); }
std::string narrow(const std::wstring& text) { return wideToUtf8(text); }

// One invocation as a TestMethod recorded it: the command, the index of the form it came from (-1
// only if never set) and its arguments, reported in order by the "state" op.
struct Call {
    std::wstring command;
    int form = -1;
    ArgumentList args;
};

// The dispatcher's platform for this host: traces are dropped, runtime errors are kept for
// "state", and the manifest environment is a fixed set of paths and a 1024×768 screen, so whatever
// is built from it doesn't depend on the machine the host runs on.
class RecordingPlatform : public DispatcherPlatform {
public:
    void trace(std::wstring_view) override {}
    void showRuntimeError(const std::wstring& text) override { errors.push_back(text); }
    bridge::ManifestEnvironment manifestEnvironment() override {
        bridge::ManifestEnvironment e;
        e.currentDirectory = L"C:\\Program Files\\Kel";
        e.executablePath = L"C:\\Program Files\\Kel\\app.exe";
        e.screenWidth = 1024;
        e.screenHeight = 768;
        e.tempPath = L"C:\\Temp\\";
        e.windows = L"C:\\Windows";
        return e;
    }
    std::vector<std::wstring> errors;
};

// The name is assigned in the body because it is an inherited member of FormInterface; the index
// is what TestMethod records and "state" reports.
class HostForm : public FormInterface {
public:
    HostForm(int formIndex, std::wstring formName) : index(formIndex) { name = std::move(formName); }
    int index;
};

// Global because a TestMethod only receives a FormInterface pointer and has no way back to the
// Host; it is never cleared, so "state" lists every call since the process began.
std::vector<Call> calls;

// A method that answers a fixed text, or its first argument as a string value.
class TestMethod : public MethodObject {
public:
    TestMethod(std::wstring command, std::wstring methodName, std::wstring reply, bool echo)
        : command_(std::move(command)), name_(std::move(methodName)), reply_(std::move(reply)), echo_(echo) {}
    // The cast holds because every form given to the dispatcher comes from Host::addForm. In echo
    // mode the first argument has its quotes replaced and is wrapped in quotes: ab"c gives
    // "ab@q@c", and no arguments give "". The returned pointer points into result, so it stays
    // valid until this method's next invoke.
    const wchar_t* invoke(FormInterface* form, const ArgumentList& arguments) override {
        calls.push_back({command_, static_cast<HostForm*>(form)->index, arguments});
        if (echo_) {
            std::wstring value = arguments.empty() ? std::wstring() : arguments[0];
            bridge::replaceAll(value, L"\"", L"@q@");
            result = L"\"" + value + L"\"";
        } else {
            result = reply_;
        }
        return result.c_str();
    }
    std::wstring name() override { return name_; }

private:
    std::wstring command_, name_, reply_;
    bool echo_;
};

class TestModule : public RuntimeModule {
public:
    explicit TestModule(std::wstring moduleName) : RuntimeModule(L"tests", L"1.0.0", std::move(moduleName)) {}
    bool initialise() override { return true; }
    void tick() override {}
    // A method already registered under the same name is deleted and removed first, so a second
    // "method" or "echo" op for one command replaces its reply instead of adding a duplicate.
    void replace(std::wstring command, std::wstring methodName, std::wstring reply, bool echo) {
        auto found = methods.find(methodName);
        if (found != methods.end()) {
            delete found->second;
            methods.erase(found);
        }
        addMethod(new TestMethod(std::move(command), std::move(methodName), std::move(reply), echo));
    }
};

class Host {
public:
    // Form 0, "main", exists from the start, so requests can come from it without a "form" op
    // first.
    Host() : dispatcher_(&platform_) { addForm(0, L"main"); }

    // A missing "op" reads as "" and gets the unknown-op error. A missing key makes at() throw,
    // and a wrong type makes get() throw; main turns both into an {"error":...} line.
    json handle(const json& in) {
        const std::string op = in.value("op", "");
        if (op == "request") return {{"reply", narrow(dispatcher_.handleRequest(wide(in.at("xml").get<std::string>())))}};
        if (op == "method" || op == "echo") {
            addMethod(wide(in.at("command").get<std::string>()), wide(in.value("reply", "")), op == "echo");
            return json::object();
        }
        if (op == "form") {
            addForm(in.at("index").get<int>(), wide(in.at("name").get<std::string>()));
            return json::object();
        }
        if (op == "state") return state();
        if (op == "event") return eventTexts(in.at("event").get<std::string>(), in.value("args", json::array()));
        return {{"error", "unknown op " + op}};
    }

private:
    // The unique_ptr keeps each HostForm at a fixed address while forms_ grows, so the raw pointer
    // handed to the dispatcher stays valid for the Host's lifetime.
    void addForm(int index, std::wstring name) {
        forms_.push_back(std::make_unique<HostForm>(index, std::move(name)));
        dispatcher_.addForm(index, forms_.back().get());
    }

    // The command is split at its last dot: "kel.C.m" gives module "kel.C" and method "m". Without
    // a dot, rfind returns npos and dot + 1 wraps to 0, so the module and the method are both the
    // whole command. A module is created and registered with the dispatcher on first use; later
    // methods join it.
    void addMethod(const std::wstring& command, const std::wstring& reply, bool echo) {
        const std::size_t dot = command.rfind(L'.');
        const std::wstring moduleName = command.substr(0, dot), methodName = command.substr(dot + 1);
        auto& module = modules_[moduleName];
        if (!module) {
            module = std::make_unique<TestModule>(moduleName);
            dispatcher_.registerModule(moduleName, module.get());
        }
        module->replace(command, methodName, reply, echo);
    }

    // "as3" reports whether the form's actionScript3 field is nonzero.
    json state() const {
        json out = {{"calls", json::array()}, {"errors", json::array()}, {"forms", json::array()}};
        for (const Call& call : calls) {
            json args = json::array();
            for (const auto& a : call.args) args.push_back(narrow(a));
            out["calls"].push_back({{"command", narrow(call.command)}, {"form", call.form}, {"args", args}});
        }
        for (const auto& e : platform_.errors) out["errors"].push_back(narrow(e));
        for (const auto& f : forms_)
            out["forms"].push_back({{"index", f->index}, {"name", narrow(f->name)}, {"as3", f->actionScript3 != 0}});
        return out;
    }

    // An event's texts as a form sends them (its callFunction, once per style).
    static json eventTexts(const std::string& event, const json& a) {
        // The event's arguments are read by position; a missing or mistyped one throws, and main
        // replies with the error.
        auto text = [&](std::size_t i) { return wide(a.at(i).get<std::string>()); };
        auto number = [&](std::size_t i) { return a.at(i).get<int32_t>(); };
        namespace ev = bridge::event;
        bridge::EventCall call;
        if (event == "formResize") call = ev::formResize(text(0), number(1), number(2), number(3), number(4));
        else if (event == "formMaximize") call = ev::formMaximize(text(0), number(1), number(2), number(3), number(4));
        else if (event == "formReposition") call = ev::formReposition(text(0), number(1), number(2));
        else if (event == "formChangeFocus") call = ev::formChangeFocus(text(0), a.at(1).get<bool>());
        else if (event == "appExit") call = ev::appExit();
        else if (event == "appRestore") call = ev::appRestore();
        else if (event == "appChangeFocus") call = ev::appChangeFocus(a.at(0).get<bool>());
        else if (event == "edgeHit") call = ev::edgeHit(bridge::event::Edge::left);
        else if (event == "menuClick") call = ev::menuClick(bridge::event::Menu::main, text(0));
        else if (event == "trayMenuClick") call = ev::menuClick(bridge::event::Menu::tray, text(0));
        else if (event == "dragDrop") {
            // dragDrop is the only event that takes every argument, each as a path.
            bridge::TextList paths;
            for (const auto& p : a) paths.push_back(wide(p.get<std::string>()));
            call = ev::dragDrop(paths);
        } else if (event == "timer") call = ev::timer(number(0), number(1));
        else if (event == "splashClosed") call = ev::splashClosed();
        else return {{"error", "unknown event " + event}};
        // The legacy arguments are joined with the call's own separator, the event text with the
        // event separator. "request" is the callback request a movie that announced itself
        // receives; "variables" holds the two texts an older movie gets, first the legacy
        // function's, then the dispatch function's.
        const std::wstring legacy = bridge::rejoinArguments(call.legacyArguments, call.legacySeparator);
        const std::wstring dispatch = bridge::rejoinArguments(call.eventText, bridge::token::eventSeparator);
        return {{"request", narrow(bridge::callbackRequest(call.legacyFunction, legacy))},
                {"variables", {narrow(bridge::variableCallText(call.legacyFunction, legacy)),
                               narrow(bridge::variableCallText(bridge::dispatchEventFunction, dispatch))}}};
    }

    // platform_ is declared before dispatcher_ so it is built before the constructor passes its
    // address. Members are destroyed in reverse order: modules_, then forms_, then dispatcher_.
    RecordingPlatform platform_;
    Dispatcher dispatcher_;
    std::vector<std::unique_ptr<HostForm>> forms_;
    std::map<std::wstring, std::unique_ptr<TestModule>> modules_;
};

}  // namespace

// One JSON line in, one out, until stdin ends. An empty or malformed line throws in parse and
// becomes an error reply, and the loop goes on. The replace handler lets dump substitute invalid
// UTF-8 instead of throwing. The flush sends each reply through the pipe at once.
int main() {
    Host host;
    std::string line;
    while (std::getline(std::cin, line)) {
        json out;
        try {
            out = host.handle(json::parse(line));
        } catch (const std::exception& e) {
            out = {{"error", e.what()}};
        }
        std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
    }
    return 0;
}
