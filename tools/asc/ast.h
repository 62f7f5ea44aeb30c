// Syntax tree of the ActionScript 2 subset that kelvorn-asc compiles.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvorn::asc {

struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;

    std::string text() const;
};

struct Position {
    int line = 0;
    int column = 0;
};

enum class NodeKind {
    // expressions
    Number, String, True, False, Null, Undefined, This, Identifier,
    ArrayLiteral, ObjectLiteral, Function, Member, Index, Call, New,
    Unary, Binary, Logical, Conditional, Assign, Update, Sequence,
    // statements
    Var, FunctionDecl, ExpressionStatement, Block, If, While, DoWhile, For, ForIn,
    Break, Continue, Return, Switch, Case, Empty, Import,
};

struct FunctionInfo;

struct Node {
    NodeKind kind;
    Position pos;
    std::string text;     // identifier name, string value, operator, member name
    double number = 0;
    bool prefix = false;  // Update: ++x rather than x++
    std::vector<std::unique_ptr<Node>> items;  // arguments, elements, statements, declarations
    std::unique_ptr<Node> a, b, c, d;          // operands and parts of statements
    std::vector<std::string> keys;             // object literal keys
    FunctionInfo* function = nullptr;          // Function / FunctionDecl
};
using NodePtr = std::unique_ptr<Node>;

// One function body, or the top level of one source file (parent == nullptr).
struct FunctionInfo {
    std::string name;
    Position pos;
    std::vector<std::string> params;
    std::vector<NodePtr> body;
    FunctionInfo* parent = nullptr;
    std::vector<FunctionInfo*> children;

    // Filled by the scope analysis.
    std::set<std::string> declared;  // params, vars and nested function declarations
    std::set<std::string> captured;  // declared names that nested functions refer to
    bool usesThis = false;
    bool usesArguments = false;
};

struct Program {
    std::string file;
    std::vector<std::unique_ptr<FunctionInfo>> functions;  // [0] is the top level
    std::map<std::string, std::vector<std::string>> imports;  // short name -> dotted path

    FunctionInfo* top() const { return functions.front().get(); }
};

// Parses one source file. Syntax errors are appended to `errors`; the parser recovers at
// statement boundaries so that one run reports every error it can.
std::unique_ptr<Program> parse(const std::string& file, const std::string& source,
                               std::vector<Diagnostic>& errors);

}  // namespace kelvorn::asc
