// Request reading and argument decoding on arbitrary texts: the input is taken as UTF-16
// code units, as a player would hand them over, and run through the dispatcher's whole
// answering path with a module that accepts every method.
#include "bridge/dispatcher.h"
#include "bridge/text_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kelvorn;
using namespace kelvorn::bridge;

namespace {

// Answers the last argument in quotes, or empty when there is none, so decoded arguments flow into
// reply escaping.
class AnyMethod : public MethodObject {
public:
    const wchar_t* invoke(FormInterface*, const ArgumentList& arguments) override {
        result = arguments.empty() ? L"" : L"\"" + arguments.back() + L"\"";
        return result.c_str();
    }
    std::wstring name() override { return L"run"; }
};

class AnyModule : public RuntimeModule {
public:
    AnyModule() : RuntimeModule(L"fuzz", L"1.0.0", L"kel.Fuzz") {}
    bool initialise() override {
        addMethod(new AnyMethod);
        return true;
    }
    void tick() override {}
};

class Form : public FormInterface {};

// abort turns any broken invariant into a crash the fuzzer records.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AnyModule module;
    static Form form;
    static Dispatcher dispatcher;
    // The lambda runs once, on the first input, so the module's method, its registration and the
    // form persist across all inputs.
    static bool ready = [] {
        module.initialise();
        dispatcher.registerModule(module.name, &module);
        dispatcher.addForm(0, &form);
        return true;
    }();
    (void)ready;

    std::wstring text;
    text.reserve(size / 2);
    // Each pair of bytes is one code unit, low byte first: 0x41 0x00 gives L'A'; an odd last byte
    // is dropped.
    for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));

    const Request request = readRequest(text);
    // The command name and the parameter text must both be substrings of the input.
    check(text.find(request.commandName) != std::wstring::npos);
    check(text.find(request.parameterText) != std::wstring::npos);
    const TextList arguments = decodeArguments(request.parameterText);
    // Without the {vorn} marker no argument may be decoded.
    if (request.parameterText.find(L"{vorn}") == std::wstring::npos) check(arguments.empty());

    const std::wstring reply = escapeReply(text);
    // Escaped replies must hold no angle brackets.
    check(reply.find(L'<') == std::wstring::npos && reply.find(L'>') == std::wstring::npos);
    if (!text.empty()) {
        const std::wstring array = arrayText(text, L"|");
        check(array.front() == L'[' && array.back() == L']');
    }
    TextList pieces;
    split(text, L",", pieces);
    // Splitting on a comma and joining with a comma must give back the input.
    check(join(pieces, L",") == text);

    const std::wstring answer = dispatcher.handleRequest(text);
    // The whole answering path, including the method's reply, must never answer with an unescaped
    // '<'.
    check(answer.find(L'<') == std::wstring::npos);
    return 0;
}
