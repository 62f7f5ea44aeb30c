// Lexer and recursive-descent parser.
#include "tools/asc/ast.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace kelvorn::asc {

std::string Diagnostic::text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

enum class Tok { End, Identifier, Keyword, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier, keyword, punctuator or decoded string
    double number = 0;
    Position pos;
    bool newlineBefore = false;
};

const std::set<std::string> kKeywords = {
    "var", "function", "if", "else", "while", "do", "for", "in", "break", "continue",
    "return", "new", "delete", "typeof", "instanceof", "this", "true", "false", "null",
    "undefined", "switch", "case", "default", "import", "void",
    // reserved: recognised so that using them gives a clear message
    "try", "catch", "finally", "throw", "with", "class", "extends", "interface",
};

const char* const kPunctuators[] = {
    ">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++", "--",
    "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>", "{", "}", "(", ")", "[", "]",
    ";", ",", ".", "?", ":", "+", "-", "*", "/", "%", "&", "|", "^", "!", "~", "<", ">", "=",
};

struct SyntaxError : std::runtime_error {
    Position pos;
    SyntaxError(Position p, const std::string& m) : std::runtime_error(m), pos(p) {}
};

// Programs nest far less than this; the limit keeps the recursive parser, the code
// generator and the tree's destructor within the stack on any input.
constexpr int kMaxNesting = 1000;

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

class Lexer {
public:
    Lexer(const std::string& src) : src_(src) {}

    Token next() {
        bool newline = skipSpace();
        Token t;
        t.pos = here();
        t.newlineBefore = newline;
        if (i_ >= src_.size()) return t;
        unsigned char c = src_[i_];
        if (isIdentStart(c)) {
            size_t start = i_;
            while (i_ < src_.size() && isIdentPart(src_[i_])) advance();
            t.text = src_.substr(start, i_ - start);
            t.kind = kKeywords.count(t.text) ? Tok::Keyword : Tok::Identifier;
            return t;
        }
        if (isDigit(c) || (c == '.' && i_ + 1 < src_.size() && isDigit(src_[i_ + 1]))) {
            t.kind = Tok::Number;
            t.number = readNumber(t.pos);
            return t;
        }
        if (c == '"' || c == '\'') {
            t.kind = Tok::String;
            t.text = readString(t.pos);
            return t;
        }
        for (const char* p : kPunctuators) {
            size_t n = std::char_traits<char>::length(p);
            if (src_.compare(i_, n, p) == 0) {
                for (size_t k = 0; k < n; ++k) advance();
                t.kind = Tok::Punct;
                t.text = p;
                return t;
            }
        }
        throw SyntaxError(t.pos, std::string("unexpected character '") + char(c) + "'");
    }

private:
    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    static bool isIdentStart(unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
    }
    static bool isIdentPart(unsigned char c) { return isIdentStart(c) || isDigit(c); }

    Position here() const { return {line_, column_}; }

    void advance() {
        unsigned char c = src_[i_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column_;  // columns count characters, not UTF-8 continuation bytes
        }
    }

    bool skipSpace() {
        bool newline = false;
        while (i_ < src_.size()) {
            char c = src_[i_];
            if (c == '\n') {
                newline = true;
                advance();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                advance();
            } else if (src_.compare(i_, 2, "//") == 0) {
                while (i_ < src_.size() && src_[i_] != '\n') advance();
            } else if (src_.compare(i_, 2, "/*") == 0) {
                Position start = here();
                advance();
                advance();
                while (i_ < src_.size() && src_.compare(i_, 2, "*/") != 0) {
                    if (src_[i_] == '\n') newline = true;
                    advance();
                }
                if (i_ >= src_.size()) throw SyntaxError(start, "unterminated comment");
                advance();
                advance();
            } else if (i_ == 0 && src_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                i_ = 3;  // byte-order mark
            } else {
                break;
            }
        }
        return newline;
    }

