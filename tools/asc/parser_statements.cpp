// Statements: blocks, declarations, the control statements, imports and functions.
#include "tools/asc/parser.h"

namespace kelvorn::asc {

// A leading '{' always opens a block, so an object literal cannot begin an expression statement.
// Anything keywordStatement does not claim is parsed as an expression and closed by endStatement.
NodePtr Parser::statement() {
    Nesting nesting(*this);
    Position p = tok_.pos;
    if (isPunct("{")) return block();
    if (isPunct(";")) {
        advanceToken();
        return node(NodeKind::Empty, p);
    }
    if (tok_.kind == Tok::Keyword) {
        // A null result means the keyword starts an expression, such as this, new, typeof, true or
        // an anonymous function.
        if (auto s = keywordStatement(p)) return s;
    }
    auto n = node(NodeKind::ExpressionStatement, p);
    n->a = expression();
    endStatement();
    return n;
}

// The statement a keyword starts; null for a keyword that starts an expression.
NodePtr Parser::keywordStatement(Position p) {
    const std::string k = tok_.text;
    if (k == "var") {
        auto n = varDeclarations();
        endStatement();
        return n;
    }
    // peek looks one token ahead without consuming it, so "function f" is a declaration while
    // "function (" falls through to an expression statement.
    if (k == "function" && peek().kind == Tok::Identifier) return functionDeclaration();
    if (k == "if") return ifStatement(p);
    if (k == "while") return whileStatement(p);
    if (k == "do") return doWhileStatement(p);
    if (k == "for") return forStatement();
    // Neither takes a label: endStatement follows the keyword directly.
    if (k == "break" || k == "continue") {
        advanceToken();
        auto n = node(k == "break" ? NodeKind::Break : NodeKind::Continue, p);
        endStatement();
        return n;
    }
    if (k == "return") return returnStatement(p);
    if (k == "switch") return switchStatement();
    if (k == "import") return importStatement();
    // These keywords are rejected with a message that names them, rather than failing later as a
    // generic syntax error.
    if (k == "try" || k == "catch" || k == "finally" || k == "throw" || k == "with" ||
        k == "class" || k == "extends" || k == "interface")
        fail("'" + k + "' is not supported");
    if (k == "else") fail("'else' without 'if'");
    if (k == "case" || k == "default") fail("'" + k + "' outside 'switch'");
    return nullptr;
}

NodePtr Parser::ifStatement(Position p) {
    advanceToken();
    auto n = node(NodeKind::If, p);
    expect("(");
    n->a = expression();
    expect(")");
    n->b = statement();
    // The else is checked right after the inner statement, so in nested ifs it binds to the
    // nearest one.
    if (isKeyword("else")) {
        advanceToken();
        n->c = statement();
    }
    return n;
}

NodePtr Parser::whileStatement(Position p) {
    advanceToken();
    auto n = node(NodeKind::While, p);
    expect("(");
    n->a = expression();
    expect(")");
    n->b = loopBody();
    return n;
}

NodePtr Parser::doWhileStatement(Position p) {
    advanceToken();
    auto n = node(NodeKind::DoWhile, p);
    n->b = loopBody();
    if (!isKeyword("while")) fail("expected 'while' but found " + describe(tok_));
    advanceToken();
    expect("(");
    n->a = expression();
    expect(")");
    // The semicolon after do-while is optional and consumed here, not through endStatement.
    if (isPunct(";")) advanceToken();
    return n;
}

NodePtr Parser::returnStatement(Position p) {
    advanceToken();
    auto n = node(NodeKind::Return, p);
    // A value is read only when something other than ';', '}' or end of input follows on the same
    // line. So a return with x on the next line returns nothing, and x starts the next statement.
    if (!isPunct(";") && !isPunct("}") && tok_.kind != Tok::End && !tok_.newlineBefore)
        n->a = expression();
    endStatement();
    return n;
}

NodePtr Parser::loopBody() {
    // loopDepth_ counts the loops around the current statement within the current function;
    // functionBody resets it for nested functions.
    ++loopDepth_;
    auto s = statement();
    --loopDepth_;
    return s;
}

NodePtr Parser::block() {
    auto n = node(NodeKind::Block, tok_.pos);
    expect("{");
    while (!isPunct("}")) {
        // Without this check an unclosed block would hand End to statement; here the message names
        // the missing brace.
        if (tok_.kind == Tok::End) fail("expected '}' but found end of file");
        n->items.push_back(statement());
    }
    advanceToken();
    return n;
}

// "var a = 1, b": with allowIn false (the head of a "for"), a lone first name followed
// by "in" ends the list and sets *sawIn.
NodePtr Parser::varDeclarations(bool allowIn, bool* sawIn) {
    auto n = node(NodeKind::Var, tok_.pos);
    advanceToken();  // var
    for (;;) {
        auto decl = node(NodeKind::Identifier, tok_.pos);
        decl->text = identifier("a variable name");
        // Every declared name is recorded in the function being parsed, which scope analysis later
        // reads to decide captures.
        current_->declared.insert(decl->text);
        skipTypeAnnotation();
        // Only a first declaration can be the target. In "for (var a, b in o)" the in after b is
        // not taken here: the list ends, sawIn stays false, and forStatement then fails at
        // expect(";").
        if (!allowIn && isKeyword("in") && n->items.empty()) {
            *sawIn = true;
            n->items.push_back(std::move(decl));
            return n;
        }
        if (isPunct("=")) {
            advanceToken();
            decl->a = assignment();
        }
        n->items.push_back(std::move(decl));
        if (!isPunct(",")) break;
        advanceToken();
    }
    return n;
}

NodePtr Parser::forStatement() {
    Position p = tok_.pos;
    advanceToken();
    expect("(");
    NodePtr init;
    if (isKeyword("var")) {
        bool sawIn = false;
        init = varDeclarations(false, &sawIn);
        if (sawIn) return forInRest(p, std::move(init));
    } else if (!isPunct(";")) {
        Position ip = tok_.pos;
        // noIn_ makes binary stop at 'in' so a for-in head can be told apart from a plain
        // initialiser; it is cleared before anything else is parsed.
        noIn_ = true;
        auto e = expression();
        noIn_ = false;
        if (isKeyword("in")) {
            if (e->kind != NodeKind::Identifier && e->kind != NodeKind::Member && e->kind != NodeKind::Index)
                throw SyntaxError(ip, "invalid left side of 'for ... in'");
            return forInRest(p, std::move(e));
        }
        // The initialiser is wrapped in an ExpressionStatement. An empty one leaves a null, as do
        // an empty test or update part.
        init = node(NodeKind::ExpressionStatement, ip);
        init->a = std::move(e);
    }
    auto n = node(NodeKind::For, p);
    n->a = std::move(init);
    expect(";");
    if (!isPunct(";")) n->b = expression();
    expect(";");
    if (!isPunct(")")) n->c = expression();
    expect(")");
    n->d = loopBody();
    return n;
}

// "in object) body" of a "for ... in" whose target has been read.
NodePtr Parser::forInRest(Position p, NodePtr target) {
    // The target is either a Var node holding one name or an expression already checked as
    // assignable.
    advanceToken();  // in
    auto n = node(NodeKind::ForIn, p);
    n->a = std::move(target);
    n->b = expression();
    expect(")");
    n->c = loopBody();
    return n;
}

NodePtr Parser::switchStatement() {
    auto n = node(NodeKind::Switch, tok_.pos);
    advanceToken();
    expect("(");
    n->a = expression();
    expect(")");
    expect("{");
    // Shared by all cases of this switch, so a second default anywhere in it fails.
    bool sawDefault = false;
    // Raised around every case body, so statements inside are known to be within a switch.
    ++switchDepth_;
    while (!isPunct("}")) n->items.push_back(switchCase(sawDefault));
    --switchDepth_;
    advanceToken();
    return n;
}

// One "case X:" or "default:" and the statements under it.
NodePtr Parser::switchCase(bool& sawDefault) {
    auto c = node(NodeKind::Case, tok_.pos);
    if (isKeyword("case")) {
        advanceToken();
        c->a = expression();
    } else if (isKeyword("default")) {
        if (sawDefault) fail("more than one 'default' in 'switch'");
        sawDefault = true;
        advanceToken();
    } else {
        fail("expected 'case' or 'default' but found " + describe(tok_));
    }
    expect(":");
    // A case's statements run until the next case, default or closing brace. An empty list is
    // allowed, as in "case 1: case 2: f();".
    while (!isKeyword("case") && !isKeyword("default") && !isPunct("}")) {
        if (tok_.kind == Tok::End) fail("expected '}' but found end of file");
        c->items.push_back(statement());
    }
    return c;
}

NodePtr Parser::importStatement() {
    auto n = node(NodeKind::Import, tok_.pos);
    advanceToken();
    std::vector<std::string> path{identifier("a package name")};
    while (isPunct(".")) {
        advanceToken();
        if (isPunct("*")) fail("wildcard imports are not supported");
        path.push_back(identifier("a class name"));
    }
    if (path.size() < 2) fail("expected a dotted class name after 'import'");
    // Keyed by the last name: "import a.b.C" stores C -> {a, b, C}, and a later import with the
    // same last name replaces it. The Import node itself carries nothing.
    program_->imports[path.back()] = path;
    endStatement();
    return n;
}

NodePtr Parser::functionDeclaration() {
    Position p = tok_.pos;
    advanceToken();  // function
    auto n = node(NodeKind::FunctionDecl, p);
    // keywordStatement comes here only after peek saw an identifier, so tok_ is the name. The name
    // is declared in the enclosing function before the body is parsed.
    n->text = tok_.text;
    current_->declared.insert(n->text);
    advanceToken();
    n->function = functionRest(n->text, p);
    return n;
}

// The parameters and body of a function whose name (if any) has been read.
FunctionInfo* Parser::functionRest(const std::string& name, Position p) {
    // program_->functions owns every FunctionInfo; the parent's children list and the returned
    // pointer only refer to it. The parent link is set before the body is parsed, so nested
    // functions can link to this one in turn.
    auto f = std::make_unique<FunctionInfo>();
    FunctionInfo* fn = f.get();
    fn->name = name;
    fn->pos = p;
    fn->parent = current_;
    current_->children.push_back(fn);
    program_->functions.push_back(std::move(f));
    parameters(fn);
    skipTypeAnnotation();
    if (!isPunct("{")) fail("expected '{' but found " + describe(tok_));
    advanceToken();
    functionBody(fn);
    // functionBody stops at '}' without consuming it; this call consumes it.
    advanceToken();
    return fn;
}

void Parser::parameters(FunctionInfo* fn) {
    expect("(");
    while (!isPunct(")")) {
        Position paramPos = tok_.pos;
        std::string param = identifier("a parameter name");
        // Duplicates are found by a linear scan, and the error points at the second occurrence.
        for (const auto& other : fn->params)
            if (other == param) throw SyntaxError(paramPos, "duplicate parameter '" + param + "'");
        fn->params.push_back(param);
        fn->declared.insert(param);
        skipTypeAnnotation();
        if (!isPunct(",")) break;
        advanceToken();
    }
    expect(")");
}

// The statements up to the closing brace, outside any loop or switch of the parent.
void Parser::functionBody(FunctionInfo* fn) {
    FunctionInfo* saved = current_;
    int savedLoops = loopDepth_, savedSwitches = switchDepth_;
    current_ = fn;
    // Loops and switches of the enclosing function do not enclose this body, so both counters
    // start from zero here and are restored afterwards.
    loopDepth_ = switchDepth_ = 0;
    while (!isPunct("}")) {
        if (tok_.kind == Tok::End) fail("expected '}' but found end of file");
        fn->body.push_back(statement());
    }
    current_ = saved;
    loopDepth_ = savedLoops;
    switchDepth_ = savedSwitches;
}

}  // namespace kelvorn::asc
