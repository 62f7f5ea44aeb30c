// kel.Forms: the movie's form objects (kel.Forms.main, new kel.Forms(...)). Every command
// names its form first; the glue movie puts the instance's id, the form's name, in front
// of the arguments, so reading kel.Forms.main.x sends kel.Forms.getx with "main".
#include "form_lookup.h"
#include "module_sdk.h"

#include <windows.h>

#include <map>
#include <string>

namespace {

namespace sdk = kelvorn::sdk;
namespace reply = kelvorn::sdk::reply;
using kelvorn::FormInterface;
using sdk::Arguments;

// The form named by the first argument; a notFound failure when no form has that name.
FormInterface& target(const Arguments& a) {
    const std::wstring& name = a.nonEmpty(0);
    FormInterface* form = sdk::findFormByName(name);
    if (!form) throw sdk::Failure(sdk::code::notFound, L"no form named " + name);
    return *form;
}

// Gives the form's window as an HWND for the direct Windows calls in bringToFront and center.
HWND windowOf(FormInterface& form) { return static_cast<HWND>(form.formWindow()); }

// What the form interface can set but not read back, remembered per form name.
struct Remembered {
    // Each field holds the last text accepted for that form, and an empty string means never set.
    // getalpha turns an empty alpha into null.
    std::wstring alpha, baseUrl, backgroundColour;
};

// Every method looks up its form by the name in argument 0 through target, and ignores the calling
// form passed as its first parameter.
class Forms : public sdk::Module {
public:
    Forms() : Module(L"kel.Forms", L"Kelvorn", L"1.0.0") {}

    bool initialise() override {
        geometry();
        state();
        appearance();
        actions();
        return true;
    }

private:
    using Getter = std::int32_t (FormInterface::*)();
    using Setter = void (FormInterface::*)(const wchar_t*);

    // Builds get<property> and set<property> for each table row. The getter returns the form's
    // number, and the setter converts an integer argument to text for the form.
    void geometry() {
        const struct {
            const wchar_t* property;
            Getter get;
            Setter set;
            bool size;
        } rows[] = {{L"x", &FormInterface::getX, &FormInterface::setX, false},
                    {L"y", &FormInterface::getY, &FormInterface::setY, false},
                    {L"width", &FormInterface::getWidth, &FormInterface::setWidth, true},
                    {L"height", &FormInterface::getHeight, &FormInterface::setHeight, true}};
        for (const auto& row : rows) {
            // The member pointers are copied out of the row because rows is local and gone once
            // geometry returns. The lambdas capture these copies.
            const Getter get = row.get;
            const Setter set = row.set;
            // a.integer gets 0 as the lower bound for width and height and -100000 for x and y,
            // with 100000 as the upper bound for all four. Example: setx with -50 passes the text
            // "-50".
            const long long low = row.size ? 0 : -100000;
            method(std::wstring(L"get") + row.property,
                   [get](FormInterface&, const Arguments& a) { return reply::number((target(a).*get)()); });
            method(std::wstring(L"set") + row.property, [set, low](FormInterface&, const Arguments& a) {
                FormInterface& form = target(a);
                (form.*set)(std::to_wstring(a.integer(1, low, 100000)).c_str());
                return reply::boolean(true);
            });
        }
    }

    void state() {
        method(L"getname", [](FormInterface&, const Arguments& a) { return reply::string(target(a).name); });
        method(L"getisCreated", [](FormInterface&, const Arguments& a) {
            // Unlike the other methods this one skips target, so an unknown name gives false
            // instead of a notFound failure.
            return reply::boolean(sdk::findFormByName(a.nonEmpty(0)) != nullptr);
        });
        method(L"getvisible", [](FormInterface&, const Arguments& a) { return reply::boolean(target(a).getVisible()); });
        method(L"setvisible", [](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            // The form takes the words "true" and "false" rather than a bool.
            form.setVisible(a.boolean(1) ? L"true" : L"false");
            return reply::boolean(true);
        });
        method(L"getwindowState", [](FormInterface&, const Arguments& a) {
            return reply::string(target(a).getWindowState());
        });
        method(L"setwindowState", [](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            const std::wstring& word = a.text(1);
            // Both the short and the long words are accepted, compared exactly. Any other word is
            // refused as argument 1.
            if (word == L"max" || word == L"maximized") form.maximise();
            else if (word == L"min" || word == L"minimized") form.minimise();
            else if (word == L"nor" || word == L"normal") form.restore();
            else sdk::Arguments::bad(1, L"not max, min or nor");
            return reply::boolean(true);
        });
        // The id and the type are given when the form object is made; they do not change.
        for (const wchar_t* fixed : {L"setid", L"settype"}) {
            method(fixed, [](FormInterface&, const Arguments& a) {
                // target still runs, so an unknown form fails with notFound. A known form gets
                // false, because nothing is changed.
                target(a);
                return reply::boolean(false);
            });
        }
    }

