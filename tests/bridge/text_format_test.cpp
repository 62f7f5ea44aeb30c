// The bridge's text rules, checked as the movie and the host see them: what the glue
// movie sends must arrive as the string it started from, and what a method replies must
// reach the movie's deserialiser in the form it reads.
#include "bridge/text_format.h"

#include <gtest/gtest.h>

using namespace kelvorn::bridge;

namespace {

// What the glue movie does to a string argument before sending it.
std::wstring movieEscape(std::wstring s) {
    replaceAll(s, L",", L"@co@");
    replaceAll(s, L"\"", L"@dq@");
    replaceAll(s, L"&", L"@amp@");
    return s;
}

// What the player does to a string element of the request.
std::wstring xmlEscape(std::wstring_view s) {
    std::wstring out;
    for (wchar_t c : s) {
        switch (c) {
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            case L'&': out += L"&amp;"; break;
            case L'"': out += L"&quot;"; break;
            case L'\'': out += L"&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// The parameter text of a call with string arguments, as it sits inside the request.
std::wstring wireParameters(const TextList& arguments) {
    if (arguments.empty()) return L"";
    std::wstring text = L"<{vorn}>\"";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i) text += L"\",\"";
        text += movieEscape(arguments[i]);
    }
    text += L"\"";
    return xmlEscape(text);
}

TEST(ReplaceAll, NeverRescansInsertedText) {
    struct Case { std::wstring text, from, to, expected; } cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa"},
        {L"\\\\\\", L"\\\\", L"\\", L"\\\\"},
        {L"abcabc", L"bc", L"", L"aa"},
        {L"abc", L"", L"x", L"abc"},
        {L"", L"a", L"b", L""},
    };
    for (auto& c : cases) {
        std::wstring text = c.text;
        replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << "from '" << std::string(c.from.begin(), c.from.end()) << "'";
    }
}

TEST(Split, KeepsEmptyPiecesAndReportsMoreThanOne) {
    struct Case { std::wstring text, separator; TextList pieces; bool many; } cases[] = {
        {L"a,b", L",", {L"a", L"b"}, true},
        {L",a,,", L",", {L"", L"a", L"", L""}, true},
        {L"", L",", {L""}, false},
        {L"a,b", L"", {L"a,b"}, false},
        {L"x!}}v{}!y", L"!}}v{}!", {L"x", L"y"}, true},
    };
    for (auto& c : cases) {
        TextList pieces{L"kept"};
        EXPECT_EQ(split(c.text, c.separator, pieces), c.many);
        TextList expected{L"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected);
    }
    EXPECT_EQ(join({}, L","), L"");
    EXPECT_EQ(join({L"a", L"", L"b"}, L"|"), L"a||b");
}

TEST(Numbers, ReadAndWriteLikeTheHost) {
    EXPECT_EQ(intToText(0), L"0");
    EXPECT_EQ(intToText(-2147483647 - 1), L"-2147483648");
    EXPECT_EQ(intToText(2147483647), L"2147483647");
    // Form id texts as "%.6d" writes them.
    EXPECT_EQ(formIdText(0), L"000000");
    EXPECT_EQ(formIdText(12), L"000012");
    EXPECT_EQ(formIdText(1234567), L"1234567");
    EXPECT_EQ(formIdText(-3), L"-000003");
    EXPECT_EQ(formIdText(-2147483647 - 1), L"-2147483648");
    struct Case { std::wstring text; int32_t value; } cases[] = {
        {L"000002", 2}, {L"", 0}, {L"abc", 0}, {L"  -12x", -12}, {L"+7", 7},
        {L"99999999999", 2147483647}, {L"-99999999999", -2147483647 - 1},
    };
    for (auto& c : cases) EXPECT_EQ(textToInt(c.text), c.value);
}

TEST(Quoting, OnlyTextsQuotedAtBothEnds) {
    EXPECT_EQ(unquote(L"\"abc\""), L"abc");
    EXPECT_EQ(unquote(L"\"abc"), L"\"abc");
    EXPECT_EQ(unquote(L"\""), L"");
    EXPECT_EQ(unquote(L""), L"");
    EXPECT_EQ(quoteEscape(L"\"a\"b\""), L"@q@a@q@b@q@");
    EXPECT_EQ(quoteEscape(L"a\"b"), L"a\"b");
    EXPECT_EQ(arrayText(L"a|b", L"|"), L"[\"a\",\"b\"]");
    EXPECT_EQ(arrayText(L"\"a|b\"c\"", L"|"), L"[\"a\",\"b@q@c\"]");
    EXPECT_EQ(arrayText(L"", L"|"), L"[]");
    EXPECT_EQ(arrayText(L"a||", L"|"), L"[\"a\",\"\",\"\"]");
}

TEST(ReadRequest, TakesTheThreeTextsWithoutDecoding) {
    auto r = readRequest(
        L"<invoke name=\"kel.Application.Timer.start\" returntype=\"xml\"><arguments><string>000001</string>"
        L"<string>&lt;{vorn}&gt;&quot;1&quot;</string><string>ignored</string></arguments></invoke>");
    EXPECT_EQ(r.commandName, L"kel.Application.Timer.start");
    EXPECT_EQ(r.formIdText, L"000001");
    EXPECT_EQ(r.parameterText, L"&lt;{vorn}&gt;&quot;1&quot;");

    struct Case { std::wstring request, name, id, parameters; } cases[] = {
        {L"", L"", L"", L""},
        {L"<invoke name=kel.x><arguments><string>000000</string></arguments></invoke>", L"", L"000000", L""},
        {L"<invoke name=\"kel.a.b\"><arguments></arguments></invoke>", L"kel.a.b", L"", L""},
        {L"<invoke name=\"kel.a.b", L"", L"", L""},
        {L"<invoke name=\"a\"><string>1</string><string>unterminated", L"a", L"1", L""},
        {L"<invoke name=\"a\"><string>1", L"a", L"", L""},
    };
    for (auto& c : cases) {
        auto got = readRequest(c.request);
        EXPECT_EQ(got.commandName, c.name);
        EXPECT_EQ(got.formIdText, c.id);
        EXPECT_EQ(got.parameterText, c.parameters);
    }
}

TEST(Arguments, StringsFromTheMovieArriveUnchanged) {
    const TextList sent[] = {
        {L"1,2"},
        {L"say \"hi\"", L"<b>bold</b>", L"it's"},
        {L"a&b", L"@co@ stays?", L"x"},
        {L"1", L"500", L"true"},
        {L""},
        {L"", L""},
        {L"C:\\temp\\file.txt"},
    };
    for (const TextList& arguments : sent) {
        TextList expected = arguments;
        // The glue movie's own "@co@" text is indistinguishable from an escaped comma.
        for (auto& a : expected) replaceAll(a, L"@co@", L",");
        EXPECT_EQ(decodeArguments(wireParameters(arguments)), expected) << arguments.size();
    }
}

TEST(Arguments, EdgeCasesOfTheParameterText) {
    struct Case { std::wstring parameters; TextList arguments; } cases[] = {
        {L"", {}},
        {L"no marker", {}},
        {L"<{vorn}>", {L""}},
        {L"&lt;{vorn}&gt;", {L""}},
        // Two arguments of the unescaped form and the sender-only escapes.
        {L"<{vorn}>a,b", {L"a", L"b"}},
        {L"<{vorn}>@q@c@q@|@c@q@c@|@c@|@q@", {L"\"c\"|\",\"|,|\""}},
        // A backslash before a double quote: both characters are gone.
        {L"&lt;{vorn}&gt;&quot;a\\@dq@b&quot;", {L"ab"}},
        {L"&lt;{vorn}&gt;&quot;&amp;lt;&quot;", {L"&amp;lt;"}},
        // Quotes are taken out once, never from what taking them out joined.
        {L"&lt;{vorn}&gt;&qu&quot;ot;,&quot,&quot;&quot;&quot;", {L"&quot;", L"&quot", L""}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(decodeArguments(c.parameters), c.arguments) << c.parameters.size();
        // Decoding into a list that held a longer command's arguments gives the same.
        TextList reused = {L"an argument of the command before", L"x", L"y", L"z"};
        decodeArguments(c.parameters, reused);
        EXPECT_EQ(reused, c.arguments) << c.parameters.size();
    }
}

TEST(EscapeReply, WhatTheDeserialiserExpects) {
    struct Case { std::wstring reply, escaped; } cases[] = {
        {L"\"abc\"", L"&quot;abc&quot;"},
        {L"\"a\"b\"", L"&quot;a@q@b&quot;"},
        {L"[\"a\",\"b\"]", L"[&quot;a&quot;,&quot;b&quot;]"},
        {L"[\"a\"b\"", L"[&quot;a&quot;b&quot;"},
        {L"\"C:\\x\"", L"&quot;C:\\\\x&quot;"},
        {L"true", L"true"},
        {L"", L""},
        {L"\"", L"&quot;"},
        {L"<*><a b=\"1\"/></*>", L"&lt;*&gt;&lt;a b=@q@1@q@/&gt;&lt;/*&gt;"},
        {L"{\"k\":\"v\"}", L"{@q@k@q@:@q@v@q@}"},
        // "&" is escaped once, before anything else, so a literal entity survives the
        // player's decoding; "'" needs no escape in text content.
        {L"'&'", L"'&amp;'"},
        {L"\"a&b<c>&lt;\"", L"&quot;a&amp;b&lt;c&gt;&amp;lt;&quot;"},
        {L"[\"R&D\"]", L"[&quot;R&amp;D&quot;]"},
        {L"<*><a>&amp;</a></*>", L"&lt;*&gt;&lt;a&gt;&amp;amp;&lt;/a&gt;&lt;/*&gt;"},
    };
    for (auto& c : cases) EXPECT_EQ(escapeReply(c.reply), c.escaped);
}

TEST(MovieCalls, TheThreeForms) {
    EXPECT_EQ(variableCallText(L"onX", rejoinArguments(L"a,b", L",")), L"onX!}}v{}!a!}}v{}!b");
    EXPECT_EQ(rejoinArguments(L"a,b", L""), L"a,b");
    EXPECT_EQ(callbackRequest(L"onX", L"a"),
              L"<invoke name=\"KELAS3EVENTCALLBACK\"><arguments><string>onX!}}v{}!a</string></arguments></invoke>");
    EXPECT_EQ(directCallRequest(L"f", {L"a", L"b"}),
              L"<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string><string>b</string>"
              L"</arguments></invoke>");
    EXPECT_EQ(directCallRequest(L"f", {}), L"<invoke name=\"f\" returntype=\"xml\"><arguments></arguments></invoke>");
}

// The player XML-decodes both requests, so every text must arrive escaped exactly once;
// the variable text is no XML and stays as it is.
TEST(MovieCalls, RequestTextsAreXmlEscaped) {
    struct Case { std::wstring text, escaped; } cases[] = {
        {L"a&b", L"a&amp;b"},
        {L"<b>&</b>", L"&lt;b&gt;&amp;&lt;/b&gt;"},
        {L"&lt;", L"&amp;lt;"},
        {L"say \"hi\"", L"say &quot;hi&quot;"},
        {L"it's", L"it's"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(callbackRequest(L"on" + c.text, c.text),
                  L"<invoke name=\"KELAS3EVENTCALLBACK\"><arguments><string>on" + c.escaped + L"!}}v{}!" + c.escaped +
                      L"</string></arguments></invoke>");
        EXPECT_EQ(directCallRequest(c.text, {c.text, L"x"}),
                  L"<invoke name=\"" + c.escaped + L"\" returntype=\"xml\"><arguments><string>" + c.escaped +
                      L"</string><string>x</string></arguments></invoke>");
        EXPECT_EQ(variableCallText(c.text, c.text), c.text + L"!}}v{}!" + c.text);
    }
}

}  // namespace
