// The code generator: one CodeGen turns one parsed and analysed Program into the actions
// of a DoAction tag. Statements, expressions and assignments are generated in files of
// their own; this header is shared by them and by nothing else.
//
// Locals of a function live in DefineFunction2 registers unless a nested function refers
// to them: those live in the function's activation object (DefineLocal), because a closure
// sees its parents' activations but never their registers. Top-level variables are
// timeline variables, as in any frame script.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/asc/ast.h"
#include "tools/asc/emitter.h"

namespace kelvorn::asc {

// An error in a program that parsed: reported at its position, the statement left out.
struct CompileError : std::runtime_error {
    Position pos;
    CompileError(Position p, const std::string& m) : std::runtime_error(m), pos(p) {}
};

// Fills FunctionInfo::captured: which names nested functions take from their parents
// (scope_analysis.cpp).
void analyseBody(std::vector<NodePtr>& body, FunctionInfo* fn);

// The action of a binary operator ("+", "<=", "instanceof"); NEGATE is set when the
// result must be negated after it (">=" is "not less"). 0 for an unknown operator.
uint8_t binaryOp(const std::string& o, bool& negate);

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

    bool run(std::vector<uint8_t>& out);

private:
    // ---- bodies, pushes and registers (codegen.cpp) ----
    bool generateTop(std::vector<uint8_t>& out);
    void error(Position p, const std::string& message);
    void buildPool();
    void pushString(const std::string& s, Position p = {});
    void pushNumber(double d);
    void pushRegister(int r) { emitter_->push({4, uint8_t(r)}); }
    void pushBool(bool b) { emitter_->push({5, uint8_t(b ? 1 : 0)}); }
    void pushNull() { emitter_->push({2}); }
    void pushUndefined() { emitter_->push({3}); }
    void op(uint8_t code) { emitter_->op(code); }
    int allocTemp(Position p);
    void freeTemp() { --scope_->nextRegister; }
    int registerOf(const std::string& name) const;
    bool isFree(const std::string& name) const;
    const std::vector<std::string>* importOf(const std::string& name) const;
    void pushPath(const std::vector<std::string>& path, size_t count);
    void function(FunctionInfo* f, const std::string& name);
    std::vector<uint8_t> functionCode(FunctionInfo* f, Scope& scope, const std::vector<std::string>& activationLocals);
    uint16_t assignRegisters(FunctionInfo* f, Scope& scope, std::vector<uint8_t>& paramRegisters,
                             std::vector<std::string>& activationLocals);
    void defineFunction(FunctionInfo* f, const std::string& name, const Scope& scope, uint16_t flags,
                        const std::vector<uint8_t>& paramRegisters, const std::vector<uint8_t>& code);

    // ---- statements (codegen_statements.cpp) ----
    void body(std::vector<NodePtr>& statements);
    void hoist(Node* s);
    void storeLocal(const std::string& name, Position p);
    void statement(Node* s);
    void statementUnchecked(Node* s);
    void condition(Node* cond, int falseLabel);
    void expressionStatement(Node* s);
    void varStatement(Node* s);
    void ifStatement(Node* s);
    void whileStatement(Node* s);
    void doWhileStatement(Node* s);
    void forStatement(Node* s);
    void breakOrContinue(Node* s);
    void returnStatement(Node* s);
    void switchStatement(Node* s);
    void dropEnumeration();
    void forIn(Node* s);
    void assignFrom(Node* target, int t);

    // ---- expressions (codegen_expressions.cpp) ----
    void discardUnless(bool want) {
        if (!want) op(kPop);
    }
    void expr(Node* n, bool want);
    void value(Node* n);
    void pushThis();
    void pushVariable(const std::string& name);
    void logical(Node* n);
    void conditional(Node* n);
    void binary(Node* n);
    void unary(Node* n, bool want);
    void arguments(Node* n);
    void call(Node* n, bool want);
    void construct(Node* n);
    void invoke(Node* n, uint8_t methodOp, uint8_t functionOp);
    bool builtin(Node* n, bool want);
    void argumentCount(Node* n, size_t low, size_t high);

    // ---- assignments (codegen_assignments.cpp) ----
    // An assignment target evaluated once, for compound assignments and ++/--.
    struct Target {
        int reg = 0;           // a register local
        std::string name;      // a variable by name
        int object = -1;       // register holding the object of a member
        int key = -1;          // register holding a computed member name
        std::string memberName;
        int temps = 0;
    };
    Target prepare(Node* t);
    void pushTarget(const Target& t);
    void read(const Target& t);
    void write(const Target& t);
    void release(const Target& t);
    void assign(Node* n, bool want);
    void simpleAssign(Node* n, bool want);
    void compoundAssign(Node* n, bool want);
    void update(Node* n, bool want);

    const Program& program_;
    std::vector<Diagnostic>& errors_;
    Emitter* emitter_ = nullptr;
    Scope* scope_ = nullptr;
    bool counting_ = false;
    std::map<std::string, int> counts_;
    std::map<std::string, int> pool_;
    std::vector<std::string> poolOrder_;
};

}  // namespace kelvorn::asc
