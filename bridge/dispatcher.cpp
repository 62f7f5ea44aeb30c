#include "bridge/dispatcher.h"

#include "bridge/text_format.h"
#include "base/exception_barrier.h"

#include <algorithm>

namespace kelvorn {

using namespace bridge;
using namespace std::string_view_literals;  // no wcslen per command for the literals below

Dispatcher::Dispatcher(DispatcherPlatform* platform) : platform_(platform) {}

#ifndef _WIN32
Dispatcher::~Dispatcher() = default;
#endif

std::wstring Dispatcher::handleRequest(std::wstring_view request) {
    const RequestView parsed = readRequestView(request);
    return dispatch(parsed.commandName, parsed.formIdText, parsed.parameterText);
}

namespace {

bool acceptableParameters(std::wstring_view parameterText) {
    if (parameterText.size() > Dispatcher::kMaxParameterCharacters) return false;
    // Arguments are separated by commas; a text with fewer commas has fewer arguments.
    return static_cast<std::size_t>(std::count(parameterText.begin(), parameterText.end(), L',')) <
           Dispatcher::kMaxArguments;
}

}  // namespace

std::wstring Dispatcher::dispatch(std::wstring_view commandName, std::wstring_view formIdText,
                                  std::wstring_view parameterText) {
    if (!acceptableParameters(parameterText)) {
        if (platform_) {
            platform_->trace(std::wstring(commandName) + L" - (" + std::to_wstring(parameterText.size()) +
                             L" characters refused)\n");
        }
        return {};
    }
    if (platform_) {
        std::wstring line;
        line.reserve(commandName.size() + parameterText.size() + 4);
        line.append(commandName).append(L" - "sv).append(parameterText).append(L"\n"sv);
        platform_->trace(line);
    }

    std::wstring reply;
    if (commandName == L"kel.hasEI"sv) {
        reply = bridge::formIdText(hasEiCounter_);
        hasEiCounter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(hasEiCounter_) + 1u);
    } else if (commandName == L"kel.initialise"sv) {
        reply = manifest();
    } else if (commandName == L"kel.initforms"sv) {
        reply = formsList(textToInt(formIdText));
    } else if (commandName == L"kel.initppsv"sv) {
        reply = L"invalid";
    } else if (commandName == L"kel.flash9ready"sv) {
        LockGuard guard(formsLock_);
        auto found = forms_.find(textToInt(formIdText));
        if (found != forms_.end() && found->second) found->second->actionScript3 = 1;
    } else {
        const std::size_t dot = commandName.rfind(L'.');
        if (dot == std::wstring_view::npos) return reply;
        const std::wstring_view moduleName = commandName.substr(0, dot);
        const std::wstring methodName(commandName.substr(dot + 1));

        auto module = modules_.find(moduleName);
        if (module == modules_.end()) {
            if (platform_)
                platform_->showRuntimeError(L"Error: couldn't locate runtime module: " + std::wstring(moduleName));
            return reply;
        }
        if (!module->second) return reply;
        MethodObject* method = module->second->findMethod(methodName);
        if (!method) {
            if (platform_)
                platform_->showRuntimeError(L"Error: couldn't locate method '" + methodName +
                                            L"' in runtime module: " + std::wstring(moduleName));
            return reply;
        }

        const ArgumentList arguments = decodeArguments(parameterText);
        // The form may close while its own command runs (a method that pumps
        // messages), so the table is not held during invoke: the form's lifetime on the
        // user-interface thread is the forms' concern, as for every window message.
        FormInterface* form = findForm(textToInt(formIdText));
        if (!form) return reply;
        // A module's method must not throw across the module interface; one that does
        // gets the empty reply rather than unwinding through the player.
        const wchar_t* answer = exceptionBarrier(static_cast<const wchar_t*>(nullptr),
                                                 [&] { return method->invoke(form, arguments); });
        if (answer) reply = answer;
    }
    return escapeReply(reply);
}

void Dispatcher::registerModule(const std::wstring& name, RuntimeModule* module) {
    modules_.emplace(name, module);
}

RuntimeModule* Dispatcher::findModule(const std::wstring& name) const {
    auto found = modules_.find(name);
    return found == modules_.end() ? nullptr : found->second;
}

bool Dispatcher::addForm(std::int32_t index, FormInterface* form) {
    if (!form) return false;
    LockGuard guard(formsLock_);
    return forms_.emplace(index, form).second;
}

bool Dispatcher::removeForm(std::int32_t index) {
    LockGuard guard(formsLock_);
    return forms_.erase(index) != 0;
}

FormInterface* Dispatcher::findForm(std::int32_t index) {
    LockGuard guard(formsLock_);
    auto found = forms_.find(index);
    return found == forms_.end() ? nullptr : found->second;
}

FormInterface* Dispatcher::findFormByName(std::wstring_view name) {
    LockGuard guard(formsLock_);
    for (const auto& [index, form] : forms_)
        if (form->name == name) return form;
    return nullptr;
}

std::wstring Dispatcher::formsList(std::int32_t formIndex) {
    LockGuard guard(formsLock_);
    std::wstring out;
    std::int32_t position = 0;
    for (const auto& [index, form] : forms_) {
        out += form->name;
        out += token::record;
        out += form->transparent ? L"transparent" : L"standard";
        // Marked by position in the table, not by form index: the movie numbers the
        // entries it receives.
        if (position == formIndex) {
            out += token::record;
            out += L"thisForm";
        }
        out += token::entryEnd;
        ++position;
    }
    return out;
}

std::wstring Dispatcher::manifest() {
    std::vector<std::wstring> names;
    names.reserve(modules_.size());
    for (const auto& entry : modules_) names.push_back(entry.first);
    return buildManifest(platform_ ? platform_->manifestEnvironment() : ManifestEnvironment{}, names);
}

void Dispatcher::setTicking(void* displayModeController) {
    displayModeController_ = displayModeController;
    ticking_.store(true);
}

void Dispatcher::tickModules() {
    if (!ticking_.load()) return;
    // A module's tick must not end the command thread, nor the other modules' ticks.
    for (const auto& entry : modules_)
        if (entry.second) exceptionBarrier([&] { entry.second->tick(); });
}

#ifndef _WIN32
// Natively there are no libraries to load and no thread to run; the tables still empty.
bool Dispatcher::loadModules(const std::wstring&) { return false; }
bool Dispatcher::loadLibraryFile(const std::wstring&) { return false; }
void Dispatcher::stopThread() {}
bool Dispatcher::startThread() { return false; }
void Dispatcher::unloadAll() {
    modules_.clear();
    LockGuard guard(formsLock_);
    forms_.clear();
}
#endif

}  // namespace kelvorn
