#include "bridge/text_format.h"

#include <algorithm>
#include <limits>

namespace kelvorn::bridge {

using namespace std::string_view_literals;  // lengths known at compile time: no wcslen per call

namespace {
// Whether an escape of the movie's argument texts may start in text: they all start with
// "&" or "@", and a quote is taken out when escaped with a backslash.
bool mayHoldEscapes(std::wstring_view text, bool withBackslash) {
    return std::any_of(text.begin(), text.end(),
                       [&](wchar_t c) { return c == L'&' || c == L'@' || (withBackslash && c == L'\\'); });
}

bool startsAt(std::wstring_view text, std::size_t at, std::wstring_view token) {
    if (text.size() - at < token.size()) return false;
    for (std::size_t i = 0; i < token.size(); ++i)
        if (text[at + i] != token[i]) return false;
    return true;
}

// The first `token` (never empty) at or after `from`. The library's find compares each
// candidate through a call to wmemcmp, which costs more than the comparison itself on the
// short tokens of a command; finding the candidates stays with wmemchr, which is fast on
// long texts.
std::size_t findToken(std::wstring_view text, std::wstring_view token, std::size_t from = 0) {
    using Traits = std::wstring_view::traits_type;
    if (token.size() > text.size()) return std::wstring_view::npos;
    const std::size_t last = text.size() - token.size();
    while (from <= last) {
        const wchar_t* candidate = Traits::find(text.data() + from, last - from + 1, token[0]);
        if (!candidate) break;
        const std::size_t at = static_cast<std::size_t>(candidate - text.data());
        if (startsAt(text, at, token)) return at;
        from = at + 1;
    }
    return std::wstring_view::npos;
}
}  // namespace

void replaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    if (from.empty()) return;
    std::size_t at = text.find(from);
    if (at == std::wstring::npos) return;  // the common case: no copy at all
    std::wstring out;
    out.reserve(text.size() + (to.size() > from.size() ? 16 : 0));
    std::size_t start = 0;
    while (at != std::wstring::npos) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
        at = text.find(from, start);
    }
    out.append(text, start, std::wstring::npos);
    text.swap(out);
}

bool split(std::wstring_view text, std::wstring_view separator, TextList& pieces) {
    if (separator.empty()) {
        pieces.emplace_back(text);
        return false;
    }
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        pieces.emplace_back(text.substr(start, at == std::wstring_view::npos ? std::wstring_view::npos : at - start));
        ++count;
        if (at == std::wstring_view::npos) break;
        start = at + separator.size();
    }
    return count > 1;
}

std::wstring join(const TextList& pieces, std::wstring_view separator) {
    std::wstring out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out.append(separator);
        out.append(pieces[i]);
    }
    return out;
}

std::wstring intToText(std::int32_t value) {
    // Built by hand: swprintf differs between the two C libraries, this does not.
    wchar_t buffer[12];
    wchar_t* end = buffer + 12;
    wchar_t* p = end;
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        *--p = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--p = L'-';
    return std::wstring(p, end);
}

std::wstring formIdText(std::int32_t index) {
    std::wstring digits = intToText(index);
    const std::size_t sign = index < 0 ? 1 : 0;
    if (digits.size() - sign < 6) digits.insert(sign, 6 - (digits.size() - sign), L'0');
    return digits;
}

std::int32_t textToInt(std::wstring_view text) {
    std::size_t i = 0;
    auto space = [](wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); };
    while (i < text.size() && space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Past every 32-bit value: the digits still to come cannot bring it back.
        if (value > std::int64_t{highest} + 1) return negative ? lowest : highest;
    }
    if (negative) value = -value;
    if (value > highest) return highest;
    return static_cast<std::int32_t>(value);
}

namespace {
bool quoted(std::wstring_view text) {
    return !text.empty() && text.front() == L'"' && text.back() == L'"';
}
}  // namespace

std::wstring unquote(std::wstring_view text) {
    if (!quoted(text)) return std::wstring(text);
    // A lone double quote is both first and last: it leaves nothing.
    return text.size() < 2 ? std::wstring() : std::wstring(text.substr(1, text.size() - 2));
}