    double readNumber(Position pos) {
        size_t start = i_;
        if (src_[i_] == '0' && i_ + 1 < src_.size() && (src_[i_ + 1] == 'x' || src_[i_ + 1] == 'X')) {
            advance();
            advance();
            size_t digits = i_;
            while (i_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[i_]))) advance();
            if (i_ == digits) throw SyntaxError(pos, "hexadecimal number without digits");
            double v = 0;
            for (size_t k = digits; k < i_; ++k) {
                char h = src_[k];
                v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            checkAfterNumber(pos);
            return v;
        }
        while (i_ < src_.size() && isDigit(src_[i_])) advance();
        if (i_ < src_.size() && src_[i_] == '.') {
            advance();
            while (i_ < src_.size() && isDigit(src_[i_])) advance();
        }
        if (i_ < src_.size() && (src_[i_] == 'e' || src_[i_] == 'E')) {
            advance();
            if (i_ < src_.size() && (src_[i_] == '+' || src_[i_] == '-')) advance();
            size_t digits = i_;
            while (i_ < src_.size() && isDigit(src_[i_])) advance();
            if (i_ == digits) throw SyntaxError(pos, "exponent without digits");
        }
        checkAfterNumber(pos);
        return std::strtod(src_.substr(start, i_ - start).c_str(), nullptr);
    }

    void checkAfterNumber(Position pos) {
        if (i_ < src_.size() && isIdentStart(src_[i_]))
            throw SyntaxError(pos, "identifier starts immediately after a number");
    }

    int hexDigits(int count, Position pos) {
        int v = 0;
        for (int k = 0; k < count; ++k) {
            if (i_ >= src_.size() || !std::isxdigit(static_cast<unsigned char>(src_[i_])))
                throw SyntaxError(pos, "bad escape sequence in string");
            char h = src_[i_];
            v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            advance();
        }
        return v;
    }

    std::string readString(Position pos) {
        char quote = src_[i_];
        advance();
        std::string out;
        for (;;) {
            if (i_ >= src_.size() || src_[i_] == '\n') throw SyntaxError(pos, "unterminated string");
            char c = src_[i_];
            if (c == quote) {
                advance();
                return out;
            }
            if (c != '\\') {
                out += c;
                advance();
                continue;
            }
            Position escape = here();
            advance();
            if (i_ >= src_.size()) throw SyntaxError(pos, "unterminated string");
            char e = src_[i_];
            advance();
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case '0': out += '\0'; break;
                case 'x': appendUtf8(out, hexDigits(2, escape)); break;
                case 'u': appendUtf8(out, hexDigits(4, escape)); break;
                case '\n': break;  // line continuation
                default: out += e; break;
            }
        }
    }

    const std::string& src_;
    size_t i_ = 0;
    int line_ = 1;
    int column_ = 1;
};

class Parser {
public:
    Parser(const std::string& file, const std::string& src, std::vector<Diagnostic>& errors)
        : file_(file), lexer_(src), errors_(errors) {}

