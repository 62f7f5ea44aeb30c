// The recursive-descent parser: one Parser reads one source file into a Program.
// Statements and expressions are parsed in files of their own; this header is shared by
// them and by nothing else.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/asc/ast.h"
#include "tools/asc/lexer.h"

namespace kelvorn::asc {

// Programs nest far less than this; the limit keeps the recursive parser, the code
// generator and the tree's destructor within the stack on any input.
constexpr int kMaxNesting = 1000;

class Parser {
public:
    Parser(const std::string& file, const std::string& src, std::vector<Diagnostic>& errors)
        : file_(file), lexer_(src), errors_(errors) {}

    std::unique_ptr<Program> run();

private:
    // ---- tokens and errors (parser.cpp) ----
    void report(const SyntaxError& e);
    bool recover();
    void advanceToken();
    const Token& peek();
    bool isPunct(const char* p) const { return tok_.kind == Tok::Punct && tok_.text == p; }
    bool isKeyword(const char* k) const { return tok_.kind == Tok::Keyword && tok_.text == k; }
    std::string describe(const Token& t) const;
    [[noreturn]] void fail(const std::string& message) { throw SyntaxError(tok_.pos, message); }
    void expect(const char* p);
    std::string identifier(const char* what);
    std::string propertyName();
    void skipTypeAnnotation();
    void endStatement();
    NodePtr node(NodeKind k, Position p);

    // Counts the depth of the recursion for as long as it lives.
    struct Nesting {
        Parser& p;
        explicit Nesting(Parser& parser) : p(parser) {
            if (++p.nesting_ > kMaxNesting) {
                --p.nesting_;
                p.fail("nesting too deep");
            }
        }
        ~Nesting() { --p.nesting_; }
    };

    // ---- statements (parser_statements.cpp) ----
    NodePtr statement();
    NodePtr keywordStatement(Position p);
    NodePtr ifStatement(Position p);
    NodePtr whileStatement(Position p);
    NodePtr doWhileStatement(Position p);
    NodePtr returnStatement(Position p);
    NodePtr loopBody();
    NodePtr block();
    NodePtr varDeclarations(bool allowIn = true, bool* sawIn = nullptr);
    NodePtr forStatement();
    NodePtr forInRest(Position p, NodePtr target);
    NodePtr switchStatement();
    NodePtr switchCase(bool& sawDefault);
    NodePtr importStatement();
    NodePtr functionDeclaration();
    FunctionInfo* functionRest(const std::string& name, Position p);
    void parameters(FunctionInfo* fn);
    void functionBody(FunctionInfo* fn);

    // ---- expressions (parser_expressions.cpp) ----
    NodePtr expression();
    NodePtr assignment();
    NodePtr conditional();
    NodePtr binary(int minPrec);
    NodePtr unary();
    NodePtr postfix();
    std::vector<NodePtr> arguments();
    NodePtr callOrMember(bool allowCall);
    NodePtr primary();
    NodePtr keywordPrimary(Position p);
    NodePtr functionExpression(Position p);
    NodePtr parenthesised();
    NodePtr arrayLiteral(Position p);
    NodePtr objectLiteral(Position p);
    std::string objectKey();

    std::string file_;
    Lexer lexer_;
    std::vector<Diagnostic>& errors_;
    std::unique_ptr<Program> program_;
    FunctionInfo* current_ = nullptr;
    Token tok_;
    std::optional<Token> peeked_;
    int loopDepth_ = 0;
    int switchDepth_ = 0;
    int openBraces_ = 0;
    bool noIn_ = false;
    int nesting_ = 0;
};

}  // namespace kelvorn::asc
