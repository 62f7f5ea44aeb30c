// Expressions: values, operators, calls and construction. Assignments and ++/-- are in
// codegen_assignments.cpp.
#include "tools/asc/codegen.h"

namespace kelvorn::asc {

// Comparisons with no action of their own are built from their complement and then negated. For
// example, "a <= b" with a = 3 and b = 5 emits Greater, which gives false, and then Not, which
// gives true.
uint8_t binaryOp(const std::string& o, bool& negate) {
    negate = false;
    if (o == "+") return kAdd2;
    if (o == "-") return kSubtract;
    if (o == "*") return kMultiply;
    if (o == "/") return kDivide;
    if (o == "%") return kModulo;
    if (o == "==") return kEquals2;
    // The comma expression sets negate first and then returns the action.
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

// Generates N, leaving its value on the stack when WANT is set and nothing otherwise.
void CodeGen::expr(Node* n, bool want) {
    // Literals, `this` and identifiers have no effects, so they produce no code at all when their
    // value is not wanted.
    switch (n->kind) {
        case NodeKind::Number:
        case NodeKind::String:
        case NodeKind::True:
        case NodeKind::False:
        case NodeKind::Null:
        case NodeKind::Undefined:
        case NodeKind::This:
        case NodeKind::Identifier:
            if (want) value(n);  // reading them does nothing else
            return;
        case NodeKind::Call: return call(n, want);
        case NodeKind::Unary: return unary(n, want);
        case NodeKind::Assign: return assign(n, want);
        case NodeKind::Update: return update(n, want);
        case NodeKind::Sequence:
            // Only the last item of a sequence may leave its value. In "a, b, c" with want set, a
            // and b leave nothing and c's value stays on the stack.
            for (size_t i = 0; i < n->items.size(); ++i) expr(n->items[i].get(), want && i + 1 == n->items.size());
            return;
        default:
            // value() always pushes exactly one value, so an unwanted result is popped straight
            // away.
            value(n);
            discardUnless(want);
            return;
    }
}

// Pushes the value of N: any expression but those that expr() generates itself (calls,
// unary operators, assignments, ++/-- and sequences), which may leave nothing.
void CodeGen::value(Node* n) {
    switch (n->kind) {
        case NodeKind::Number: return pushNumber(n->number);
        case NodeKind::String: return pushString(n->text, n->pos);
        case NodeKind::True:
        case NodeKind::False: return pushBool(n->kind == NodeKind::True);
        case NodeKind::Null: return pushNull();
        case NodeKind::Undefined: return pushUndefined();
        case NodeKind::This: return pushThis();
        case NodeKind::Identifier: return pushVariable(n->text);
        case NodeKind::ArrayLiteral:
            // The elements are pushed last first, so InitArray, which pops the count and then the
            // elements, receives element 0 first. [x, y] pushes y, then x, then 2.
            for (auto it = n->items.rbegin(); it != n->items.rend(); ++it) expr(it->get(), true);
            pushNumber(double(n->items.size()));
            return op(kInitArray);
        case NodeKind::ObjectLiteral:
            // InitObject takes each key pushed directly below its value, with the pair count on
            // top.
            for (size_t i = 0; i < n->items.size(); ++i) {
                pushString(n->keys[i]);
                expr(n->items[i].get(), true);
            }
            pushNumber(double(n->items.size()));
            return op(kInitObject);
        // A function expression is defined with an empty name.
        case NodeKind::Function: return function(n->function, "");
        case NodeKind::Member:
            expr(n->a.get(), true);
            pushString(n->text);
            return op(kGetMember);
        case NodeKind::Index:
            expr(n->a.get(), true);
            expr(n->b.get(), true);
            return op(kGetMember);
        case NodeKind::New: return construct(n);
        case NodeKind::Binary: return binary(n);
        case NodeKind::Logical: return logical(n);
        case NodeKind::Conditional: return conditional(n);
        default:
            // A CompileError thrown here is caught by statement(), which reports it and goes on
            // with the next statement.
            throw CompileError(n->pos, "unexpected expression");
    }
}

void CodeGen::pushThis() {
    // Register 0 never holds `this`, so a thisRegister of 0 means `this` must be looked up by
    // name.
    if (scope_->thisRegister) {
        pushRegister(scope_->thisRegister);
    } else {
        pushString("this");
        op(kGetVariable);
    }
}

// A local in a register, an imported class by its path, or a variable by name.
void CodeGen::pushVariable(const std::string& name) {
    // registerOf returns 0 for a name that has no register. A register local therefore wins over
    // an import, and an import wins over a lookup by name.
    if (int r = registerOf(name)) {
        pushRegister(r);
    } else if (auto* path = importOf(name)) {
        // The whole path is pushed, so the imported class itself is the value.
        pushPath(*path, path->size());
    } else {
        pushString(name);
        op(kGetVariable);
    }
}

// "a && b", "a || b": the left value stays when it decides the result.
void CodeGen::logical(Node* n) {
    // The left value is duplicated so that If can consume the copy. For "&&" the copy is negated,
    // so the jump is taken when the left value is falsy. In "0 && f()", 0 stays on the stack as
    // the result and f is never called.
    int end = emitter_->label();
    expr(n->a.get(), true);
    op(kPushDuplicate);
    if (n->text == "&&") op(kNot);
    emitter_->jump(kIf, end);
    op(kPop);
    expr(n->b.get(), true);
    emitter_->bind(end);
}

void CodeGen::conditional(Node* n) {
    Emitter& e = *emitter_;
    int elseLabel = e.label(), end = e.label();
    // Both branches push exactly one value, so the stack depth matches at end.
    condition(n->a.get(), elseLabel);
    expr(n->b.get(), true);
    e.jump(kJump, end);
    e.bind(elseLabel);
    expr(n->c.get(), true);
    e.bind(end);
}

void CodeGen::binary(Node* n) {
    bool negate;
    uint8_t code = binaryOp(n->text, negate);
    // binaryOp returns 0 for an operator it does not know.
    if (!code) throw CompileError(n->pos, "unsupported operator '" + n->text + "'");
    expr(n->a.get(), true);
    expr(n->b.get(), true);
    op(code);
    if (negate) op(kNot);
}

void CodeGen::unary(Node* n, bool want) {
    const std::string& o = n->text;
    // Delete2 takes a variable name. Delete takes an object with a member name or a computed key
    // below it.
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
        // The operand is generated only for its effects.
        expr(n->a.get(), false);
        if (want) pushUndefined();
        return;
    }
    // A negated number literal is folded, so "-5" pushes -5 directly, and a literal needs no code
    // when its value is not wanted.
    if (o == "-" && n->a->kind == NodeKind::Number) {
        if (want) pushNumber(-n->a->number);
        return;
    }
    if (o == "-") {
        // Any other negation is computed as 0 - x.
        pushNumber(0);
        expr(n->a.get(), true);
        op(kSubtract);
    } else {
        expr(n->a.get(), true);
        if (o == "!") op(kNot);
        else if (o == "+") op(kToNumber);
        else if (o == "typeof") op(kTypeOf);
        else if (o == "~") {
            // XOR with -1 flips every bit, so ~5 gives -6.
            pushNumber(-1);
            op(kBitXor);
        }
    }
    discardUnless(want);
}

// Pushes the arguments in the order the call actions pop them, then their count.
void CodeGen::arguments(Node* n) {
    // The arguments are pushed in reverse, so the first argument lies just below the count. f(a,
    // b) pushes b, then a, then 2.
    for (auto it = n->items.rbegin(); it != n->items.rend(); ++it) expr(it->get(), true);
    pushNumber(double(n->items.size()));
}

void CodeGen::argumentCount(Node* n, size_t low, size_t high) {
    // The message uses the callee's text. Only builtin() calls this, and there the callee is
    // always an identifier.
    if (n->items.size() < low || n->items.size() > high)
        throw CompileError(n->pos, "wrong number of arguments to '" + n->a->text + "'");
}

// Global functions that compile to actions rather than calls.
bool CodeGen::builtin(Node* n, bool want) {
    Node* callee = n->a.get();
    // A callee that is not an identifier, or whose name isFree rejects, is called as an ordinary
    // function.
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
        // GetURL2 takes the URL and the target from the stack.
        emitter_->action(kGetURL2, {0});
    } else if (name == "loadMovieNum") {
        argumentCount(n, 2, 2);
        expr(n->items[0].get(), true);
        Node* level = n->items[1].get();
        if (level->kind == NodeKind::Number) {
            // A constant level is folded into the target name, so loadMovieNum(u, 2) targets
            // "_level2". long() drops any fraction. A computed level is concatenated at run time
            // instead.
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
            // fscommand("quit") becomes a GetURL2 to "FSCommand:quit" whose target is the second
            // argument, or "" when there is none.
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
        // eval reads a variable by a computed name and has a real result, so it returns before
        // undefined is pushed.
        op(kGetVariable);
        discardUnless(want);
        return true;
    } else if (name == "set") {
        argumentCount(n, 2, 2);
        expr(n->items[0].get(), true);
        expr(n->items[1].get(), true);
        // SetVariable pops the value and then the name.
        op(kSetVariable);
    } else if (name == "getTimer") {
        argumentCount(n, 0, 0);
        // GetTime has a result of its own, so it is handled like eval.
        op(kGetTime);
        discardUnless(want);
        return true;
    } else {
        return false;
    }
    // The action-only builtins leave nothing on the stack, so undefined is pushed as the call's
    // value when that value is wanted.
    if (want) pushUndefined();
    return true;
}

void CodeGen::call(Node* n, bool want) {
    // builtin() generates nothing when it returns false.
    if (builtin(n, want)) return;
    invoke(n, kCallMethod, kCallFunction);
    discardUnless(want);
}

// Construction reaches its callee the same way a call does, but with the New actions in place of
// the Call actions.
void CodeGen::construct(Node* n) { invoke(n, kNewMethod, kNewObject); }

// A call and a `new` reach their callee the same way: a method of an object (a register
// local, an import's parent, a member, an index, or any other value with no name), or a
// plain function by name.
void CodeGen::invoke(Node* n, uint8_t methodOp, uint8_t functionOp) {
    Node* callee = n->a.get();
    // The arguments go first because the call actions pop the callee parts that sit above them.
    arguments(n);
    switch (callee->kind) {
        case NodeKind::Identifier:
            // A method call with an undefined method name calls the object itself.
            if (int r = registerOf(callee->text)) {
                pushRegister(r);
                pushUndefined();
                op(methodOp);
            } else if (auto* path = importOf(callee->text)) {
                // For an import a.b.C, a.b is pushed as the object and "C" as the method name.
                pushPath(*path, path->size() - 1);
                pushString(path->back());
                op(methodOp);
            } else {
                pushString(callee->text);
                op(functionOp);
            }
            break;
        case NodeKind::Member:
            expr(callee->a.get(), true);
            pushString(callee->text);
            op(methodOp);
            break;
        case NodeKind::Index:
            expr(callee->a.get(), true);
            expr(callee->b.get(), true);
            op(methodOp);
            break;
        default:
            // Any other callee, such as (f())(), is evaluated and called through an undefined
            // method name.
            expr(callee, true);
            pushUndefined();
            op(methodOp);
            break;
    }
}

}  // namespace kelvorn::asc
