// The tokens of the ActionScript 2 subset, read one at a time from a source text.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "tools/asc/ast.h"

namespace kelvorn::asc {

enum class Tok { End, Identifier, Keyword, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier, keyword, punctuator or decoded string
    double number = 0;
    Position pos;
    bool newlineBefore = false;
};

// A syntax error at a position; the parser turns it into a diagnostic and recovers.
struct SyntaxError : std::runtime_error {
    Position pos;
    SyntaxError(Position p, const std::string& m) : std::runtime_error(m), pos(p) {}
};

class Lexer {
public:
    explicit Lexer(const std::string& src) : src_(src) {}

    // The next token; a token of kind End at the end of the text. Throws SyntaxError.
    Token next();

private:
    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    static bool isIdentStart(unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
    }
    static bool isIdentPart(unsigned char c) { return isIdentStart(c) || isDigit(c); }

    Position here() const { return {line_, column_}; }

    void advance();
    bool skipSpace();
    double readNumber(Position pos);
    double readHexNumber(Position pos);
    void checkAfterNumber(Position pos);
    int hexDigits(int count, Position pos);
    std::string readString(Position pos);
    void readEscape(std::string& out, Position stringPos);

    const std::string& src_;
    size_t i_ = 0;
    int line_ = 1;
    int column_ = 1;
};

}  // namespace kelvorn::asc