std::wstring quoteEscape(std::wstring_view text) {
    std::wstring out(text);
    if (quoted(text)) replaceAll(out, L"\""sv, L"@q@"sv);
    return out;
}

std::wstring arrayText(std::wstring_view listText, std::wstring_view separator) {
    if (listText.empty()) return L"[]";
    TextList pieces;
    split(unquote(listText), separator, pieces);
    std::wstring out = L"[";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += L',';
        replaceAll(pieces[i], L"\""sv, L"@q@"sv);
        out += L'"';
        out += pieces[i];
        out += L'"';
    }
    out += L']';
    return out;
}

RequestView readRequestView(std::wstring_view request) {
    RequestView result;
    constexpr std::wstring_view open = L"<string>";
    constexpr std::wstring_view close = L"</string>";

    std::size_t first = request.find(L'"');
    if (first != std::wstring_view::npos) {
        std::size_t second = request.find(L'"', first + 1);
        if (second != std::wstring_view::npos) result.commandName = request.substr(first + 1, second - first - 1);
    }

    std::size_t idStart = findToken(request, open);
    if (idStart == std::wstring_view::npos) return result;
    idStart += open.size();
    std::size_t idEnd = findToken(request, close, idStart);
    if (idEnd == std::wstring_view::npos) return result;
    result.formIdText = request.substr(idStart, idEnd - idStart);

    std::size_t parametersStart = findToken(request, open, idEnd + close.size());
    if (parametersStart == std::wstring_view::npos) return result;
    parametersStart += open.size();
    std::size_t parametersEnd = findToken(request, close, parametersStart);
    if (parametersEnd == std::wstring_view::npos) return result;
    result.parameterText = request.substr(parametersStart, parametersEnd - parametersStart);
    return result;
}

Request readRequest(std::wstring_view request) {
    const RequestView view = readRequestView(request);
    return {std::wstring(view.commandName), std::wstring(view.formIdText), std::wstring(view.parameterText)};
}

void splitArguments(std::wstring_view parameterText, TextList& arguments) {
    std::size_t marker = findToken(parameterText, token::argumentMarkerXml);
    std::size_t markerSize = token::argumentMarkerXml.size();
    if (marker == std::wstring_view::npos) {
        marker = findToken(parameterText, token::argumentMarker);
        markerSize = token::argumentMarker.size();
    }
    if (marker == std::wstring_view::npos) {
        arguments.clear();
        return;
    }

    // Everything after the marker, split at commas, without the quotes the movie put
    // around each argument. A quote entity holds no comma, so taking the quotes out of
    // each piece is taking them out of the whole text before splitting it.
    constexpr std::wstring_view quote = L"&quot;";
    const std::wstring_view tail = parameterText.substr(marker + markerSize);
    // The list's own strings are reused in order; it grows only past them.
    std::size_t index = 0;
    auto startArgument = [&] {
        if (index == arguments.size()) arguments.emplace_back();
        else arguments[index].clear();
    };
    startArgument();
    std::size_t kept = 0;  // the start of the characters not yet appended
    for (std::size_t at = 0; at < tail.size();) {
        if (tail[at] == L',') {
            arguments[index].append(tail.data() + kept, at - kept);
            ++index;
            startArgument();
            kept = ++at;
        } else if (tail[at] == L'&' && startsAt(tail, at, quote)) {
            arguments[index].append(tail.data() + kept, at - kept);
            kept = at += quote.size();
        } else {
            ++at;
        }
    }
    arguments[index].append(tail.data() + kept, tail.size() - kept);
    arguments.resize(index + 1);

    for (std::wstring& argument : arguments) {
        if (!mayHoldEscapes(argument, false)) continue;  // most arguments have none
        replaceAll(argument, L"&apos;"sv, L"'"sv);
        replaceAll(argument, L"@co@"sv, L","sv);
        replaceAll(argument, L"@dq@"sv, L"\""sv);
        replaceAll(argument, L"@q@c@q@"sv, L"\"c\""sv);
        replaceAll(argument, L"@c@q@c@"sv, L"\",\""sv);
        replaceAll(argument, L"@c@"sv, L","sv);
        replaceAll(argument, L"@q@"sv, L"\""sv);
    }
}

