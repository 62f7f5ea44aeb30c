// Scope analysis and AVM1 code generation.
//
// Locals of a function live in DefineFunction2 registers unless a nested function refers
// to them: those live in the function's activation object (DefineLocal), because a closure
// sees its parents' activations but never their registers. Top-level variables are
// timeline variables, as in any frame script.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

#include "tools/asc/compiler.h"

namespace kelvorn::asc {
namespace {

enum Op : uint8_t {
    kActEnd = 0x00,
    kSubtract = 0x0B,
    kMultiply = 0x0C,
    kDivide = 0x0D,
    kNot = 0x12,
    kPop = 0x17,
    kGetVariable = 0x1C,
    kSetVariable = 0x1D,
    kTrace = 0x26,
    kGetTime = 0x34,
    kDelete = 0x3A,
    kDelete2 = 0x3B,
    kDefineLocal = 0x3C,
    kCallFunction = 0x3D,
    kReturn = 0x3E,
    kModulo = 0x3F,
    kNewObject = 0x40,
    kDefineLocal2 = 0x41,
    kInitArray = 0x42,
    kInitObject = 0x43,
    kTypeOf = 0x44,
    kAdd2 = 0x47,
    kLess2 = 0x48,
    kEquals2 = 0x49,
    kToNumber = 0x4A,
    kPushDuplicate = 0x4C,
    kGetMember = 0x4E,
    kSetMember = 0x4F,
    kIncrement = 0x50,
    kDecrement = 0x51,
    kCallMethod = 0x52,
    kNewMethod = 0x53,
    kInstanceOf = 0x54,
    kEnumerate2 = 0x55,
    kBitAnd = 0x60,
    kBitOr = 0x61,
    kBitXor = 0x62,
    kBitLShift = 0x63,
    kBitRShift = 0x64,
    kBitURShift = 0x65,
    kStrictEquals = 0x66,
    kGreater = 0x67,
    kStoreRegister = 0x87,
    kConstantPool = 0x88,
    kDefineFunction2 = 0x8E,
    kPush = 0x96,
    kJump = 0x99,
    kGetURL2 = 0x9A,
    kIf = 0x9D,
};

struct CompileError : std::runtime_error {
    Position pos;
    CompileError(Position p, const std::string& m) : std::runtime_error(m), pos(p) {}
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Action bytes of one code body, with labels resolved when the body is finished.
class Emitter {
public:
    std::vector<uint8_t> bytes;

    void op(uint8_t code) {
        lastPush_ = kNone;
        bytes.push_back(code);
    }

    void action(uint8_t code, const std::vector<uint8_t>& data) {
        lastPush_ = kNone;
        bytes.push_back(code);
        put16(bytes, uint32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }

    // Consecutive pushes share one Push action.
    void push(const std::vector<uint8_t>& item) {
        if (lastPush_ != kNone) {
            size_t length = bytes[lastPush_ + 1] | (bytes[lastPush_ + 2] << 8);
            if (length + item.size() <= 0xFFFF) {
                bytes.insert(bytes.end(), item.begin(), item.end());
                length += item.size();
                bytes[lastPush_ + 1] = uint8_t(length);
                bytes[lastPush_ + 2] = uint8_t(length >> 8);
                return;
            }
        }
        size_t start = bytes.size();
        action(kPush, item);
        lastPush_ = start;
    }

    int label() {
        labels_.push_back(kNone);
        return int(labels_.size() - 1);
    }
    void bind(int label) {
        labels_[size_t(label)] = bytes.size();
        lastPush_ = kNone;
    }
    void jump(uint8_t code, int label) {
        op(code);
        put16(bytes, 2);
        fixups_.push_back({bytes.size(), label});
        put16(bytes, 0);
    }
    void storeRegister(int r) { action(kStoreRegister, {uint8_t(r)}); }

    // False when a jump does not fit in a signed 16-bit offset.
    bool resolve() {
        for (auto [at, label] : fixups_) {
            long offset = long(labels_[size_t(label)]) - long(at + 2);
            if (offset < -32768 || offset > 32767) return false;
            bytes[at] = uint8_t(offset);
            bytes[at + 1] = uint8_t(uint16_t(offset) >> 8);
        }
        return true;
    }

private:
    static constexpr size_t kNone = size_t(-1);
    size_t lastPush_ = kNone;
    std::vector<size_t> labels_;
    std::vector<std::pair<size_t, int>> fixups_;
};

// Which names nested functions take from their parents.
void analyse(Node* n, FunctionInfo* fn);

void resolveName(const std::string& name, FunctionInfo* fn) {
    if (fn->declared.count(name)) return;
    for (FunctionInfo* p = fn->parent; p && p->parent; p = p->parent) {
        if (p->declared.count(name)) {
            p->captured.insert(name);
            return;
        }
    }
}

void analyseBody(std::vector<NodePtr>& body, FunctionInfo* fn) {
    for (auto& s : body) analyse(s.get(), fn);
}

void analyse(Node* n, FunctionInfo* fn) {
    if (!n) return;
    if (n->kind == NodeKind::Identifier) resolveName(n->text, fn);
    if (n->function) {
        if (n->kind == NodeKind::FunctionDecl) resolveName(n->text, fn);
        analyseBody(n->function->body, n->function);
        return;
    }
    for (auto& item : n->items) analyse(item.get(), fn);
    analyse(n->a.get(), fn);
    analyse(n->b.get(), fn);
    analyse(n->c.get(), fn);
    analyse(n->d.get(), fn);
}

struct Loop {
    int breakLabel;
    int continueLabel;  // -1 for switch
    bool forIn;
};

struct Scope {
    FunctionInfo* info = nullptr;
    bool top = false;
    std::map<std::string, int> registers;
    int thisRegister = 0;
    int nextRegister = 1;   // first free register for temporaries
    int maxRegister = 0;    // highest register used
    int registerLimit = 255;
    std::vector<Loop> loops;
};

class CodeGen {
public:
    CodeGen(const Program& program, std::vector<Diagnostic>& errors) : program_(program), errors_(errors) {}

