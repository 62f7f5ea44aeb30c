#include "bridge/dispatcher.h"

#include "bridge/text_format.h"
#include "base/exception_barrier.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kelvorn {

using namespace bridge;
using namespace std::string_view_literals;  // no wcslen per command for the literals below

Dispatcher::Dispatcher(DispatcherPlatform* platform) : platform_(platform) {}

std::wstring Dispatcher::handleRequest(std::wstring_view request) {
    const RequestView parsed = readRequestView(request);
    return dispatch(parsed.commandName, parsed.formIdText, parsed.parameterText);
}

namespace {

// The trace line of one command. Most fit the buffer on the stack, so tracing a command
// allocates nothing.
class TraceLine {
public:
    TraceLine(std::wstring_view commandName, std::wstring_view parameterText) {
        constexpr std::wstring_view between = L" - ";
        size_ = commandName.size() + between.size() + parameterText.size() + 1;
        if (size_ >= std::size(onStack_)) {
            onHeap_.resize(size_);
            text_ = onHeap_.data();
        }
        wchar_t* out = std::copy(commandName.begin(), commandName.end(), text_);
        out = std::copy(between.begin(), between.end(), out);
        out = std::copy(parameterText.begin(), parameterText.end(), out);
        out[0] = L'\n';
        out[1] = L'\0';
    }
    TraceLine(const TraceLine&) = delete;
    TraceLine& operator=(const TraceLine&) = delete;

    std::wstring_view text() const { return {text_, size_}; }

private:
    wchar_t onStack_[256];
    std::wstring onHeap_;
    wchar_t* text_ = onStack_;
    std::size_t size_;
};

// The argument list of one command, borrowed from the dispatcher's spare: the strings of
// the last command's arguments hold their memory for the next. A command answered while
// another one runs (a method that pumps messages) finds the spare taken and fills a new
// list. What comes back is trimmed, so a command with large arguments leaves no large
// memory behind.
class BorrowedArguments {
public:
    explicit BorrowedArguments(ArgumentList& spare) : spare_(spare), list_(std::move(spare)) {}
    ~BorrowedArguments() {
        constexpr std::size_t keptArguments = 16, keptCharacters = 256;
        if (list_.capacity() > keptArguments) ArgumentList().swap(list_);
        for (std::wstring& argument : list_)
            if (argument.capacity() > keptCharacters) std::wstring().swap(argument);
        spare_ = std::move(list_);
    }
    BorrowedArguments(const BorrowedArguments&) = delete;
    BorrowedArguments& operator=(const BorrowedArguments&) = delete;

    ArgumentList& list() { return list_; }

private:
    ArgumentList& spare_;
    ArgumentList list_;
};

bool acceptableParameters(std::wstring_view parameterText) {
    if (parameterText.size() > Dispatcher::kMaxParameterCharacters) return false;
    // Arguments are separated by commas; a text with fewer commas has fewer arguments,
    // and a text with fewer characters than that has fewer commas.
    if (parameterText.size() < Dispatcher::kMaxArguments) return true;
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
    if (platform_) platform_->trace(TraceLine(commandName, parameterText).text());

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
        const std::wstring_view methodName = commandName.substr(dot + 1);

        auto module = modules_.find(moduleName);
        if (module == modules_.end()) {
            if (platform_)
                platform_->showRuntimeError(L"Error: couldn't locate runtime module: " + std::wstring(moduleName));
            return reply;
        }
        if (!module->second) return reply;
        MethodObject* method = findMethod(*module->second, methodName);
        if (!method) {
            if (platform_)
                platform_->showRuntimeError(L"Error: couldn't locate method '" + std::wstring(methodName) +
                                            L"' in runtime module: " + std::wstring(moduleName));
            return reply;
        }

        BorrowedArguments borrowed(spareArguments_);
        decodeArguments(parameterText, borrowed.list());
        const ArgumentList& arguments = borrowed.list();
        // The form may close while its own command runs (a method that pumps
        // messages), so the table is not held during invoke: the form's lifetime on the
        // user-interface thread is the forms' concern, as for every window message.
        FormInterface* form = findForm(textToInt(formIdText));
        if (!form) return reply;
        // A module's method must not throw across the module interface; one that does
        // gets the empty reply rather than unwinding through the player.
        const wchar_t* answer = exceptionBarrier(static_cast<const wchar_t*>(nullptr),
                                                 [&] { return method->invoke(form, arguments); });
        return answer ? escapeReply(answer) : reply;
    }
    return escapeReply(reply);
}

MethodObject* Dispatcher::findMethod(const RuntimeModule& module, std::wstring_view methodName) {
    methodKey_.assign(methodName);
    MethodObject* method = module.findMethod(methodKey_);
    if (methodKey_.capacity() > 256) std::wstring().swap(methodKey_);  // a hostile name's memory goes
    return method;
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

void Dispatcher::clear() {
    modules_.clear();
    LockGuard guard(formsLock_);
    forms_.clear();
}

}  // namespace kelvorn
