// Arbitrary text through the whole compiler: every input ends in bytecode or in errors
// with positions inside the text, never in a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/asc/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> actions;
    std::vector<kelvorn::asc::Diagnostic> errors;
    bool ok = kelvorn::asc::compileActions({"f.as", text}, actions, errors);
    if (ok != errors.empty()) __builtin_trap();
    int lines = 1;
    for (char c : text) lines += c == '\n';
    for (const auto& e : errors)
        if (e.line < 1 || e.line > lines || e.column < 1) __builtin_trap();
    if (ok) kelvorn::asc::writeMovie({}, {actions});
    return 0;
}
