// Scope analysis: which names nested functions take from their parents. The code
// generator keeps those in activation objects and everything else in registers.
#include "tools/asc/codegen.h"

namespace kelvorn::asc {
namespace {

void analyse(Node* n, FunctionInfo* fn);

// Marks NAME captured in the nearest enclosing function (not the top level, whose
// variables are timeline variables) that declares it, unless FN declares it itself.
void resolveName(const std::string& name, FunctionInfo* fn) {
    if (fn->declared.count(name)) return;
    for (FunctionInfo* p = fn->parent; p && p->parent; p = p->parent) {
        if (p->declared.count(name)) {
            p->captured.insert(name);
            return;
        }
    }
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

}  // namespace

void analyseBody(std::vector<NodePtr>& body, FunctionInfo* fn) {
    for (auto& s : body) analyse(s.get(), fn);
}

}  // namespace kelvorn::asc
