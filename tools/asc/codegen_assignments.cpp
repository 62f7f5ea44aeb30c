// Assignments, compound assignments and ++/--: each target is evaluated once.
#include "tools/asc/codegen.h"

namespace kelvorn::asc {

// Evaluates the object and the computed name of a member target into registers.
CodeGen::Target CodeGen::prepare(Node* t) {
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

// What SetVariable or SetMember takes below the value: the name, or the object and name.
void CodeGen::pushTarget(const Target& t) {
    if (t.reg) return;
    if (t.object < 0) {
        pushString(t.name);
        return;
    }
    pushRegister(t.object);
    if (t.key >= 0) pushRegister(t.key);
    else pushString(t.memberName);
}

void CodeGen::read(const Target& t) {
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

void CodeGen::write(const Target& t) {
    if (t.reg) {
        emitter_->storeRegister(t.reg);
        op(kPop);
    } else {
        op(t.object < 0 ? kSetVariable : kSetMember);
    }
}

void CodeGen::release(const Target& t) {
    for (int i = 0; i < t.temps; ++i) freeTemp();
}

void CodeGen::assign(Node* n, bool want) {
    if (n->text == "=") simpleAssign(n, want);
    else compoundAssign(n, want);
}

// "target = value": the target's parts are pushed before the value, so nothing is
// evaluated twice and no register is needed unless the value is wanted.
void CodeGen::simpleAssign(Node* n, bool want) {
    Node* t = n->a.get();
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
}

// "target op= value".
void CodeGen::compoundAssign(Node* n, bool want) {
    bool negate;
    std::string o = n->text.substr(0, n->text.size() - 1);
    uint8_t code = binaryOp(o, negate);
    Target target = prepare(n->a.get());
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

// "++x", "x--": the value kept is the new one before, the old one (as a number) after.
void CodeGen::update(Node* n, bool want) {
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

}  // namespace kelvorn::asc