    bool run(std::vector<uint8_t>& out) {
        // First pass counts the strings; the second uses the constant pool built from them.
        std::vector<uint8_t> code;
        counting_ = true;
        if (!generateTop(code)) return false;
        buildPool();
        counting_ = false;
        code.clear();
        if (!generateTop(code)) return false;

        out.clear();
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

private:
    bool generateTop(std::vector<uint8_t>& out) {
        Emitter e;
        Scope scope;
        scope.info = program_.top();
        scope.top = true;
        scope.nextRegister = 0;  // a frame script has the four global registers
        scope.registerLimit = 4;
        emitter_ = &e;
        scope_ = &scope;
        size_t errorsBefore = errors_.size();
        try {
            body(program_.top()->body);
        } catch (const CompileError& err) {
            error(err.pos, err.what());
        }
        if (errors_.size() != errorsBefore) return false;
        if (!e.resolve()) {
            error(program_.top()->pos, "frame script too large: a jump does not fit in 16 bits");
            return false;
        }
        out = std::move(e.bytes);
        return true;
    }

    void error(Position p, const std::string& message) {
        errors_.push_back({program_.file, p.line, p.column, message});
    }

    void buildPool() {
        std::vector<std::pair<std::string, int>> all(counts_.begin(), counts_.end());
        std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
        size_t size = 2;
        for (const auto& [s, count] : all) {
            if (poolOrder_.size() == 0xFFFF || size + s.size() + 1 > 0xFFFF) continue;
            size += s.size() + 1;
            pool_[s] = int(poolOrder_.size());
            poolOrder_.push_back(s);
        }
    }

    // ---- pushes -------------------------------------------------------------------

    void pushString(const std::string& s, Position p = {}) {
        if (s.find('\0') != std::string::npos) throw CompileError(p, "string contains a NUL character");
        if (counting_) {
            ++counts_[s];
        } else {
            auto it = pool_.find(s);
            if (it != pool_.end()) {
                if (it->second < 256) {
                    emitter_->push({8, uint8_t(it->second)});
                } else {
                    emitter_->push({9, uint8_t(it->second), uint8_t(it->second >> 8)});
                }
                return;
            }
        }
        std::vector<uint8_t> item{0};
        item.insert(item.end(), s.begin(), s.end());
        item.push_back(0);
        emitter_->push(item);
    }

    void pushNumber(double d) {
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

    void pushRegister(int r) { emitter_->push({4, uint8_t(r)}); }
    void pushBool(bool b) { emitter_->push({5, uint8_t(b ? 1 : 0)}); }
    void pushNull() { emitter_->push({2}); }
    void pushUndefined() { emitter_->push({3}); }
    void op(uint8_t code) { emitter_->op(code); }

    // ---- registers ----------------------------------------------------------------

    int allocTemp(Position p) {
        int r = scope_->nextRegister++;
        if (r >= scope_->registerLimit)
            throw CompileError(p, scope_->top ? "expression too complex for a frame script (use a function)"
                                              : "too many registers in function");
        scope_->maxRegister = std::max(scope_->maxRegister, r);
        return r;
    }
    void freeTemp() { --scope_->nextRegister; }

    int registerOf(const std::string& name) const {
        auto it = scope_->registers.find(name);
        return it == scope_->registers.end() ? 0 : it->second;
    }

    // A name that no enclosing function or the top level declares.
    bool isFree(const std::string& name) const {
        for (FunctionInfo* f = scope_->info; f; f = f->parent)
            if (f->declared.count(name)) return false;
        return true;
    }

    const std::vector<std::string>* importOf(const std::string& name) const {
        if (!isFree(name)) return nullptr;
        auto it = program_.imports.find(name);
        return it == program_.imports.end() ? nullptr : &it->second;
    }

    void pushPath(const std::vector<std::string>& path, size_t count) {
        pushString(path[0]);
        op(kGetVariable);
        for (size_t i = 1; i < count; ++i) {
            pushString(path[i]);
            op(kGetMember);
        }
    }

    // ---- statements ---------------------------------------------------------------

    void body(std::vector<NodePtr>& statements) {
        // Function declarations are hoisted, as the language defines them.
        for (auto& s : statements) hoist(s.get());
        for (auto& s : statements) statement(s.get());
    }

    void hoist(Node* s) {
        if (!s) return;
        if (s->kind == NodeKind::FunctionDecl) {
            if (scope_->top) {
                function(s->function, s->text);
            } else {
                function(s->function, "");
                storeLocal(s->text, s->pos);
            }
            return;
        }
        // Declarations inside blocks are hoisted too (not inside nested functions).
        if (s->function) return;
        for (auto& item : s->items) hoist(item.get());
        if (s->kind == NodeKind::If || s->kind == NodeKind::While || s->kind == NodeKind::DoWhile ||
            s->kind == NodeKind::For || s->kind == NodeKind::ForIn || s->kind == NodeKind::Block ||
            s->kind == NodeKind::Case || s->kind == NodeKind::Switch) {
            if (s->kind != NodeKind::If && s->kind != NodeKind::Switch) hoist(s->a.get());
            hoist(s->b.get());
            hoist(s->c.get());
            hoist(s->d.get());
        }
    }

    // Stores the value on the stack into a declared local and pops it.
    void storeLocal(const std::string& name, Position p) {
        if (int r = registerOf(name)) {
            emitter_->storeRegister(r);
            op(kPop);
            return;
        }
        int t = allocTemp(p);
        emitter_->storeRegister(t);
        op(kPop);
        pushString(name);
        pushRegister(t);
        op(kDefineLocal);
        freeTemp();
    }

    void statement(Node* s) {
        try {
            statementUnchecked(s);
        } catch (const CompileError& err) {
            error(err.pos, err.what());
        }
    }

    void condition(Node* cond, int falseLabel) {
        expr(cond, true);
        op(kNot);
        emitter_->jump(kIf, falseLabel);
    }

    void statementUnchecked(Node* s) {
        Emitter& e = *emitter_;
        switch (s->kind) {
            case NodeKind::Empty:
            case NodeKind::Import:
            case NodeKind::FunctionDecl:
                return;
            case NodeKind::Block:
                for (auto& item : s->items) statement(item.get());
                return;
            case NodeKind::ExpressionStatement:
                if (s->a->kind == NodeKind::String) {
                    // A lone string stays in the code: a marker that tools can find.
                    pushString(s->a->text, s->a->pos);
                    op(kPop);
                    return;
                }
                expr(s->a.get(), false);
                return;
            case NodeKind::Var:
                for (auto& d : s->items) {
                    if (d->a) {
                        if (int r = registerOf(d->text)) {
                            expr(d->a.get(), true);
                            e.storeRegister(r);
                            op(kPop);
                        } else {
                            pushString(d->text);
                            expr(d->a.get(), true);
                            op(kDefineLocal);
                        }
                    } else if (scope_->top) {
                        pushString(d->text);
                        op(kDefineLocal2);
                    }
                }
                return;
            case NodeKind::If: {
                int elseLabel = e.label(), end = e.label();
                condition(s->a.get(), elseLabel);
                statement(s->b.get());
                if (s->c) e.jump(kJump, end);
                e.bind(elseLabel);
                if (s->c) {
                    statement(s->c.get());
                }
                e.bind(end);
                return;
            }
            case NodeKind::While: {
                int top = e.label(), end = e.label();
                e.bind(top);
                condition(s->a.get(), end);
                scope_->loops.push_back({end, top, false});
                statement(s->b.get());
                scope_->loops.pop_back();
                e.jump(kJump, top);
                e.bind(end);
                return;
            }
            case NodeKind::DoWhile: {
                int top = e.label(), next = e.label(), end = e.label();
                e.bind(top);
                scope_->loops.push_back({end, next, false});
                statement(s->b.get());
                scope_->loops.pop_back();
                e.bind(next);
                expr(s->a.get(), true);
                e.jump(kIf, top);
                e.bind(end);
                return;
            }
            case NodeKind::For: {
                if (s->a) statement(s->a.get());
                int top = e.label(), next = e.label(), end = e.label();
                e.bind(top);
                if (s->b) condition(s->b.get(), end);
                scope_->loops.push_back({end, next, false});
                statement(s->d.get());
                scope_->loops.pop_back();
                e.bind(next);
                if (s->c) expr(s->c.get(), false);
                e.jump(kJump, top);
                e.bind(end);
                return;
            }
            case NodeKind::ForIn:
                forIn(s);
                return;
            case NodeKind::Break:
            case NodeKind::Continue: {
                bool isBreak = s->kind == NodeKind::Break;
                for (auto it = scope_->loops.rbegin(); it != scope_->loops.rend(); ++it) {
                    if (!isBreak && it->continueLabel < 0) continue;
                    e.jump(kJump, isBreak ? it->breakLabel : it->continueLabel);
                    return;
                }
                throw CompileError(s->pos, isBreak ? "'break' outside a loop or 'switch'" : "'continue' outside a loop");
            }
            case NodeKind::Return: {
                if (scope_->top) throw CompileError(s->pos, "'return' outside a function");
                int forIns = int(std::count_if(scope_->loops.begin(), scope_->loops.end(), [](const Loop& l) { return l.forIn; }));
                if (s->a) expr(s->a.get(), true);
                else pushUndefined();
                if (forIns) {
                    // The names an enumeration left on the stack go before the function returns.
                    int t = allocTemp(s->pos);
                    e.storeRegister(t);
                    op(kPop);
                    for (int i = 0; i < forIns; ++i) dropEnumeration();
                    pushRegister(t);
                    freeTemp();
                }
                op(kReturn);
                return;
            }
            case NodeKind::Switch: {
                int t = allocTemp(s->pos);
                expr(s->a.get(), true);
                e.storeRegister(t);
                op(kPop);
                int end = e.label(), defaultLabel = end;
                std::vector<int> labels;
                for (auto& c : s->items) {
                    labels.push_back(e.label());
                    if (c->a) {
                        pushRegister(t);
                        expr(c->a.get(), true);
                        op(kStrictEquals);
                        e.jump(kIf, labels.back());
                    } else {
                        defaultLabel = labels.back();
                    }
                }
                e.jump(kJump, defaultLabel);
                scope_->loops.push_back({end, -1, false});
                for (size_t i = 0; i < s->items.size(); ++i) {
                    e.bind(labels[i]);
                    for (auto& st : s->items[i]->items) statement(st.get());
                }
                scope_->loops.pop_back();
                e.bind(end);
                freeTemp();
                return;
            }
            default:
                throw CompileError(s->pos, "unexpected statement");
        }
    }

    // Pops enumerated names up to and including the null that Enumerate2 put below them.
    void dropEnumeration() {
        int again = emitter_->label();
        emitter_->bind(again);
        pushNull();
        op(kEquals2);
        op(kNot);
        emitter_->jump(kIf, again);
    }

    void forIn(Node* s) {
        Emitter& e = *emitter_;
        int t = allocTemp(s->pos);
        expr(s->b.get(), true);
        op(kEnumerate2);
        int top = e.label(), cleanup = e.label(), end = e.label();
        e.bind(top);
        e.storeRegister(t);
        pushNull();
        op(kEquals2);
        e.jump(kIf, end);
        Node* target = s->a.get();
        if (target->kind == NodeKind::Var) {
            const std::string& name = target->items[0]->text;
            if (int r = registerOf(name)) {
                pushRegister(t);
                e.storeRegister(r);
                op(kPop);
            } else {
                pushString(name);
                pushRegister(t);
                op(kDefineLocal);
            }
        } else {
            assignFrom(target, t);
        }
        scope_->loops.push_back({cleanup, top, true});
        statement(s->c.get());
        scope_->loops.pop_back();
        e.jump(kJump, top);
        e.bind(cleanup);
        dropEnumeration();
        e.bind(end);
        freeTemp();
    }

    // target = register t (a statement; nothing left on the stack).
    void assignFrom(Node* target, int t) {
        switch (target->kind) {
            case NodeKind::Identifier:
                if (int r = registerOf(target->text)) {
                    pushRegister(t);
                    emitter_->storeRegister(r);
                    op(kPop);
                } else {
                    pushString(target->text);
                    pushRegister(t);
                    op(kSetVariable);
                }
                return;
            case NodeKind::Member:
                expr(target->a.get(), true);
                pushString(target->text);
                pushRegister(t);
                op(kSetMember);
                return;
            case NodeKind::Index:
                expr(target->a.get(), true);
                expr(target->b.get(), true);
                pushRegister(t);
                op(kSetMember);
                return;
            default:
                throw CompileError(target->pos, "invalid assignment target");
        }
    }

    // ---- functions ----------------------------------------------------------------

    void function(FunctionInfo* f, const std::string& name) {
        Scope scope;
        scope.info = f;
        int r = 1;
        uint16_t flags = 0x20;  // suppress super
        if (f->usesThis) {
            scope.thisRegister = r++;
            flags |= 0x01;  // preload this
        } else {
            flags |= 0x02;  // suppress this
        }
        if (f->usesArguments && !f->declared.count("arguments")) {
            scope.registers["arguments"] = r++;
            flags |= 0x04;  // preload arguments
        } else {
            flags |= 0x08;  // suppress arguments
        }
        // Registers for what no closure sees; keep a few free for temporaries.
        const int kLocalLimit = 200;
        std::vector<uint8_t> paramRegisters;
        for (const auto& p : f->params) {
            if (!f->captured.count(p) && r < kLocalLimit) {
                scope.registers[p] = r;
                paramRegisters.push_back(uint8_t(r++));
            } else {
                paramRegisters.push_back(0);
            }
        }
        std::vector<std::string> activationLocals;
        for (const auto& name : f->declared) {
            if (std::find(f->params.begin(), f->params.end(), name) != f->params.end()) continue;
            if (!f->captured.count(name) && r < kLocalLimit) {
                scope.registers[name] = r++;
            } else {
                activationLocals.push_back(name);
            }
        }
        scope.nextRegister = r;
        scope.maxRegister = r - 1;

        Emitter inner;
        Emitter* savedEmitter = emitter_;
        Scope* savedScope = scope_;
        emitter_ = &inner;
        scope_ = &scope;
        for (const auto& local : activationLocals) {
            pushString(local);
            op(kDefineLocal2);
        }
        body(f->body);
        emitter_ = savedEmitter;
        scope_ = savedScope;
        if (!inner.resolve()) throw CompileError(f->pos, "function too large: a jump does not fit in 16 bits");
        if (inner.bytes.size() > 0xFFFF) throw CompileError(f->pos, "function too large (over 65535 bytes of code)");

        std::vector<uint8_t> header;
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
        put16(header, uint32_t(inner.bytes.size()));
        emitter_->action(kDefineFunction2, header);
        emitter_->bytes.insert(emitter_->bytes.end(), inner.bytes.begin(), inner.bytes.end());
    }

    // ---- expressions --------------------------------------------------------------

    void discardUnless(bool want) {
        if (!want) op(kPop);
    }

    void expr(Node* n, bool want) {
        Emitter& e = *emitter_;
        switch (n->kind) {
            case NodeKind::Number:
                if (want) pushNumber(n->number);
                return;
            case NodeKind::String:
                if (want) pushString(n->text, n->pos);
                return;
            case NodeKind::True:
            case NodeKind::False:
                if (want) pushBool(n->kind == NodeKind::True);
                return;
            case NodeKind::Null:
                if (want) pushNull();
                return;
            case NodeKind::Undefined:
                if (want) pushUndefined();
                return;
            case NodeKind::This:
                if (!want) return;
                if (scope_->thisRegister) {
                    pushRegister(scope_->thisRegister);
                } else {
                    pushString("this");
                    op(kGetVariable);
                }
                return;
            case NodeKind::Identifier:
                if (!want) return;
                if (int r = registerOf(n->text)) {
                    pushRegister(r);
                } else if (auto* path = importOf(n->text)) {
                    pushPath(*path, path->size());
                } else {
                    pushString(n->text);
                    op(kGetVariable);
                }
                return;
            case NodeKind::ArrayLiteral:
                for (auto it = n->items.rbegin(); it != n->items.rend(); ++it) expr(it->get(), true);
                pushNumber(double(n->items.size()));
                op(kInitArray);
                discardUnless(want);
                return;
            case NodeKind::ObjectLiteral:
                for (size_t i = 0; i < n->items.size(); ++i) {
                    pushString(n->keys[i]);
                    expr(n->items[i].get(), true);
                }
                pushNumber(double(n->items.size()));
                op(kInitObject);
                discardUnless(want);
                return;
            case NodeKind::Function:
                function(n->function, "");
                discardUnless(want);
                return;
            case NodeKind::Member:
                expr(n->a.get(), true);
                pushString(n->text);
                op(kGetMember);
                discardUnless(want);
                return;
            case NodeKind::Index:
                expr(n->a.get(), true);
                expr(n->b.get(), true);
                op(kGetMember);
                discardUnless(want);
                return;
            case NodeKind::Call:
                call(n, want);
                return;
            case NodeKind::New:
                construct(n);
                discardUnless(want);
                return;
            case NodeKind::Unary:
                unary(n, want);
                return;
            case NodeKind::Binary:
                binary(n);
                discardUnless(want);
                return;
            case NodeKind::Logical: {
                int end = e.label();
                expr(n->a.get(), true);
                op(kPushDuplicate);
                if (n->text == "&&") op(kNot);
                e.jump(kIf, end);
                op(kPop);
                expr(n->b.get(), true);
                e.bind(end);
                discardUnless(want);
                return;
            }
            case NodeKind::Conditional: {
                int elseLabel = e.label(), end = e.label();
                condition(n->a.get(), elseLabel);
                expr(n->b.get(), true);
                e.jump(kJump, end);
                e.bind(elseLabel);
                expr(n->c.get(), true);
                e.bind(end);
                discardUnless(want);
                return;
            }
            case NodeKind::Assign:
                assign(n, want);
                return;
            case NodeKind::Update:
                update(n, want);
                return;
            case NodeKind::Sequence:
                for (size_t i = 0; i < n->items.size(); ++i) expr(n->items[i].get(), want && i + 1 == n->items.size());
                return;
            default:
                throw CompileError(n->pos, "unexpected expression");
        }
    }

    static uint8_t binaryOp(const std::string& o, bool& negate) {
        negate = false;
        if (o == "+") return kAdd2;
        if (o == "-") return kSubtract;
        if (o == "*") return kMultiply;
        if (o == "/") return kDivide;
        if (o == "%") return kModulo;
        if (o == "==") return kEquals2;
        if (o == "!=") return negate = true, kEquals2;
        if (o == "===") return kStrictEquals;
        if (o == "!==") return negate = true, kStrictEquals;
        if (o == "<") return kLess2;
        if (o == ">") return kGreater;
        if (o == "<=") return negate = true, kGreater;
        if (o == ">=") return negate = true, kLess2;
        if (o == "&") return kBitAnd;
        if (o == "|") return kBitOr;
        if (o == "^") return kBitXor;
        if (o == "<<") return kBitLShift;
        if (o == ">>") return kBitRShift;
        if (o == ">>>") return kBitURShift;
        if (o == "instanceof") return kInstanceOf;
        return 0;
    }

    void binary(Node* n) {
        bool negate;
        uint8_t code = binaryOp(n->text, negate);
        if (!code) throw CompileError(n->pos, "unsupported operator '" + n->text + "'");
        expr(n->a.get(), true);
        expr(n->b.get(), true);
        op(code);
        if (negate) op(kNot);
    }

    void unary(Node* n, bool want) {
        const std::string& o = n->text;
        if (o == "delete") {
            Node* t = n->a.get();
            if (t->kind == NodeKind::Identifier) {
                pushString(t->text);
                op(kDelete2);
            } else {
                expr(t->a.get(), true);
                if (t->kind == NodeKind::Member) pushString(t->text);
                else expr(t->b.get(), true);
                op(kDelete);
            }
            discardUnless(want);
            return;
        }
        if (o == "void") {
            expr(n->a.get(), false);
            if (want) pushUndefined();
            return;
        }
        if (o == "-" && n->a->kind == NodeKind::Number) {
            if (want) pushNumber(-n->a->number);
            return;
        }
        if (o == "-") {
            pushNumber(0);
            expr(n->a.get(), true);
            op(kSubtract);
        } else {
            expr(n->a.get(), true);
            if (o == "!") op(kNot);
            else if (o == "+") op(kToNumber);
            else if (o == "typeof") op(kTypeOf);
            else if (o == "~") {
                pushNumber(-1);
                op(kBitXor);
            }
        }
        discardUnless(want);
    }

    // Pushes the arguments in the order the call actions pop them, then their count.
    void arguments(Node* n) {
        for (auto it = n->items.rbegin(); it != n->items.rend(); ++it) expr(it->get(), true);
        pushNumber(double(n->items.size()));
    }

    void argumentCount(Node* n, size_t low, size_t high) {
        if (n->items.size() < low || n->items.size() > high)
            throw CompileError(n->pos, "wrong number of arguments to '" + n->a->text + "'");
    }

    // Global functions that compile to actions rather than calls.
    bool builtin(Node* n, bool want) {
        Node* callee = n->a.get();
        if (callee->kind != NodeKind::Identifier || !isFree(callee->text)) return false;
        const std::string& name = callee->text;
        if (name == "trace") {
            argumentCount(n, 1, 1);
            expr(n->items[0].get(), true);
            op(kTrace);
        } else if (name == "getURL") {
            argumentCount(n, 1, 2);
            expr(n->items[0].get(), true);
            if (n->items.size() > 1) expr(n->items[1].get(), true);
            else pushString("");
            emitter_->action(kGetURL2, {0});
        } else if (name == "loadMovieNum") {
            argumentCount(n, 2, 2);
            expr(n->items[0].get(), true);
            Node* level = n->items[1].get();
            if (level->kind == NodeKind::Number) {
                pushString("_level" + std::to_string(long(level->number)));
            } else {
                pushString("_level");
                expr(level, true);
                op(kAdd2);
            }
            emitter_->action(kGetURL2, {0});
        } else if (name == "fscommand") {
            argumentCount(n, 1, 2);
            Node* command = n->items[0].get();
            if (command->kind == NodeKind::String) {
                pushString("FSCommand:" + command->text);
            } else {
                pushString("FSCommand:");
                expr(command, true);
                op(kAdd2);
            }
            if (n->items.size() > 1) expr(n->items[1].get(), true);
            else pushString("");
            emitter_->action(kGetURL2, {0});
        } else if (name == "eval") {
            argumentCount(n, 1, 1);
            expr(n->items[0].get(), true);
            op(kGetVariable);
            discardUnless(want);
            return true;
        } else if (name == "set") {
            argumentCount(n, 2, 2);
            expr(n->items[0].get(), true);
            expr(n->items[1].get(), true);
            op(kSetVariable);
        } else if (name == "getTimer") {
            argumentCount(n, 0, 0);
            op(kGetTime);
            discardUnless(want);
            return true;
        } else {
            return false;
        }
        if (want) pushUndefined();
        return true;
    }

    void call(Node* n, bool want) {
        if (builtin(n, want)) return;
        Node* callee = n->a.get();
        arguments(n);
        switch (callee->kind) {
            case NodeKind::Identifier:
                if (int r = registerOf(callee->text)) {
                    pushRegister(r);
                    pushUndefined();
                    op(kCallMethod);
                } else if (auto* path = importOf(callee->text)) {
                    pushPath(*path, path->size() - 1);
                    pushString(path->back());
                    op(kCallMethod);
                } else {
                    pushString(callee->text);
                    op(kCallFunction);
                }
                break;
            case NodeKind::Member:
                expr(callee->a.get(), true);
                pushString(callee->text);
                op(kCallMethod);
                break;
            case NodeKind::Index:
                expr(callee->a.get(), true);
                expr(callee->b.get(), true);
                op(kCallMethod);
                break;
            default:
                expr(callee, true);
                pushUndefined();
                op(kCallMethod);
                break;
        }
        discardUnless(want);
    }

    void construct(Node* n) {
        Node* callee = n->a.get();
        arguments(n);
        switch (callee->kind) {
            case NodeKind::Identifier:
                if (int r = registerOf(callee->text)) {
                    pushRegister(r);
                    pushUndefined();
                    op(kNewMethod);
                } else if (auto* path = importOf(callee->text)) {
                    pushPath(*path, path->size() - 1);
                    pushString(path->back());
                    op(kNewMethod);
                } else {
                    pushString(callee->text);
                    op(kNewObject);
                }
                return;
            case NodeKind::Member:
                expr(callee->a.get(), true);
                pushString(callee->text);
                op(kNewMethod);
                return;
            case NodeKind::Index:
                expr(callee->a.get(), true);
                expr(callee->b.get(), true);
                op(kNewMethod);
                return;
            default:
                expr(callee, true);
                pushUndefined();
                op(kNewMethod);
                return;
        }
    }

    // An assignment target evaluated once, for compound assignments and ++/--.
    struct Target {
        int reg = 0;           // a register local
        std::string name;      // a variable by name
        int object = -1;       // register holding the object of a member
        int key = -1;          // register holding a computed member name
        std::string memberName;
        int temps = 0;
    };

    Target prepare(Node* t) {
        Target target;
        if (t->kind == NodeKind::Identifier) {
            target.reg = registerOf(t->text);
            target.name = t->text;
            return target;
        }
        target.object = allocTemp(t->pos);
        ++target.temps;
        expr(t->a.get(), true);
        emitter_->storeRegister(target.object);
        op(kPop);
        if (t->kind == NodeKind::Member) {
            target.memberName = t->text;
        } else {
            target.key = allocTemp(t->pos);
            ++target.temps;
            expr(t->b.get(), true);
            emitter_->storeRegister(target.key);
            op(kPop);
        }
        return target;
    }

    void pushTarget(const Target& t) {
        if (t.reg) return;
        if (t.object < 0) {
            pushString(t.name);
            return;
        }
        pushRegister(t.object);
        if (t.key >= 0) pushRegister(t.key);
        else pushString(t.memberName);
    }

    void read(const Target& t) {
        if (t.reg) {
            pushRegister(t.reg);
        } else if (t.object < 0) {
            pushString(t.name);
            op(kGetVariable);
        } else {
            pushRegister(t.object);
            if (t.key >= 0) pushRegister(t.key);
            else pushString(t.memberName);
            op(kGetMember);
        }
    }

    void write(const Target& t) {
        if (t.reg) {
            emitter_->storeRegister(t.reg);
            op(kPop);
        } else {
            op(t.object < 0 ? kSetVariable : kSetMember);
        }
    }

    void release(const Target& t) {
        for (int i = 0; i < t.temps; ++i) freeTemp();
    }

    void assign(Node* n, bool want) {
        Node* t = n->a.get();
        if (n->text == "=") {
            if (t->kind == NodeKind::Identifier) {
                if (int r = registerOf(t->text)) {
                    expr(n->b.get(), true);
                    emitter_->storeRegister(r);
                    discardUnless(want);
                    return;
                }
                pushString(t->text);
            } else {
                expr(t->a.get(), true);
                if (t->kind == NodeKind::Member) pushString(t->text);
                else expr(t->b.get(), true);
            }
            expr(n->b.get(), true);
            int keep = -1;
            if (want) {
                keep = allocTemp(n->pos);
                emitter_->storeRegister(keep);
            }
            op(t->kind == NodeKind::Identifier ? kSetVariable : kSetMember);
            if (want) {
                pushRegister(keep);
                freeTemp();
            }
            return;
        }
        bool negate;
        std::string o = n->text.substr(0, n->text.size() - 1);
        uint8_t code = binaryOp(o, negate);
        Target target = prepare(t);
        pushTarget(target);
        read(target);
        expr(n->b.get(), true);
        op(code);
        int keep = -1;
        if (want) {
            keep = allocTemp(n->pos);
            emitter_->storeRegister(keep);
        }
        write(target);
        if (want) {
            pushRegister(keep);
            freeTemp();
        }
        release(target);
    }

    void update(Node* n, bool want) {
        uint8_t code = n->text == "++" ? kIncrement : kDecrement;
        Target target = prepare(n->a.get());
        pushTarget(target);
        read(target);
        int keep = -1;
        if (want) {
            keep = allocTemp(n->pos);
            if (!n->prefix) {
                op(kToNumber);
                emitter_->storeRegister(keep);
            }
        }
        op(code);
        if (want && n->prefix) emitter_->storeRegister(keep);
        write(target);
        if (want) {
            pushRegister(keep);
            freeTemp();
        }
        release(target);
    }

    const Program& program_;
    std::vector<Diagnostic>& errors_;
    Emitter* emitter_ = nullptr;
    Scope* scope_ = nullptr;
    bool counting_ = false;
    std::map<std::string, int> counts_;
    std::map<std::string, int> pool_;
    std::vector<std::string> poolOrder_;
};

}  // namespace

bool compileActions(const SourceFile& source, std::vector<uint8_t>& actions, std::vector<Diagnostic>& errors) {
    size_t before = errors.size();
    auto program = parse(source.name, source.text, errors);
    if (errors.size() != before) return false;
    analyseBody(program->top()->body, program->top());
    CodeGen gen(*program, errors);
    return gen.run(actions) && errors.size() == before;
}

}  // namespace kelvorn::asc
