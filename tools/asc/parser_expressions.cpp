// Expressions, by precedence from the comma down to the primary expressions.
#include "tools/asc/parser.h"

#include <cstdio>
#include <map>
#include <set>

namespace kelvorn::asc {
namespace {

// Only names, member accesses and index accesses can be assigned, updated or deleted. A
// parenthesised name still qualifies, because parenthesised returns the inner node unwrapped.
bool isAssignable(const Node& n) {
    return n.kind == NodeKind::Identifier || n.kind == NodeKind::Member || n.kind == NodeKind::Index;
}

// The binding power of a binary operator; -1 for a token that is none.
int precedence(const Token& t) {
    // instanceof binds as tightly as the relational operators; any other keyword ends a binary
    // expression.
    if (t.kind == Tok::Keyword) return t.text == "instanceof" ? 7 : -1;
    if (t.kind != Tok::Punct) return -1;
    // Built once on first use. Punctuation not listed here, such as "?", ")" or "=", gets -1 and
    // so ends the operand chain in binary.
    static const std::map<std::string, int> table = {
        {"||", 0}, {"&&", 1}, {"|", 2}, {"^", 3}, {"&", 4},
        {"==", 5}, {"!=", 5}, {"===", 5}, {"!==", 5},
        {"<", 7}, {">", 7}, {"<=", 7}, {">=", 7},
        {"<<", 8}, {">>", 8}, {">>>", 8},
        {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
    };
    auto it = table.find(t.text);
    return it == table.end() ? -1 : it->second;
}

}  // namespace

// A single assignment is returned as is. Only a following comma wraps it and the rest into one
// Sequence positioned at the first item, so "a, b, c" becomes one Sequence of three.
NodePtr Parser::expression() {
    Nesting nesting(*this);
    auto e = assignment();
    if (!isPunct(",")) return e;
    auto n = node(NodeKind::Sequence, e->pos);
    n->items.push_back(std::move(e));
    while (isPunct(",")) {
        advanceToken();
        n->items.push_back(assignment());
    }
    return n;
}

// Right-associative, because the right side recurses into assignment: "a = b += 1" gives Assign(a,
// Assign(b, 1)). The target is parsed as an ordinary conditional first and then checked, and the
// error points at its first token.
NodePtr Parser::assignment() {
    Position p = tok_.pos;
    auto left = conditional();
    static const std::set<std::string> ops = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=",
                                              "^=", "<<=", ">>=", ">>>="};
    if (tok_.kind == Tok::Punct && ops.count(tok_.text)) {
        if (!isAssignable(*left)) throw SyntaxError(p, "invalid assignment target");
        auto n = node(NodeKind::Assign, tok_.pos);
        n->text = tok_.text;
        advanceToken();
        n->a = std::move(left);
        n->b = assignment();
        return n;
    }
    return left;
}

NodePtr Parser::conditional() {
    auto c = binary(0);
    if (!isPunct("?")) return c;
    auto n = node(NodeKind::Conditional, tok_.pos);
    advanceToken();
    n->a = std::move(c);
    // Each branch is an assignment, not a full expression, so a comma inside a branch needs
    // parentheses.
    n->b = assignment();
    expect(":");
    n->c = assignment();
    return n;
}

// Precedence climbing: the right operand is parsed with prec + 1, which makes equal operators
// left-associative. In "a - b - c", binary(10) returns b at the second '-' (9 < 10), so the loop
// builds (a - b) - c; "a || b && c" groups as a || (b && c).
NodePtr Parser::binary(int minPrec) {
    auto left = unary();
    for (;;) {
        if (isKeyword("in")) {
            // While noIn_ is set by the head of a "for", "in" ends the expression here instead of
            // being an error.
            if (noIn_) return left;  // "for (name in object)"
            fail("the 'in' operator is not supported");
        }
        int prec = precedence(tok_);
        if (prec < minPrec) return left;
        // && and || become Logical nodes and every other operator a Binary node, with the
        // operator's text kept in text.
        auto n = node(tok_.text == "&&" || tok_.text == "||" ? NodeKind::Logical : NodeKind::Binary, tok_.pos);
        n->text = tok_.text;
        advanceToken();
        n->a = std::move(left);
        n->b = binary(prec + 1);
        left = std::move(n);
    }
}

NodePtr Parser::unary() {
    // Each prefix operator recurses through here, so a long run such as "- - - x" stays bounded by
    // kMaxNesting.
    Nesting nesting(*this);
    Position p = tok_.pos;
    if (tok_.kind == Tok::Punct && (tok_.text == "!" || tok_.text == "-" || tok_.text == "+" || tok_.text == "~")) {
        auto n = node(NodeKind::Unary, p);
        n->text = tok_.text;
        advanceToken();
        n->a = unary();
        return n;
    }
    if (isKeyword("typeof") || isKeyword("void") || isKeyword("delete")) {
        auto n = node(NodeKind::Unary, p);
        n->text = tok_.text;
        advanceToken();
        n->a = unary();
        // delete, like prefix ++ and --, needs an assignable operand; the error points at the
        // operand, not at the keyword.
        if (n->text == "delete" && !isAssignable(*n->a)) throw SyntaxError(n->a->pos, "invalid operand of 'delete'");
        return n;
    }
    if (isPunct("++") || isPunct("--")) {
        auto n = node(NodeKind::Update, p);
        n->text = tok_.text;
        n->prefix = true;
        advanceToken();
        Position ap = tok_.pos;
        n->a = unary();
        if (!isAssignable(*n->a)) throw SyntaxError(ap, "invalid operand of '" + n->text + "'");
        return n;
    }
    return postfix();
}

NodePtr Parser::postfix() {
    Position p = tok_.pos;
    auto e = callOrMember(true);
    // A ++ or -- that starts a new line is not taken as postfix. It is left unconsumed, so "a"
    // followed by "++b" on the next line is not read as "a++ b".
    if ((isPunct("++") || isPunct("--")) && !tok_.newlineBefore) {
        if (!isAssignable(*e)) fail("invalid operand of '" + tok_.text + "'");
        auto n = node(NodeKind::Update, p);
        n->text = tok_.text;
        advanceToken();
        n->a = std::move(e);
        return n;
    }
    return e;
}

// Accepts an empty list and one trailing comma. In "f(a,)" the loop sees ')' after the comma and
// stops, giving one argument.
std::vector<NodePtr> Parser::arguments() {
    std::vector<NodePtr> args;
    expect("(");
    while (!isPunct(")")) {
        args.push_back(assignment());
        if (!isPunct(",")) break;
        advanceToken();
    }
    expect(")");
    return args;
}

// "new X(...)", then any chain of ".name", "[key]" and, where allowed, "(arguments)".
NodePtr Parser::callOrMember(bool allowCall) {
    // The operand of new is parsed with calls disabled. In "new a.b(1).c" the callee is a.b, the
    // (1) becomes the New node's arguments, and .c then applies to the new object. Without
    // parentheses the New node has no arguments.
    Nesting nesting(*this);
    NodePtr e;
    if (isKeyword("new")) {
        auto n = node(NodeKind::New, tok_.pos);
        advanceToken();
        n->a = callOrMember(false);
        if (isPunct("(")) n->items = arguments();
        e = std::move(n);
    } else {
        e = primary();
    }
    for (;;) {
        if (isPunct(".")) {
            auto n = node(NodeKind::Member, tok_.pos);
            advanceToken();
            n->text = propertyName();
            n->a = std::move(e);
            e = std::move(n);
        } else if (isPunct("[")) {
            auto n = node(NodeKind::Index, tok_.pos);
            advanceToken();
            n->a = std::move(e);
            n->b = expression();
            expect("]");
            e = std::move(n);
        } else if (allowCall && isPunct("(")) {
            auto n = node(NodeKind::Call, tok_.pos);
            n->a = std::move(e);
            n->items = arguments();
            e = std::move(n);
        } else {
            return e;
        }
    }
}

NodePtr Parser::primary() {
    Position p = tok_.pos;
    switch (tok_.kind) {
        case Tok::Number: {
            auto n = node(NodeKind::Number, p);
            n->number = tok_.number;
            advanceToken();
            return n;
        }
        case Tok::String: {
            auto n = node(NodeKind::String, p);
            n->text = tok_.text;
            advanceToken();
            return n;
        }
        case Tok::Identifier: {
            auto n = node(NodeKind::Identifier, p);
            n->text = tok_.text;
            // Any use of the name arguments flags the function currently being parsed, which
            // functionBody sets in current_.
            if (n->text == "arguments") current_->usesArguments = true;
            advanceToken();
            return n;
        }
        case Tok::Keyword:
            return keywordPrimary(p);
        case Tok::Punct:
            if (isPunct("(")) return parenthesised();
            if (isPunct("[")) return arrayLiteral(p);
            if (isPunct("{")) return objectLiteral(p);
            break;
        case Tok::End:
            break;
    }
    // Reached for any other punctuation and for end of input; fail throws, so nothing is returned.
    fail("unexpected " + describe(tok_));
}

// true, false, null, undefined, this, or a function expression.
NodePtr Parser::keywordPrimary(Position p) {
    const std::string k = tok_.text;
    NodeKind kind;
    if (k == "true") kind = NodeKind::True;
    else if (k == "false") kind = NodeKind::False;
    else if (k == "null") kind = NodeKind::Null;
    else if (k == "undefined") kind = NodeKind::Undefined;
    else if (k == "this") kind = NodeKind::This;
    else if (k == "function") return functionExpression(p);
    else fail("unexpected " + describe(tok_));
    // this flags the enclosing function in the same way as arguments does in primary.
    if (kind == NodeKind::This) current_->usesThis = true;
    advanceToken();
    return node(kind, p);
}

NodePtr Parser::functionExpression(Position p) {
    advanceToken();  // function
    std::string name;
    // The name is optional; an anonymous function expression keeps an empty text.
    if (tok_.kind == Tok::Identifier) {
        name = tok_.text;
        advanceToken();
    }
    auto n = node(NodeKind::Function, p);
    n->text = name;
    n->function = functionRest(name, p);
    return n;
}

NodePtr Parser::parenthesised() {
    // No node is made for the parentheses, so grouping only shapes the tree and the inner
    // expression keeps its own kind.
    advanceToken();
    auto e = expression();
    expect(")");
    return e;
}

NodePtr Parser::arrayLiteral(Position p) {
    auto n = node(NodeKind::ArrayLiteral, p);
    advanceToken();
    // As in arguments, one trailing comma is allowed. "[1,,2]" is an error, because the second
    // comma cannot start an assignment.
    while (!isPunct("]")) {
        n->items.push_back(assignment());
        if (!isPunct(",")) break;
        advanceToken();
    }
    expect("]");
    return n;
}

NodePtr Parser::objectLiteral(Position p) {
    auto n = node(NodeKind::ObjectLiteral, p);
    advanceToken();
    // Keys and values are kept in two parallel vectors, index for index. A repeated key is stored
    // again, not merged.
    while (!isPunct("}")) {
        std::string key = objectKey();
        expect(":");
        n->keys.push_back(key);
        n->items.push_back(assignment());
        if (!isPunct(",")) break;
        advanceToken();
    }
    expect("}");
    return n;
}

// A key of an object literal: a string, a number (as its text to 17 digits) or a name.
std::string Parser::objectKey() {
    if (tok_.kind == Tok::String) {
        std::string key = tok_.text;
        advanceToken();
        return key;
    }
    if (tok_.kind == Tok::Number) {
        char buf[64];
        // %.17g prints up to 17 significant digits with trailing zeros dropped. So 1 becomes "1",
        // but 0.1 becomes "0.10000000000000001", which differs from the string key "0.1".
        snprintf(buf, sizeof buf, "%.17g", tok_.number);
        advanceToken();
        return buf;
    }
    return propertyName();
}

}  // namespace kelvorn::asc