    std::unique_ptr<Program> run() {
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

private:
    void report(const SyntaxError& e) {
        errors_.push_back({file_, e.pos.line, e.pos.column, e.what()});
    }

    // Skips to the end of the top-level statement in which the error happened; false at
    // the end of the file. Errors inside the skipped text would only be echoes.
    bool recover() {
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

    void advanceToken() {
        if (tok_.kind == Tok::Punct) {
            if (tok_.text == "{") ++openBraces_;
            else if (tok_.text == "}") --openBraces_;
        }
        tok_ = peeked_ ? std::move(*peeked_) : lexer_.next();
        peeked_.reset();
    }
    const Token& peek() {
        if (!peeked_) peeked_ = lexer_.next();
        return *peeked_;
    }

    bool isPunct(const char* p) const { return tok_.kind == Tok::Punct && tok_.text == p; }
    bool isKeyword(const char* k) const { return tok_.kind == Tok::Keyword && tok_.text == k; }

    std::string describe(const Token& t) const {
        switch (t.kind) {
            case Tok::End: return "end of file";
            case Tok::Number: return "number";
            case Tok::String: return "string";
            default: return "'" + t.text + "'";
        }
    }

    [[noreturn]] void fail(const std::string& message) { throw SyntaxError(tok_.pos, message); }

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

    void expect(const char* p) {
        if (!isPunct(p)) fail(std::string("expected '") + p + "' but found " + describe(tok_));
        advanceToken();
    }

    std::string identifier(const char* what) {
        if (tok_.kind != Tok::Identifier) fail(std::string("expected ") + what + " but found " + describe(tok_));
        std::string name = tok_.text;
        advanceToken();
        return name;
    }

    // Names after "." and object-literal keys may be keywords.
    std::string propertyName() {
        if (tok_.kind != Tok::Identifier && tok_.kind != Tok::Keyword)
            fail("expected a property name but found " + describe(tok_));
        std::string name = tok_.text;
        advanceToken();
        return name;
    }

    // ": Type" annotations of ActionScript 2 are accepted and ignored.
    void skipTypeAnnotation() {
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

    void endStatement() {
        if (isPunct(";")) {
            advanceToken();
            return;
        }
        if (isPunct("}") || tok_.kind == Tok::End || tok_.newlineBefore) return;
        fail("expected ';' but found " + describe(tok_));
    }

    NodePtr node(NodeKind k, Position p) {
        auto n = std::make_unique<Node>();
        n->kind = k;
        n->pos = p;
        return n;
    }

    // ---- statements -------------------------------------------------------------

    NodePtr statement() {
        Nesting nesting(*this);
        Position p = tok_.pos;
        if (isPunct("{")) return block();
        if (isPunct(";")) {
            advanceToken();
            return node(NodeKind::Empty, p);
        }
        if (tok_.kind == Tok::Keyword) {
            const std::string k = tok_.text;
            if (k == "var") {
                auto n = varDeclarations();
                endStatement();
                return n;
            }
            if (k == "function" && peek().kind == Tok::Identifier) return functionDeclaration();
            if (k == "if") {
                advanceToken();
                auto n = node(NodeKind::If, p);
                expect("(");
                n->a = expression();
                expect(")");
                n->b = statement();
                if (isKeyword("else")) {
                    advanceToken();
                    n->c = statement();
                }
                return n;
            }
            if (k == "while") {
                advanceToken();
                auto n = node(NodeKind::While, p);
                expect("(");
                n->a = expression();
                expect(")");
                n->b = loopBody();
                return n;
            }
            if (k == "do") {
                advanceToken();
                auto n = node(NodeKind::DoWhile, p);
                n->b = loopBody();
                if (!isKeyword("while")) fail("expected 'while' but found " + describe(tok_));
                advanceToken();
                expect("(");
                n->a = expression();
                expect(")");
                if (isPunct(";")) advanceToken();
                return n;
            }
            if (k == "for") return forStatement();
            if (k == "break" || k == "continue") {
                advanceToken();
                auto n = node(k == "break" ? NodeKind::Break : NodeKind::Continue, p);
                endStatement();
                return n;
            }
            if (k == "return") {
                advanceToken();
                auto n = node(NodeKind::Return, p);
                if (!isPunct(";") && !isPunct("}") && tok_.kind != Tok::End && !tok_.newlineBefore)
                    n->a = expression();
                endStatement();
                return n;
            }
            if (k == "switch") return switchStatement();
            if (k == "import") return importStatement();
            if (k == "try" || k == "catch" || k == "finally" || k == "throw" || k == "with" ||
                k == "class" || k == "extends" || k == "interface")
                fail("'" + k + "' is not supported");
            if (k == "else") fail("'else' without 'if'");
            if (k == "case" || k == "default") fail("'" + k + "' outside 'switch'");
        }
        auto n = node(NodeKind::ExpressionStatement, p);
        n->a = expression();
        endStatement();
        return n;
    }

    NodePtr loopBody() {
        ++loopDepth_;
        auto s = statement();
        --loopDepth_;
        return s;
    }

    NodePtr block() {
        auto n = node(NodeKind::Block, tok_.pos);
        expect("{");
        while (!isPunct("}")) {
            if (tok_.kind == Tok::End) fail("expected '}' but found end of file");
            n->items.push_back(statement());
        }
        advanceToken();
        return n;
    }

    NodePtr varDeclarations(bool allowIn = true, bool* sawIn = nullptr) {
        auto n = node(NodeKind::Var, tok_.pos);
        advanceToken();  // var
        for (;;) {
            auto decl = node(NodeKind::Identifier, tok_.pos);
            decl->text = identifier("a variable name");
            current_->declared.insert(decl->text);
            skipTypeAnnotation();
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

    NodePtr forStatement() {
        Position p = tok_.pos;
        advanceToken();
        expect("(");
        NodePtr init;
        if (isKeyword("var")) {
            bool sawIn = false;
            init = varDeclarations(false, &sawIn);
            if (sawIn) {
                advanceToken();
                auto n = node(NodeKind::ForIn, p);
                n->a = std::move(init);
                n->b = expression();
                expect(")");
                n->c = loopBody();
                return n;
            }
        } else if (!isPunct(";")) {
            Position ip = tok_.pos;
            noIn_ = true;
            auto e = expression();
            noIn_ = false;
            if (isKeyword("in")) {
                if (e->kind != NodeKind::Identifier && e->kind != NodeKind::Member && e->kind != NodeKind::Index)
                    throw SyntaxError(ip, "invalid left side of 'for ... in'");
                advanceToken();
                auto n = node(NodeKind::ForIn, p);
                n->a = std::move(e);
                n->b = expression();
                expect(")");
                n->c = loopBody();
                return n;
            }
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

    NodePtr switchStatement() {
        auto n = node(NodeKind::Switch, tok_.pos);
        advanceToken();
        expect("(");
        n->a = expression();
        expect(")");
        expect("{");
        bool sawDefault = false;
        ++switchDepth_;
        while (!isPunct("}")) {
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
            while (!isKeyword("case") && !isKeyword("default") && !isPunct("}")) {
                if (tok_.kind == Tok::End) fail("expected '}' but found end of file");
                c->items.push_back(statement());
            }
            n->items.push_back(std::move(c));
        }
        --switchDepth_;
        advanceToken();
        return n;
    }

    NodePtr importStatement() {
        auto n = node(NodeKind::Import, tok_.pos);
        advanceToken();
        std::vector<std::string> path{identifier("a package name")};
        while (isPunct(".")) {
            advanceToken();
            if (isPunct("*")) fail("wildcard imports are not supported");
            path.push_back(identifier("a class name"));
        }
        if (path.size() < 2) fail("expected a dotted class name after 'import'");
        program_->imports[path.back()] = path;
        endStatement();
        return n;
    }

    NodePtr functionDeclaration() {
        Position p = tok_.pos;
        advanceToken();  // function
        auto n = node(NodeKind::FunctionDecl, p);
        n->text = tok_.text;
        current_->declared.insert(n->text);
        advanceToken();
        n->function = functionRest(n->text, p);
        return n;
    }

    FunctionInfo* functionRest(const std::string& name, Position p) {
        auto f = std::make_unique<FunctionInfo>();
        FunctionInfo* fn = f.get();
        fn->name = name;
        fn->pos = p;
        fn->parent = current_;
        current_->children.push_back(fn);
        program_->functions.push_back(std::move(f));
        expect("(");
        while (!isPunct(")")) {
            Position paramPos = tok_.pos;
            std::string param = identifier("a parameter name");
            for (const auto& other : fn->params)
                if (other == param) throw SyntaxError(paramPos, "duplicate parameter '" + param + "'");
            fn->params.push_back(param);
            fn->declared.insert(param);
            skipTypeAnnotation();
            if (!isPunct(",")) break;
            advanceToken();
        }
        expect(")");
        skipTypeAnnotation();
        if (!isPunct("{")) fail("expected '{' but found " + describe(tok_));
        advanceToken();
        FunctionInfo* saved = current_;
        int savedLoops = loopDepth_, savedSwitches = switchDepth_;
        current_ = fn;
        loopDepth_ = switchDepth_ = 0;
        while (!isPunct("}")) {
            if (tok_.kind == Tok::End) fail("expected '}' but found end of file");
            fn->body.push_back(statement());
        }
        current_ = saved;
        loopDepth_ = savedLoops;
        switchDepth_ = savedSwitches;
        advanceToken();
        return fn;
    }

    // ---- expressions ------------------------------------------------------------

    NodePtr expression() {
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

    static bool isAssignable(const Node& n) {
        return n.kind == NodeKind::Identifier || n.kind == NodeKind::Member || n.kind == NodeKind::Index;
    }

    NodePtr assignment() {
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

    NodePtr conditional() {
        auto c = binary(0);
        if (!isPunct("?")) return c;
        auto n = node(NodeKind::Conditional, tok_.pos);
        advanceToken();
        n->a = std::move(c);
        n->b = assignment();
        expect(":");
        n->c = assignment();
        return n;
    }

    static int precedence(const Token& t) {
        if (t.kind == Tok::Keyword) return t.text == "instanceof" ? 7 : -1;
        if (t.kind != Tok::Punct) return -1;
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

    NodePtr binary(int minPrec) {
        auto left = unary();
        for (;;) {
            if (isKeyword("in")) {
                if (noIn_) return left;  // "for (name in object)"
                fail("the 'in' operator is not supported");
            }
            int prec = precedence(tok_);
            if (prec < minPrec) return left;
            auto n = node(tok_.text == "&&" || tok_.text == "||" ? NodeKind::Logical : NodeKind::Binary, tok_.pos);
            n->text = tok_.text;
            advanceToken();
            n->a = std::move(left);
            n->b = binary(prec + 1);
            left = std::move(n);
        }
    }

    NodePtr unary() {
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
        auto e = postfix();
        return e;
    }

    NodePtr postfix() {
        Position p = tok_.pos;
        auto e = callOrMember(true);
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

    std::vector<NodePtr> arguments() {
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

    NodePtr callOrMember(bool allowCall) {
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

    NodePtr primary() {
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
                if (n->text == "arguments") current_->usesArguments = true;
                advanceToken();
                return n;
            }
            case Tok::Keyword: {
                const std::string k = tok_.text;
                NodeKind kind;
                if (k == "true") kind = NodeKind::True;
                else if (k == "false") kind = NodeKind::False;
                else if (k == "null") kind = NodeKind::Null;
                else if (k == "undefined") kind = NodeKind::Undefined;
                else if (k == "this") kind = NodeKind::This;
                else if (k == "function") {
                    advanceToken();
                    std::string name;
                    if (tok_.kind == Tok::Identifier) {
                        name = tok_.text;
                        advanceToken();
                    }
                    auto n = node(NodeKind::Function, p);
                    n->text = name;
                    n->function = functionRest(name, p);
                    return n;
                } else {
                    fail("unexpected " + describe(tok_));
                }
                if (kind == NodeKind::This) current_->usesThis = true;
                advanceToken();
                return node(kind, p);
            }
            case Tok::Punct:
                if (isPunct("(")) {
                    advanceToken();
                    auto e = expression();
                    expect(")");
                    return e;
                }
                if (isPunct("[")) {
                    auto n = node(NodeKind::ArrayLiteral, p);
                    advanceToken();
                    while (!isPunct("]")) {
                        n->items.push_back(assignment());
                        if (!isPunct(",")) break;
                        advanceToken();
                    }
                    expect("]");
                    return n;
                }
                if (isPunct("{")) {
                    auto n = node(NodeKind::ObjectLiteral, p);
                    advanceToken();
                    while (!isPunct("}")) {
                        std::string key;
                        if (tok_.kind == Tok::String) {
                            key = tok_.text;
                            advanceToken();
                        } else if (tok_.kind == Tok::Number) {
                            char buf[64];
                            snprintf(buf, sizeof buf, "%.17g", tok_.number);
                            key = buf;
                            advanceToken();
                        } else {
                            key = propertyName();
                        }
                        expect(":");
                        n->keys.push_back(key);
                        n->items.push_back(assignment());
                        if (!isPunct(",")) break;
                        advanceToken();
                    }
                    expect("}");
                    return n;
                }
                break;
            case Tok::End:
                break;
        }
        fail("unexpected " + describe(tok_));
    }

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

}  // namespace

std::unique_ptr<Program> parse(const std::string& file, const std::string& source,
                               std::vector<Diagnostic>& errors) {
    Parser parser(file, source, errors);
    return parser.run();
}

}  // namespace kelvorn::asc