    void appearance() {
        method(L"gettitle", [](FormInterface&, const Arguments& a) { return reply::string(target(a).getTitle()); });
        method(L"settitle", [](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            form.setTitle(a.text(1).c_str());
            return reply::boolean(true);
        });
        method(L"settitleUnicode", [](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            form.setTitleUnicode(a.text(1).c_str());
            return reply::boolean(true);
        });
        method(L"getalpha", [this](FormInterface&, const Arguments& a) {
            // operator[] adds an empty entry for a form not seen before, and that entry reads as
            // null here.
            const std::wstring& value = remembered_[target(a).name].alpha;
            return value.empty() ? reply::null() : value;
        });
        method(L"setalpha", [this](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            // The number is parsed first, so an argument that is not a number fails before the
            // form is touched. The form still receives the original text.
            const double alpha = a.number(1);
            const bool done = form.setAlpha(a.text(1).c_str());
            // Only an alpha the form accepted is remembered, in the reply's number form. The reply
            // is the form's own result.
            if (done) remembered_[form.name].alpha = reply::number(alpha);
            return reply::boolean(done);
        });
        method(L"getbaseURL", [this](FormInterface&, const Arguments& a) {
            // Returns the last text set through setbaseURL, or an empty string (not null) for a
            // form that never had one.
            return reply::string(remembered_[target(a).name].baseUrl);
        });
        method(L"setbaseURL", [this](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            form.setBaseUrl(a.text(1).c_str());
            remembered_[form.name].baseUrl = a.text(1);
            return reply::boolean(true);
        });
        method(L"getbgColor", [this](FormInterface&, const Arguments& a) {
            return reply::string(remembered_[target(a).name].backgroundColour);
        });
        method(L"setbgColor", [this](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            form.setBackgroundColour(a.text(1).c_str());
            remembered_[form.name].backgroundColour = a.text(1);
            return reply::boolean(true);
        });
        method(L"setstyle", [](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            form.setStyle(a.nonEmpty(1).c_str());
            return reply::boolean(true);
        });
        using Switch = void (FormInterface::*)(bool);
        // Each pair binds a method name to a FormInterface switch that receives the boolean in
        // argument 1.
        const std::pair<const wchar_t*, Switch> buttons[] = {{L"setshowMaxBtn", &FormInterface::showMaxButton},
                                                             {L"setshowMinBtn", &FormInterface::showMinButton},
                                                             {L"setshowSysBtn", &FormInterface::showSystemMenu}};
        for (const auto& [name, operation] : buttons) {
            // The operation is copied out of the structured binding for capture, since the array
            // is local to appearance.
            const Switch op = operation;
            method(name, [op](FormInterface&, const Arguments& a) {
                FormInterface& form = target(a);
                (form.*op)(a.boolean(1));
                return reply::boolean(true);
            });
        }
        // true: the left button goes to the movie; false: the form ignores it.
        method(L"setleftMouseBtn", [](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            // The form takes the words "send" and "ignore".
            form.setLeftButtonWord(a.boolean(1) ? L"send" : L"ignore");
            return reply::boolean(true);
        });
    }

    void actions() {
        using Action = void (FormInterface::*)();
        // Each of these methods takes only the form name and calls one form action. All of them
        // answer true.
        const std::pair<const wchar_t*, Action> simple[] = {
            {L"show", &FormInterface::show},         {L"hide", &FormInterface::hide},
            {L"close", &FormInterface::close},       {L"maximize", &FormInterface::maximise},
            {L"minimize", &FormInterface::minimise}, {L"restore", &FormInterface::restore},
            {L"setFocus", &FormInterface::setFocus}};
        for (const auto& [name, operation] : simple) {
            const Action op = operation;
            method(name, [op](FormInterface&, const Arguments& a) {
                (target(a).*op)();
                return reply::boolean(true);
            });
        }
        method(L"showModal", [](FormInterface&, const Arguments& a) { return reply::string(target(a).showModal()); });
        // callFunction(form, function, arguments...): the form's movie gets the call.
        method(L"callFunction", [](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            const std::wstring& function = a.nonEmpty(1);
            std::wstring joined;
            // Arguments 2 onward are joined with the unit separator 0x1F, and the separator is
            // passed along so the movie can split them. Example: ("main","f","a","b") gives "a",
            // 0x1F, "b"; with no extra arguments the text is empty.
            for (std::size_t i = 2; i < a.count(); ++i) joined += (i > 2 ? L"\x1f" : L"") + a.text(i);
            return reply::boolean(form.callMovieFunction(function.c_str(), joined.c_str(), L"\x1f"));
        });
        method(L"bringToFront", [](FormInterface&, const Arguments& a) {
            HWND window = windowOf(target(a));
            BringWindowToTop(window);
            // The reply reflects only SetForegroundWindow. BringWindowToTop's result is not
            // checked.
            return reply::boolean(SetForegroundWindow(window) != FALSE);
        });
        // Centred in the work area of the monitor the form is on.
        method(L"center", [](FormInterface&, const Arguments& a) {
            FormInterface& form = target(a);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            // MONITOR_DEFAULTTONEAREST finds a monitor even for a form that lies off every screen.
            if (!GetMonitorInfoW(MonitorFromWindow(windowOf(form), MONITOR_DEFAULTTONEAREST), &monitor))
                throw sdk::Failure(sdk::code::failed, L"no monitor");
            const RECT& area = monitor.rcWork;
            // rcWork is the monitor's work area, and the form gets half the spare room on each
            // side. Example: an area 1920 wide starting at 0 and a form 800 wide give x = 560. A
            // form larger than the area is placed left of or above it.
            const int x = area.left + (area.right - area.left - form.getWidth()) / 2;
            const int y = area.top + (area.bottom - area.top - form.getHeight()) / 2;
            // The new position goes through the same text setters that setx and sety use.
            form.setX(std::to_wstring(x).c_str());
            form.setY(std::to_wstring(y).c_str());
            return reply::boolean(true);
        });
    }

    // The map is keyed by form name, not by form object, so the values carry over to any form
    // later made with the same name.
    std::map<std::wstring, Remembered> remembered_;
};

Forms forms;

}  // namespace

KELVORN_EXPORT_MODULES(&forms)
KELVORN_MODULE_CLASSES("kel.Forms")
