// The lexer: identifiers and keywords, numbers, strings with their escapes, punctuators,
// comments and the line breaks that end statements without a semicolon.
#include "tools/asc/lexer.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace kelvorn::asc {
namespace {

// Words in this set come out as Keyword tokens, so the parser rejects them where it wants an
// identifier but accepts them as property names.
const std::set<std::string> kKeywords = {
    "var", "function", "if", "else", "while", "do", "for", "in", "break", "continue",
    "return", "new", "delete", "typeof", "instanceof", "this", "true", "false", "null",
    "undefined", "switch", "case", "default", "import", "void",
    // reserved: recognised so that using them gives a clear message
    "try", "catch", "finally", "throw", "with", "class", "extends", "interface",
};

// Longest first, so that ">>>=" is never read as ">>" and ">=".
const char* const kPunctuators[] = {
    ">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++", "--",
    "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>", "{", "}", "(", ")", "[", "]",
    ";", ",", ".", "?", ":", "+", "-", "*", "/", "%", "&", "|", "^", "!", "~", "<", ">", "=",
};

// Encodes a code point as 1 to 4 UTF-8 bytes. For example, 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9
// (0x80 | 0x29).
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

// Callers pass only checked hex digits; OR-ing 0x20 lowercases a letter, so 'F' (0x46) becomes 'f'
// and gives 15.
int hexValue(char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; }

}  // namespace

Token Lexer::next() {
    // The line-break flag lets the parser's endStatement accept a line break in place of a
    // semicolon.
    bool newline = skipSpace();
    Token t;
    t.pos = here();
    t.newlineBefore = newline;
    // The default Token has kind End, so at the end of the text an End token carries the position
    // and the newline flag.
    if (i_ >= src_.size()) return t;
    unsigned char c = src_[i_];
    // Bytes from 0x80 up count as identifier characters, so a UTF-8 name is read whole.
    if (isIdentStart(c)) {
        size_t start = i_;
        while (i_ < src_.size() && isIdentPart(src_[i_])) advance();
        t.text = src_.substr(start, i_ - start);
        t.kind = kKeywords.count(t.text) ? Tok::Keyword : Tok::Identifier;
        return t;
    }
    // ".5" is read as a number; a dot not followed by a digit falls through to the punctuators.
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
    // The first match wins, which is why the list is ordered longest first.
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

void Lexer::advance() {
    // Line and column are kept here alone, so every byte must be consumed through advance for
    // positions to stay right.
    unsigned char c = src_[i_++];
    if (c == '\n') {
        ++line_;
        column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
        ++column_;  // columns count characters, not UTF-8 continuation bytes
    }
}

// Skips white space, comments and a byte-order mark; true when a line ended among them.
bool Lexer::skipSpace() {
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
            // The error points to where the comment opened, not to the end of the file.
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

// The digits are checked and consumed first, and strtod then converts exactly that span. For
// example, "1.5e3" gives 1500, and "1." is accepted as 1.
double Lexer::readNumber(Position pos) {
    if (src_[i_] == '0' && i_ + 1 < src_.size() && (src_[i_ + 1] == 'x' || src_[i_ + 1] == 'X'))
        return readHexNumber(pos);
    size_t start = i_;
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
        // Rejects forms like "1e" and "1e+" before strtod sees them.
        if (i_ == digits) throw SyntaxError(pos, "exponent without digits");
    }
    checkAfterNumber(pos);
    return std::strtod(src_.substr(start, i_ - start).c_str(), nullptr);
}

double Lexer::readHexNumber(Position pos) {
    advance();
    advance();
    size_t digits = i_;
    while (i_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[i_]))) advance();
    if (i_ == digits) throw SyntaxError(pos, "hexadecimal number without digits");
    double v = 0;
    // The value is built up as a double, so long hex literals do not overflow an integer. For
    // example, "0xFF" gives 15·16 + 15 = 255.
    for (size_t k = digits; k < i_; ++k) v = v * 16 + hexValue(src_[k]);
    checkAfterNumber(pos);
    return v;
}

// Rejects text such as "3px" or "0x1g", where a name would otherwise start straight after the
// digits.
void Lexer::checkAfterNumber(Position pos) {
    if (i_ < src_.size() && isIdentStart(src_[i_]))
        throw SyntaxError(pos, "identifier starts immediately after a number");
}

// Exactly COUNT hex digits are required, so "\x4" followed by a non-hex character is an error. The
// error is reported at the backslash.
int Lexer::hexDigits(int count, Position pos) {
    int v = 0;
    for (int k = 0; k < count; ++k) {
        if (i_ >= src_.size() || !std::isxdigit(static_cast<unsigned char>(src_[i_])))
            throw SyntaxError(pos, "bad escape sequence in string");
        v = v * 16 + hexValue(src_[i_]);
        advance();
    }
    return v;
}

std::string Lexer::readString(Position pos) {
    char quote = src_[i_];
    advance();
    std::string out;
    for (;;) {
        // A raw line break ends a string with an error; an escaped line break is consumed in
        // readEscape instead.
        if (i_ >= src_.size() || src_[i_] == '\n') throw SyntaxError(pos, "unterminated string");
        char c = src_[i_];
        if (c == quote) {
            advance();
            return out;
        }
        if (c == '\\') {
            readEscape(out, pos);
        } else {
            out += c;
            advance();
        }
    }
}

// Reads the escape sequence at the backslash into OUT.
void Lexer::readEscape(std::string& out, Position stringPos) {
    Position escape = here();
    advance();
    // A backslash at the end of the text counts as an unterminated string and is reported at the
    // opening quote.
    if (i_ >= src_.size()) throw SyntaxError(stringPos, "unterminated string");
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
        // Any other escaped character stands for itself, which covers \\, \" and \', and also
        // turns "\q" into "q".
        default: out += e; break;
    }
}

}  // namespace kelvorn::asc
