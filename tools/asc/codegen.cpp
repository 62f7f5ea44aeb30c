// The code generator's frame: the two passes over a file, the constant pool, pushes,
// registers and function bodies. Statements and expressions have files of their own.
#include "tools/asc/codegen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/asc/compiler.h"

namespace kelvorn::asc {
namespace {

// Generates into another emitter and scope for as long as it lives, and gives the
// generator its own back however it leaves (an error in a nested function included).
class BodyBeingGenerated {
public:
    // Points the generator's emitter and scope at the inner ones while keeping the old pointers.
    // The destructor puts them back, so a CompileError thrown from a nested body still leaves the
    // outer function generating into its own emitter.
    BodyBeingGenerated(Emitter*& emitter, Scope*& scope, Emitter& inner, Scope& innerScope)
        : emitter_(emitter), scope_(scope), savedEmitter_(emitter), savedScope_(scope) {
        emitter_ = &inner;
        scope_ = &innerScope;
    }
    ~BodyBeingGenerated() {
        emitter_ = savedEmitter_;
        scope_ = savedScope_;
    }
    // A copy would restore the same two pointers a second time, perhaps after an outer object had
    // already changed them.
    BodyBeingGenerated(const BodyBeingGenerated&) = delete;
    BodyBeingGenerated& operator=(const BodyBeingGenerated&) = delete;

private:
    // These are references to the generator's own members, so this object must not outlive the
    // generator.
    Emitter*& emitter_;
    Scope*& scope_;
    Emitter* savedEmitter_;
    Scope* savedScope_;
};

}  // namespace

// The first pass runs with counting_ set, so pushString only counts strings and writes them
// inline. buildPool then ranks the counted strings, and the second pass pushes pool indices. The
// output is a ConstantPool action (count, then NUL-terminated strings), the code, and kActEnd.
bool CodeGen::run(std::vector<uint8_t>& out) {
    // First pass counts the strings; the second uses the constant pool built from them.
    std::vector<uint8_t> code;
    counting_ = true;
    if (!generateTop(code)) return false;
    buildPool();
    counting_ = false;
    // The second pass must start from empty bytes, not from the code the counting pass produced.
    code.clear();
    if (!generateTop(code)) return false;

    out.clear();
    // With no strings, or none that fitted, no ConstantPool action is written, and every push
    // stays inline.
    if (!pool_.empty()) {
        std::vector<uint8_t> data;
        put16(data, uint32_t(poolOrder_.size()));
        for (const auto& s : poolOrder_) {
            data.insert(data.end(), s.begin(), s.end());
            data.push_back(0);
        }
        out.push_back(kConstantPool);
        put16(out, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    out.insert(out.end(), code.begin(), code.end());
    out.push_back(kActEnd);
    return true;
}

// The top level gets registers 0 to 3 and no others. Failure is found by comparing the error
// count, so any diagnostic added during the body, caught or not, stops the pass.
bool CodeGen::generateTop(std::vector<uint8_t>& out) {
    Emitter e;
    Scope scope;
    scope.info = program_.top();
    scope.top = true;
    scope.nextRegister = 0;  // a frame script has the four global registers
    scope.registerLimit = 4;
    BodyBeingGenerated generating(emitter_, scope_, e, scope);
    size_t errorsBefore = errors_.size();
    try {
        body(program_.top()->body);
    } catch (const CompileError& err) {
        error(err.pos, err.what());
    }
    // A failed counting pass returns here, before the second pass runs.
    if (errors_.size() != errorsBefore) return false;
    if (!e.resolve()) {
        error(program_.top()->pos, "frame script too large: a jump does not fit in 16 bits");
        return false;
    }
    out = std::move(e.bytes);
    return true;
}

void CodeGen::error(Position p, const std::string& message) {
    errors_.push_back({program_.file, p.line, p.column, message});
}

// The most used strings first, so that most pushes need one byte for the index.
void CodeGen::buildPool() {
    std::vector<std::pair<std::string, int>> all(counts_.begin(), counts_.end());
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    // The size starts at 2 for the count field. A string that would push the pool past 0xFFFF
    // bytes or 0xFFFF entries is left out and pushed inline. For example, "x" adds 2 bytes. Among
    // equal counts, stable_sort keeps the order in which counts_ yields them.
    size_t size = 2;
    for (const auto& [s, count] : all) {
        if (poolOrder_.size() == 0xFFFF || size + s.size() + 1 > 0xFFFF) continue;
        size += s.size() + 1;
        pool_[s] = int(poolOrder_.size());
        poolOrder_.push_back(s);
    }
}

// ---- pushes -------------------------------------------------------------------------

void CodeGen::pushString(const std::string& s, Position p) {
    // Strings are stored NUL-terminated both in the pool and inline, so an embedded NUL would cut
    // the string short.
    if (s.find('\0') != std::string::npos) throw CompileError(p, "string contains a NUL character");
    // While counting, the push still falls through to the inline form, because those bytes are
    // discarded and only their size matters.
    if (counting_) {
        ++counts_[s];
    } else {
        auto it = pool_.find(s);
        if (it != pool_.end()) {
            // Index 300 needs the two-byte form {9, 0x2C, 0x01}, low byte first. Index 5 fits the
            // one-byte form {8, 5}.
            if (it->second < 256) {
                emitter_->push({8, uint8_t(it->second)});
            } else {
                emitter_->push({9, uint8_t(it->second), uint8_t(it->second >> 8)});
            }
            return;
        }
    }
    // This is the inline string form (type 0). It is used while counting and for strings that did
    // not fit the pool.
    std::vector<uint8_t> item{0};
    item.insert(item.end(), s.begin(), s.end());
    item.push_back(0);
    emitter_->push(item);
}

void CodeGen::pushNumber(double d) {
    // An integer in the int32 range is pushed as type 7 in four little-endian bytes: 3.0 becomes
    // {7, 3, 0, 0, 0}. Negative zero is excluded because the integer would lose its sign. NaN
    // fails the floor test and infinity fails the range test, so both become doubles.
    if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d))) {
        uint32_t v = uint32_t(int32_t(d));
        emitter_->push({7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        return;
    }
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    uint32_t high = uint32_t(bits >> 32), low = uint32_t(bits);
    // AVM1 doubles are stored high word first, each word little-endian.
    emitter_->push({6, uint8_t(high), uint8_t(high >> 8), uint8_t(high >> 16), uint8_t(high >> 24),
                    uint8_t(low), uint8_t(low >> 8), uint8_t(low >> 16), uint8_t(low >> 24)});
}

// ---- registers and names ------------------------------------------------------------

int CodeGen::allocTemp(Position p) {
    // Temporaries are only ever added here. maxRegister records the highest one used, for the
    // register count in the function header.
    int r = scope_->nextRegister++;
    if (r >= scope_->registerLimit)
        throw CompileError(p, scope_->top ? "expression too complex for a frame script (use a function)"
                                          : "too many registers in function");
    scope_->maxRegister = std::max(scope_->maxRegister, r);
    return r;
}

// 0 means "no register". Function locals are numbered from 1, so 0 never names a local.
int CodeGen::registerOf(const std::string& name) const {
    auto it = scope_->registers.find(name);
    return it == scope_->registers.end() ? 0 : it->second;
}

// A name that no enclosing function or the top level declares.
bool CodeGen::isFree(const std::string& name) const {
    // The walk follows parent links up to the top level, whose parent is null.
    for (FunctionInfo* f = scope_->info; f; f = f->parent)
        if (f->declared.count(name)) return false;
    return true;
}

const std::vector<std::string>* CodeGen::importOf(const std::string& name) const {
    // An import's short name applies only when no enclosing scope declares the name; a declared
    // name of the same spelling wins.
    if (!isFree(name)) return nullptr;
    auto it = program_.imports.find(name);
    return it == program_.imports.end() ? nullptr : &it->second;
}

// `count` must be between 1 and path.size(). The first part is read as a variable and each later
// part as a member of the one before.
void CodeGen::pushPath(const std::vector<std::string>& path, size_t count) {
    pushString(path[0]);
    op(kGetVariable);
    for (size_t i = 1; i < count; ++i) {
        pushString(path[i]);
        op(kGetMember);
    }
}

// ---- functions ----------------------------------------------------------------------

void CodeGen::function(FunctionInfo* f, const std::string& name) {
    Scope scope;
    scope.info = f;
    std::vector<uint8_t> paramRegisters;
    std::vector<std::string> activationLocals;
    // Registers are chosen before the body is generated, so the body can read them. The code is
    // generated before the header because the header needs its size and maxRegister.
    uint16_t flags = assignRegisters(f, scope, paramRegisters, activationLocals);
    std::vector<uint8_t> code = functionCode(f, scope, activationLocals);
    defineFunction(f, name, scope, flags, paramRegisters, code);
}

// Gives registers to the parameters and locals that no closure sees, and to `this` and
// `arguments` where the function uses them; returns the DefineFunction2 flags.
uint16_t CodeGen::assignRegisters(FunctionInfo* f, Scope& scope, std::vector<uint8_t>& paramRegisters,
                                  std::vector<std::string>& activationLocals) {
    // Numbering starts at 1. A parameter register of 0 marks a parameter that stays a named
    // variable, because a closure captures it.
    int r = 1;
    uint16_t flags = 0x20;  // suppress super
    if (f->usesThis) {
        scope.thisRegister = r++;
        flags |= 0x01;  // preload this
    } else {
        flags |= 0x02;  // suppress this
    }
    // A function that declares its own `arguments` uses it as an ordinary local, so the built-in
    // one is not preloaded.
    if (f->usesArguments && !f->declared.count("arguments")) {
        scope.registers["arguments"] = r++;
        flags |= 0x04;  // preload arguments
    } else {
        flags |= 0x08;  // suppress arguments
    }
    // Registers for what no closure sees; keep a few free for temporaries.
    const int kLocalLimit = 200;
    for (const auto& p : f->params) {
        if (!f->captured.count(p) && r < kLocalLimit) {
            scope.registers[p] = r;
            paramRegisters.push_back(uint8_t(r++));
        } else {
            paramRegisters.push_back(0);
        }
    }
    // `declared` is a std::set, so locals get registers in name order. Parameters appear in it
    // too, so they are skipped here.
    for (const auto& name : f->declared) {
        if (std::find(f->params.begin(), f->params.end(), name) != f->params.end()) continue;
        if (!f->captured.count(name) && r < kLocalLimit) {
            scope.registers[name] = r++;
        } else {
            activationLocals.push_back(name);
        }
    }
    scope.nextRegister = r;
    // With `this` in use and one uncaptured parameter, `this` gets 1 and the parameter gets 2.
    // Then r is 3, maxRegister is 2, and the header asks for 3 registers.
    scope.maxRegister = r - 1;
    return flags;
}

// The function's body: its activation locals declared, then its statements.
std::vector<uint8_t> CodeGen::functionCode(FunctionInfo* f, Scope& scope,
                                           const std::vector<std::string>& activationLocals) {
    Emitter inner;
    {
        // The block ends before resolve, so the outer emitter is back in place before either size
        // check can throw.
        BodyBeingGenerated generating(emitter_, scope_, inner, scope);
        for (const auto& local : activationLocals) {
            pushString(local);
            // Captured names are declared on the activation object, so nested closures find them
            // by name.
            op(kDefineLocal2);
        }
        body(f->body);
    }
    if (!inner.resolve()) throw CompileError(f->pos, "function too large: a jump does not fit in 16 bits");
    // The code size is written as a 16-bit field in the DefineFunction2 header.
    if (inner.bytes.size() > 0xFFFF) throw CompileError(f->pos, "function too large (over 65535 bytes of code)");
    return std::move(inner.bytes);
}

void CodeGen::defineFunction(FunctionInfo* f, const std::string& name, const Scope& scope, uint16_t flags,
                             const std::vector<uint8_t>& paramRegisters, const std::vector<uint8_t>& code) {
    std::vector<uint8_t> header;
    // The header holds the name and NUL, the parameter count, the register count, the flags, each
    // parameter's register and name, and the code size.
    header.insert(header.end(), name.begin(), name.end());
    header.push_back(0);
    put16(header, uint32_t(f->params.size()));
    header.push_back(uint8_t(scope.maxRegister + 1));
    put16(header, flags);
    for (size_t i = 0; i < f->params.size(); ++i) {
        header.push_back(paramRegisters[i]);
        header.insert(header.end(), f->params[i].begin(), f->params[i].end());
        header.push_back(0);
    }
    put16(header, uint32_t(code.size()));
    emitter_->action(kDefineFunction2, header);
    // The body follows the DefineFunction2 record directly and is not part of the record's own
    // length.
    emitter_->bytes.insert(emitter_->bytes.end(), code.begin(), code.end());
}

bool compileActions(const SourceFile& source, std::vector<uint8_t>& actions, std::vector<Diagnostic>& errors) {
    size_t before = errors.size();
    auto program = parse(source.name, source.text, errors);
    // After a syntax error, scope analysis and generation are skipped, so only parse diagnostics
    // are reported.
    if (errors.size() != before) return false;
    analyseBody(program->top()->body, program->top());
    CodeGen gen(*program, errors);
    // Success needs both run to succeed and no new diagnostics since parsing began.
    return gen.run(actions) && errors.size() == before;
}

}  // namespace kelvorn::asc
