// The SDK's replies, argument readers, method barrier and numbered objects, the FileSystem
// module's base64 and the SQLite module's numbers, natively: they need no system.
#include "module_sdk.h"
#include "modules/filesystem/base64.h"
#include "modules/sqlite/real_reply.h"
#include "numbered_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace kelvorn {
namespace {

namespace reply = sdk::reply;

// Strings are quoted, with each inner double quote written as "@q@" while backslashes and angle
// brackets pass unchanged. Numbers are written with no exponent and no trailing ".0", so 1e20 is
// written out in full and 2.0 gives "2". NaN and infinity become null, and a date is its
// milliseconds between '#' signs. An error object turns the double quotes in its message into
// single quotes.
TEST(SdkReplies, WriteTheBridgeValueSyntax) {
    const struct {
        std::wstring written, expected;
    } cases[] = {
        {reply::string(L"a \"b\" C:\\d <e>"), L"\"a @q@b@q@ C:\\d <e>\""},
        {reply::string(L""), L"\"\""},
        {reply::number(-12), L"-12"},
        {reply::number(4294967295u), L"4294967295"},
        {reply::number(3.25), L"3.25"},
        {reply::number(-0.5), L"-0.5"},
        {reply::number(1e20), L"100000000000000000000"},
        {reply::number(2.0), L"2"},
        {reply::number(std::nan("")), L"null"},
        {reply::number(INFINITY), L"null"},
        {reply::boolean(true), L"true"},
        {reply::null(), L"null"},
        {reply::none(), L""},
        {reply::date(1700000000000LL), L"#1700000000000#"},
        {reply::strings({L"a\"", L"b"}), L"[\"a@q@\",\"b\"]"},
        {reply::array({}), L"[]"},
        {reply::object({{L"n", L"1"}, {L"s", reply::string(L"x")}}), L"{\"n\":1,\"s\":\"x\"}"},
        {reply::error(L"denied", L"say \"no\""), L"{\"error\":\"denied\",\"message\":\"say 'no'\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

// The message of the failure a reader throws, or "" when it read the value.
template <typename Read>
std::wstring failureOf(Read read) {
    try {
        read();
    } catch (const sdk::Failure& failure) {
        // Every failure a reader throws must carry this code; any other exception is not caught
        // here and fails the test.
        EXPECT_EQ(failure.code, L"badArgument");
        return failure.message;
    }
    return {};
}

TEST(SdkArguments, ReadStrictlyAndNameTheArgument) {
    // Chosen edges: "x1" starts with a letter, "" is empty, "TRUE" differs from "true" only in
    // case, "9223372036854775808" is one past the largest signed 64-bit value, and "+3" has an
    // explicit sign.
    const ArgumentList list = {L"42", L"-7", L"x1", L"", L"true", L"TRUE", L"1.5e3", L"9223372036854775808", L"+3"};
    const sdk::Arguments a(list);
    EXPECT_EQ(a.integer(0), 42);
    EXPECT_EQ(a.integer(1), -7);
    // A leading plus is accepted, so "+3" reads as 3.
    EXPECT_EQ(a.integer(8), 3);
    // Index 20 is past the nine arguments, so the second parameter is returned instead of a
    // failure.
    EXPECT_EQ(a.integer(20, 5), 5) << "a missing optional argument takes its fallback";
    EXPECT_DOUBLE_EQ(a.number(6), 1500.0);
    EXPECT_TRUE(a.boolean(4));
    EXPECT_EQ(a.text(3), L"");
    EXPECT_EQ(a.text(20, L"fallback"), L"fallback");

    // Messages count arguments from 1 while indexes start at 0, so index 2 is reported as
    // "argument 3". 42 fails the bounds 0 to 10 given as extra parameters. "TRUE" is refused, so
    // booleans are read case-sensitively, and text(9) has no fallback, so the missing argument
    // fails.
    const struct {
        std::function<void()> read;
        std::wstring message;
    } failures[] = {
        {[&] { a.integer(2); }, L"argument 3: not an integer"},
        {[&] { a.integer(3); }, L"argument 4: not an integer"},
        {[&] { a.integer(7); }, L"argument 8: out of range"},
        {[&] { a.integer(0, 0, 10); }, L"argument 1: out of range (0 to 10)"},
        {[&] { a.number(2); }, L"argument 3: not a number"},
        {[&] { a.boolean(5); }, L"argument 6: not true or false"},
        {[&] { a.nonEmpty(3); }, L"argument 4: empty"},
        {[&] { a.text(9); }, L"argument 10: missing"},
    };
    for (const auto& f : failures) EXPECT_EQ(failureOf(f.read), f.message);
}

// A form with no overrides; every body here ignores the form it is given.
class NoForm : public FormInterface {};

// Whatever a body returns or throws must come out of invoke as a reply. A reader's failure and an
// sdk::Failure keep their code and message, a std::exception becomes "failed" with its what()
// text, and any other thrown value becomes "failed" with "unexpected error".
TEST(SdkMethod, StopsEveryExceptionAtTheBoundary) {
    NoForm form;
    const ArgumentList none;
    const struct {
        sdk::Method::Body body;
        std::wstring reply;
    } cases[] = {
        {[](FormInterface&, const sdk::Arguments& a) { return reply::string(a.text(0)); },
         L"{\"error\":\"badArgument\",\"message\":\"argument 1: missing\"}"},
        {[](FormInterface&, const sdk::Arguments&) -> std::wstring { throw sdk::Failure(L"notFound", L"gone"); },
         L"{\"error\":\"notFound\",\"message\":\"gone\"}"},
        {[](FormInterface&, const sdk::Arguments&) -> std::wstring { throw std::runtime_error("broken"); },
         L"{\"error\":\"failed\",\"message\":\"broken\"}"},
        {[](FormInterface&, const sdk::Arguments&) -> std::wstring { throw 7; },
         L"{\"error\":\"failed\",\"message\":\"unexpected error\"}"},
        {[](FormInterface&, const sdk::Arguments&) { return reply::boolean(true); }, L"true"},
    };
    for (const auto& c : cases) {
        sdk::Method method(L"m", c.body);
        EXPECT_EQ(std::wstring(method.invoke(&form, none)), c.reply);
    }
    sdk::Method method(L"m", [](FormInterface&, const sdk::Arguments&) { return reply::boolean(true); });
    // A null form is refused with notFound before the body runs, even though this body would
    // succeed.
    EXPECT_EQ(std::wstring(method.invoke(nullptr, none)), L"{\"error\":\"notFound\",\"message\":\"no calling form\"}");
    EXPECT_EQ(method.name(), L"m");
}

TEST(FileSystemBase64, RoundTripsAndRefusesWhatIsNotBase64) {
    using modules::files::fromBase64;
    using modules::files::toBase64;
    // Lengths 0 to 4 cover every remainder modulo 3, so all three padding cases are round-tripped.
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, {0}, {0, 1}, {0, 1, 2}, {255, 254, 253, 252}}) {
        EXPECT_EQ(fromBase64(toBase64(bytes)), bytes);
    }
    // Six bytes encode to eight characters with no padding.
    EXPECT_EQ(toBase64({0, 1, 2, 3, 254, 255}), L"AAECA/7/");
    EXPECT_EQ(fromBase64(L"AQID\nBA=="), (std::vector<std::uint8_t>{1, 2, 3, 4})) << "line breaks are skipped";
    // Refused: lengths that are not a multiple of four, padding in the middle, three pad
    // characters, data after a padded group, and characters outside the alphabet. Refusal is an
    // empty optional, not an exception.
    for (const wchar_t* bad : {L"A", L"AAA", L"AA=A", L"AA==AAAA", L"A===", L"not base64!"}) {
        EXPECT_FALSE(fromBase64(bad).has_value()) << bad;
    }
}

TEST(SdkNumberedObjects, NumbersAreNeverReusedAndUnknownOnesAreErrors) {
    // The name given here appears in notFound messages, as in "no open thing 1".
    sdk::NumberedObjects<std::wstring> open(L"thing");
    EXPECT_EQ(open.add(L"a"), 1);
    EXPECT_EQ(open.add(L"b"), 2);
    const ArgumentList one{L"1"}, two{L"2"}, three{L"3"}, word{L"x"};
    open.remove(sdk::Arguments(one), 0);
    // Number 1 was removed, yet the next add gets 3, because numbers keep counting up instead of
    // filling gaps.
    EXPECT_EQ(open.add(L"c"), 3) << "a closed number is not given again";
    EXPECT_EQ(open.at(sdk::Arguments(two), 0), L"b");
    EXPECT_EQ(open.at(sdk::Arguments(three), 0), L"c");
    // Tries to remove the object numbered by argument 0 of the list and returns the failure's code
    // and message, or "no failure".
    const auto failure = [&](const ArgumentList& list) {
        try {
            open.remove(sdk::Arguments(list), 0);
        } catch (const sdk::Failure& f) {
            return f.code + L" " + f.message;
        }
        return std::wstring(L"no failure");
    };
    EXPECT_EQ(failure(one), L"notFound no open thing 1");
    EXPECT_EQ(failure(word), L"badArgument argument 1: not an integer");
    // clear drops every open object, so number 2, open until now, becomes unknown too.
    open.clear();
    EXPECT_EQ(failure(two), L"notFound no open thing 2");
}

TEST(SQLiteRealReply, FifteenDigitsAndNoExponent) {
    using modules::sqlite::realReply;
    const struct {
        double value;
        const wchar_t* expected;
    } cases[] = {
        {2.5, L"2.5"},          {-3.0, L"-3"},
        {1.0 / 3, L"0.333333333333333"},
        {0.1 + 0.2, L"0.3"},    {123456.789, L"123456.789"},
        {1e20, L"100000000000000000000"},
        {-2.5e-7, L"-0.00000025"},
        {1.5e-12, L"0.0000000000015"},
        {std::nan(""), L"null"}, {-INFINITY, L"null"},
    };
    for (const auto& c : cases) EXPECT_EQ(realReply(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace kelvorn
