// Statements: hoisting, declarations, the control statements and their labels.
#include "tools/asc/codegen.h"

#include <algorithm>

namespace kelvorn::asc {

// Every function declaration is generated before any statement, so a call placed above its
// declaration still finds the function.
void CodeGen::body(std::vector<NodePtr>& statements) {
    // Function declarations are hoisted, as the language defines them.
    for (auto& s : statements) hoist(s.get());
    for (auto& s : statements) statement(s.get());
}

void CodeGen::hoist(Node* s) {
    if (!s) return;
    if (s->kind == NodeKind::FunctionDecl) {
        // At top level the function is defined under its own name. Inside a function it is defined
        // anonymously and stored into its declared local.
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
        // If and Switch keep their condition or discriminant in a, so it is skipped for them.
        if (s->kind != NodeKind::If && s->kind != NodeKind::Switch) hoist(s->a.get());
        hoist(s->b.get());
        hoist(s->c.get());
        hoist(s->d.get());
    }
}

// Stores the value on the stack into a declared local and pops it.
void CodeGen::storeLocal(const std::string& name, Position p) {
    // DefineLocal pops the value and then the name. The value already on the stack is therefore
    // moved to a temporary so that the name can be pushed below it.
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

// One statement; an error in it is reported and the next statement generated.
void CodeGen::statement(Node* s) {
    // An error skips only the statement it occurs in. A Block goes through statement() for each of
    // its items, so only the innermost failing statement is left out.
    try {
        statementUnchecked(s);
    } catch (const CompileError& err) {
        error(err.pos, err.what());
    }
}

void CodeGen::statementUnchecked(Node* s) {
    switch (s->kind) {
        // An import produces no code, and declarations were already generated by hoist().
        case NodeKind::Empty:
        case NodeKind::Import:
        case NodeKind::FunctionDecl:  // hoisted
            return;
        case NodeKind::Block:
            for (auto& item : s->items) statement(item.get());
            return;
        case NodeKind::ExpressionStatement: return expressionStatement(s);
        case NodeKind::Var: return varStatement(s);
        case NodeKind::If: return ifStatement(s);
        case NodeKind::While: return whileStatement(s);
        case NodeKind::DoWhile: return doWhileStatement(s);
        case NodeKind::For: return forStatement(s);
        case NodeKind::ForIn: return forIn(s);
        case NodeKind::Break:
        case NodeKind::Continue: return breakOrContinue(s);
        case NodeKind::Return: return returnStatement(s);
        case NodeKind::Switch: return switchStatement(s);
        default:
            throw CompileError(s->pos, "unexpected statement");
    }
}

// Jumps to FALSELABEL unless COND holds.
void CodeGen::condition(Node* cond, int falseLabel) {
    // Not followed by If jumps exactly when the condition is falsy.
    expr(cond, true);
    op(kNot);
    emitter_->jump(kIf, falseLabel);
}

void CodeGen::expressionStatement(Node* s) {
    // A lone string is pushed and popped, so it stays in the code with no effect.
    if (s->a->kind == NodeKind::String) {
        // A lone string stays in the code: a marker that tools can find.
        pushString(s->a->text, s->a->pos);
        op(kPop);
        return;
    }
    expr(s->a.get(), false);
}

void CodeGen::varStatement(Node* s) {
    for (auto& d : s->items) {
        // An initialized declaration goes to its register or through DefineLocal. An uninitialized
        // one emits DefineLocal2 only at top level and produces nothing inside a function.
        if (d->a) {
            if (int r = registerOf(d->text)) {
                expr(d->a.get(), true);
                emitter_->storeRegister(r);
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
}

void CodeGen::ifStatement(Node* s) {
    Emitter& e = *emitter_;
    int elseLabel = e.label(), end = e.label();
    condition(s->a.get(), elseLabel);
    statement(s->b.get());
    // The jump over the else part is emitted only when there is one. Without it, elseLabel and end
    // are bound at the same place.
    if (s->c) e.jump(kJump, end);
    e.bind(elseLabel);
    if (s->c) statement(s->c.get());
    e.bind(end);
}

void CodeGen::whileStatement(Node* s) {
    Emitter& e = *emitter_;
    int top = e.label(), end = e.label();
    e.bind(top);
    condition(s->a.get(), end);
    // The loop is pushed after the test, so that break and continue in the body see it. Continue
    // goes back to top, where the condition is tested again.
    scope_->loops.push_back({end, top, false});
    statement(s->b.get());
    scope_->loops.pop_back();
    e.jump(kJump, top);
    e.bind(end);
}

void CodeGen::doWhileStatement(Node* s) {
    Emitter& e = *emitter_;
    int top = e.label(), next = e.label(), end = e.label();
    e.bind(top);
    // In a do-while, continue goes to the test, and If jumps back to top while the test holds.
    scope_->loops.push_back({end, next, false});
    statement(s->b.get());
    scope_->loops.pop_back();
    e.bind(next);
    expr(s->a.get(), true);
    e.jump(kIf, top);
    e.bind(end);
}

void CodeGen::forStatement(Node* s) {
    Emitter& e = *emitter_;
    // The initializer is generated once, as a statement, before the loop's top.
    if (s->a) statement(s->a.get());
    int top = e.label(), next = e.label(), end = e.label();
    e.bind(top);
    // Without a test, the loop ends only through break.
    if (s->b) condition(s->b.get(), end);
    scope_->loops.push_back({end, next, false});
    statement(s->d.get());
    scope_->loops.pop_back();
    // Continue lands here, so the update still runs.
    e.bind(next);
    if (s->c) expr(s->c.get(), false);
    e.jump(kJump, top);
    e.bind(end);
}

// A jump to the innermost loop's (or, for break, switch's) end or next round.
void CodeGen::breakOrContinue(Node* s) {
    bool isBreak = s->kind == NodeKind::Break;
    // The search starts at the innermost entry. Continue passes over switch entries, whose
    // continueLabel is -1, and so reaches an enclosing loop.
    for (auto it = scope_->loops.rbegin(); it != scope_->loops.rend(); ++it) {
        if (!isBreak && it->continueLabel < 0) continue;
        emitter_->jump(kJump, isBreak ? it->breakLabel : it->continueLabel);
        return;
    }
    throw CompileError(s->pos, isBreak ? "'break' outside a loop or 'switch'" : "'continue' outside a loop");
}

void CodeGen::returnStatement(Node* s) {
    if (scope_->top) throw CompileError(s->pos, "'return' outside a function");
    // Each enclosing for-in still has names on the stack. The return value waits in a temporary
    // while each enumeration is dropped, once for each for-in, so two nested for-ins drop twice.
    int forIns = int(std::count_if(scope_->loops.begin(), scope_->loops.end(), [](const Loop& l) { return l.forIn; }));
    if (s->a) expr(s->a.get(), true);
    else pushUndefined();
    if (forIns) {
        // The names an enumeration left on the stack go before the function returns.
        int t = allocTemp(s->pos);
        emitter_->storeRegister(t);
        op(kPop);
        for (int i = 0; i < forIns; ++i) dropEnumeration();
        pushRegister(t);
        freeTemp();
    }
    op(kReturn);
}

// The value in a register, compared with each case in turn; then the cases' statements,
// falling through from one to the next.
void CodeGen::switchStatement(Node* s) {
    Emitter& e = *emitter_;
    // The discriminant is evaluated once and compared with each case by strict equality.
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
            // The default body keeps its place in the body order, while the jump to it comes after
            // all comparisons. In switch (x) { case 1: A; default: B; case 2: C }, a value that
            // matches no case runs B and then falls through into C.
            defaultLabel = labels.back();
        }
    }
    e.jump(kJump, defaultLabel);
    // Break leaves the switch. Its continueLabel of -1 sends continue to an enclosing loop.
    scope_->loops.push_back({end, -1, false});
    for (size_t i = 0; i < s->items.size(); ++i) {
        e.bind(labels[i]);
        for (auto& st : s->items[i]->items) statement(st.get());
    }
    scope_->loops.pop_back();
    e.bind(end);
    // Temporaries are freed in the reverse order of their allocation, so this free comes after the
    // body's own temporaries are released.
    freeTemp();
}

// Pops enumerated names up to and including the null that Enumerate2 put below them.
void CodeGen::dropEnumeration() {
    // Equals2 consumes the value it compares, so each round pops one name. The round that meets
    // the null pops the null as well and ends the loop.
    int again = emitter_->label();
    emitter_->bind(again);
    pushNull();
    op(kEquals2);
    op(kNot);
    emitter_->jump(kIf, again);
}

void CodeGen::forIn(Node* s) {
    Emitter& e = *emitter_;
    int t = allocTemp(s->pos);
    expr(s->b.get(), true);
    // Enumerate2 leaves a null with the enumerated names above it.
    op(kEnumerate2);
    int top = e.label(), cleanup = e.label(), end = e.label();
    e.bind(top);
    // storeRegister keeps the name on the stack, and the comparison with null then consumes it.
    // When the null is reached the stack is already clean, so the loop jumps straight to end.
    e.storeRegister(t);
    pushNull();
    op(kEquals2);
    e.jump(kIf, end);
    Node* target = s->a.get();
    // A `var` target is stored into its register or defined through DefineLocal. Any other target
    // is assigned.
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
    // Break goes to cleanup, which drops the names not yet taken. Continue goes to top for the
    // next name. forIn is set so that return knows to clean up.
    scope_->loops.push_back({cleanup, top, true});
    statement(s->c.get());
    scope_->loops.pop_back();
    e.jump(kJump, top);
    // A loop that runs out of names jumps to end and skips this cleanup.
    e.bind(cleanup);
    dropEnumeration();
    e.bind(end);
    freeTemp();
}

// target = register t (a statement; nothing left on the stack).
void CodeGen::assignFrom(Node* target, int t) {
    // The object and key of a member target are evaluated again on every iteration.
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

}  // namespace kelvorn::asc
