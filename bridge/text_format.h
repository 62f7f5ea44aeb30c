// The text format of the bridge: every command from a movie and every answer to it is a
// plain wide text built from the tokens below. These helpers are shared by the
// dispatcher, the runtime modules, the manifest and the event texts, so each rule lives
// in exactly one place. Nothing here touches the operating system.
//
// Texts are std::wstring: UTF-16 code units on Windows, UTF-32 natively. Every rule works
// on code units and only ever looks for ASCII tokens, so both builds behave alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn::bridge {

using TextList = std::vector<std::wstring>;

namespace token {
inline constexpr std::wstring_view argumentMarker = L"<{vorn}>";
inline constexpr std::wstring_view argumentMarkerXml = L"&lt;{vorn}&gt;";
inline constexpr std::wstring_view argumentSeparator = L",";
inline constexpr std::wstring_view callSeparator = L"!}}v{}!";
inline constexpr std::wstring_view eventSeparator = L"{}";
inline constexpr std::wstring_view field = L"<{v}>";
inline constexpr std::wstring_view record = L"<{!v!}>";
inline constexpr std::wstring_view classHeader = L"<{!!v!!}>";
inline constexpr std::wstring_view entryEnd = L"<{!v!!}>";
// The FlashVars entry through which every form's movie learns its own form id text.
inline constexpr std::wstring_view formIdVariable = L"kelFormId";
}  // namespace token

// Replaces every occurrence of `from`, left to right, never rescanning inserted text.
// An empty `from` changes nothing.
void replaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to);

// Appends every piece between separators to `pieces`, empty ones included. An empty text
// gives one empty piece, an empty separator the whole text. True when more than one piece
// was produced.
bool split(std::wstring_view text, std::wstring_view separator, TextList& pieces);
std::wstring join(const TextList& pieces, std::wstring_view separator);

std::wstring intToText(std::int32_t value);

// A form index as the form id text: six digits with leading zeros ("%.6d").
std::wstring formIdText(std::int32_t index);

// Reads a number the way the host reads every number that arrives as text: leading
// white space, an optional sign, decimal digits up to the first other character; no
// digits gives 0 and values beyond 32 bits saturate (wcstol with a 32-bit long).
std::int32_t textToInt(std::wstring_view text);

// Both take the text unchanged unless it starts and ends with a double quote.
std::wstring unquote(std::wstring_view text);
std::wstring quoteEscape(std::wstring_view text);

// An array reply value ("[" quoted pieces "]") from a list text split at `separator`.
std::wstring arrayText(std::wstring_view listText, std::wstring_view separator);

// The three texts of one ExternalInterface request, read without any XML decoding.
struct Request {
    std::wstring commandName;
    std::wstring formIdText;
    std::wstring parameterText;
};
Request readRequest(std::wstring_view request);
// The same three texts as views into `request`, for the dispatcher's hot path.
struct RequestView {
    std::wstring_view commandName;
    std::wstring_view formIdText;
    std::wstring_view parameterText;
};
RequestView readRequestView(std::wstring_view request);

// The arguments of a parameter text with the movie's escapes undone (the wire decoding).
// The forms with a list fill it in place, reusing the strings already in it.
TextList splitArguments(std::wstring_view parameterText);
void splitArguments(std::wstring_view parameterText, TextList& arguments);
// The dispatcher's own decoding applied to each argument after splitting.
void decodeArgument(std::wstring& argument);
// Both of the above: what a method receives.
TextList decodeArguments(std::wstring_view parameterText);
void decodeArguments(std::wstring_view parameterText, TextList& arguments);

// A method's reply made safe for the ExternalInterface return value, which the player
// XML-decodes before the movie sees it.
std::wstring escapeReply(std::wstring_view reply);

// Host-to-movie calls. `joinedArguments` is the argument list already joined with
// token::callSeparator. The variable text is set as it stands; the two CallFunction
// requests are XML, so their name and arguments are escaped there ("&", "<", ">", '"').
std::wstring variableCallText(std::wstring_view function, std::wstring_view joinedArguments);
std::wstring callbackRequest(std::wstring_view function, std::wstring_view joinedArguments);
std::wstring directCallRequest(std::wstring_view function, const TextList& arguments);

// Splits `argumentText` at `separator` and re-joins it with token::callSeparator.
std::wstring rejoinArguments(std::wstring_view argumentText, std::wstring_view separator);

}  // namespace kelvorn::bridge
