// The parser's driver: the run over a file, recovery after an error, and the helpers
// that read tokens for the statement and expression parsers.
#include "tools/asc/parser.h"

namespace kelvorn::asc {

std::string Diagnostic::text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

std::unique_ptr<Program> Parser::run() {
    program_ = std::make_unique<Program>();
    program_->file = file_;
    auto top = std::make_unique<FunctionInfo>();
    top->pos = {1, 1};
    current_ = top.get();
    program_->functions.push_back(std::move(top));
    try {
        advanceToken();
    } catch (const SyntaxError& e) {
        report(e);
        return std::move(program_);
    }
    while (true) {
        try {
            if (tok_.kind == Tok::End) break;
            auto s = statement();
            if (s) current_->body.push_back(std::move(s));
        } catch (const SyntaxError& e) {
            report(e);
            if (!recover()) break;
        }
    }
    return std::move(program_);
}

void Parser::report(const SyntaxError& e) {
    errors_.push_back({file_, e.pos.line, e.pos.column, e.what()});
}

// Skips to the end of the top-level statement in which the error happened; false at
// the end of the file. Errors inside the skipped text would only be echoes.
bool Parser::recover() {
    current_ = program_->top();
    loopDepth_ = switchDepth_ = 0;
    noIn_ = false;
    nesting_ = 0;
    int depth = openBraces_;
    for (;;) {
        try {
            if (tok_.kind == Tok::End) return false;
            if (isPunct("{")) ++depth;
            if (isPunct("}")) {
                --depth;
                if (depth <= 0) {
                    advanceToken();
                    openBraces_ = 0;
                    return true;
                }
            }
            if (depth <= 0 && isPunct(";")) {
                advanceToken();
                openBraces_ = 0;
                return true;
            }
            advanceToken();
        } catch (const SyntaxError&) {
            return false;
        }
    }
}

void Parser::advanceToken() {
    if (tok_.kind == Tok::Punct) {
        if (tok_.text == "{") ++openBraces_;
        else if (tok_.text == "}") --openBraces_;
    }
    tok_ = peeked_ ? std::move(*peeked_) : lexer_.next();
    peeked_.reset();
}

const Token& Parser::peek() {
    if (!peeked_) peeked_ = lexer_.next();
    return *peeked_;
}

std::string Parser::describe(const Token& t) const {
    switch (t.kind) {
        case Tok::End: return "end of file";
        case Tok::Number: return "number";
        case Tok::String: return "string";
        default: return "'" + t.text + "'";
    }
}

void Parser::expect(const char* p) {
    if (!isPunct(p)) fail(std::string("expected '") + p + "' but found " + describe(tok_));
    advanceToken();
}

std::string Parser::identifier(const char* what) {
    if (tok_.kind != Tok::Identifier) fail(std::string("expected ") + what + " but found " + describe(tok_));
    std::string name = tok_.text;
    advanceToken();
    return name;
}

// Names after "." and object-literal keys may be keywords.
std::string Parser::propertyName() {
    if (tok_.kind != Tok::Identifier && tok_.kind != Tok::Keyword)
        fail("expected a property name but found " + describe(tok_));
    std::string name = tok_.text;
    advanceToken();
    return name;
}

// ": Type" annotations of ActionScript 2 are accepted and ignored.
void Parser::skipTypeAnnotation() {
    if (!isPunct(":")) return;
    advanceToken();
    if (tok_.kind != Tok::Identifier && !isKeyword("function"))
        fail("expected a type name but found " + describe(tok_));
    advanceToken();
    while (isPunct(".")) {
        advanceToken();
        identifier("a type name");
    }
}

// A semicolon, or what may stand in for one: a closing brace, the end, a line break.
void Parser::endStatement() {
    if (isPunct(";")) {
        advanceToken();
        return;
    }
    if (isPunct("}") || tok_.kind == Tok::End || tok_.newlineBefore) return;
    fail("expected ';' but found " + describe(tok_));
}

NodePtr Parser::node(NodeKind k, Position p) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->pos = p;
    return n;
}

std::unique_ptr<Program> parse(const std::string& file, const std::string& source,
                               std::vector<Diagnostic>& errors) {
    Parser parser(file, source, errors);
    return parser.run();
}

}  // namespace kelvorn::asc