TextList splitArguments(std::wstring_view parameterText) {
    TextList arguments;
    splitArguments(parameterText, arguments);
    return arguments;
}

void decodeArgument(std::wstring& argument) {
    if (!mayHoldEscapes(argument, true)) return;
    replaceAll(argument, L"\\\""sv, L""sv);
    replaceAll(argument, L"&lt;"sv, L"<"sv);
    replaceAll(argument, L"&gt;"sv, L">"sv);
    replaceAll(argument, L"@amp@"sv, L"&"sv);
}

void decodeArguments(std::wstring_view parameterText, TextList& arguments) {
    splitArguments(parameterText, arguments);
    for (std::wstring& argument : arguments) decodeArgument(argument);
}

TextList decodeArguments(std::wstring_view parameterText) {
    TextList arguments;
    decodeArguments(parameterText, arguments);
    return arguments;
}

std::wstring escapeReply(std::wstring_view reply) {
    std::wstring out;
    if (reply.empty()) return out;
    out.reserve(reply.size() + 16);
    // The outer quotes of a string become entities; quotes inside become "@q@" unless
    // the reply is an array, whose quotes the movie's deserialiser reads itself.
    const bool array = reply.front() == L'[' || reply.back() == L']';
    const std::size_t last = reply.size() - 1;
    std::size_t kept = 0;  // the start of the characters not yet appended
    for (std::size_t i = 0; i < reply.size(); ++i) {
        std::wstring_view escaped;
        switch (reply[i]) {
            case L'"': escaped = i == 0 || i == last || array ? L"&quot;"sv : L"@q@"sv; break;
            // "&" is escaped like "<" and ">": the player decodes every entity, so a
            // raw "&" would make the return value malformed and a literal "&lt;" in a
            // value would reach the movie as "<".
            case L'&': escaped = L"&amp;"sv; break;
            case L'<': escaped = L"&lt;"sv; break;
            case L'>': escaped = L"&gt;"sv; break;
            case L'\\': escaped = L"\\\\"sv; break;
            default: continue;
        }
        out.append(reply.data() + kept, i - kept).append(escaped);
        kept = i + 1;
    }
    out.append(reply.data() + kept, reply.size() - kept);
    return out;
}

std::wstring variableCallText(std::wstring_view function, std::wstring_view joinedArguments) {
    std::wstring out(function);
    out += token::callSeparator;
    out += joinedArguments;
    return out;
}

namespace {
// Text content and attribute values of a CallFunction request: the player decodes them,
// so the movie receives exactly the characters the host meant.
void appendXmlEscaped(std::wstring& out, std::wstring_view text) {
    for (const wchar_t c : text) {
        switch (c) {
            case L'&': out += L"&amp;"sv; break;
            case L'<': out += L"&lt;"sv; break;
            case L'>': out += L"&gt;"sv; break;
            case L'"': out += L"&quot;"sv; break;
            default: out += c;
        }
    }
}
}  // namespace

std::wstring callbackRequest(std::wstring_view function, std::wstring_view joinedArguments) {
    std::wstring out = L"<invoke name=\"KELAS3EVENTCALLBACK\"><arguments><string>";
    appendXmlEscaped(out, function);
    appendXmlEscaped(out, token::callSeparator);
    appendXmlEscaped(out, joinedArguments);
    out += L"</string></arguments></invoke>"sv;
    return out;
}

std::wstring directCallRequest(std::wstring_view function, const TextList& arguments) {
    std::wstring out = L"<invoke name=\"";
    appendXmlEscaped(out, function);
    out += L"\" returntype=\"xml\"><arguments>"sv;
    for (const std::wstring& argument : arguments) {
        out += L"<string>"sv;
        appendXmlEscaped(out, argument);
        out += L"</string>"sv;
    }
    out += L"</arguments></invoke>"sv;
    return out;
}

std::wstring rejoinArguments(std::wstring_view argumentText, std::wstring_view separator) {
    TextList pieces;
    split(argumentText, separator, pieces);
    return join(pieces, token::callSeparator);
}

}  // namespace kelvorn::bridge
