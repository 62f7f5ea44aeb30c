// The dispatcher's answering of commands, without Windows: special commands, routing to
// a method with its decoded arguments, the runtime errors, the forms list, the trace.
#include "bridge/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include <memory>
#include <new>

using namespace kelvorn;
using testing::ElementsAre;

namespace {

// Stands in for the host side: traces and runtime errors go into the two lists the tests inspect
// instead of being shown, and the manifest environment is a default-constructed value.
class RecordingPlatform : public DispatcherPlatform {
public:
    void trace(std::wstring_view line) override { traces.emplace_back(line); }
    void showRuntimeError(const std::wstring& text) override { errors.push_back(text); }
    bridge::ManifestEnvironment manifestEnvironment() override { return {}; }
    std::vector<std::wstring> traces, errors;
};

// Fills the name and transparent fields inherited from FormInterface; formsList reports a form
// with transparent set as "transparent" and any other as "standard".
class TestForm : public FormInterface {
public:
    TestForm(std::wstring formName, bool layered = false) {
        name = std::move(formName);
        transparent = layered;
    }
};

// A method that remembers what it was called with and answers a fixed reply.
class EchoMethod : public MethodObject {
public:
    EchoMethod(std::wstring methodName, std::wstring reply) : methodName_(std::move(methodName)), reply_(std::move(reply)) {}
    // Counts the call and keeps the form and a copy of the arguments, then copies the fixed reply
    // into result so the returned pointer stays valid after invoke returns, until the next call
    // overwrites it.
    const wchar_t* invoke(FormInterface* form, const ArgumentList& arguments) override {
        ++calls;
        lastForm = form;
        lastArguments = arguments;
        result = reply_;
        return result.c_str();
    }
    std::wstring name() override { return methodName_; }
    int calls = 0;
    FormInterface* lastForm = nullptr;
    ArgumentList lastArguments;

private:
    std::wstring methodName_, reply_;
};

class TestModule : public RuntimeModule {
public:
    explicit TestModule(std::wstring moduleName) : RuntimeModule(L"tests", L"1.0.0", std::move(moduleName)) {}
    bool initialise() override { return true; }
    void tick() override {
        ++ticks;
        if (throwOnTick) throw std::runtime_error("a tick that throws");
    }
    // Creates the method with new and hands it to addMethod; the returned pointer is kept only for
    // reading calls and arguments, and the tests never delete a method the table accepted.
    EchoMethod* add(std::wstring methodName, std::wstring reply) {
        auto* method = new EchoMethod(std::move(methodName), std::move(reply));
        addMethod(method);
        return method;
    }
    int ticks = 0;
    bool throwOnTick = false;
};

// platform is declared before dispatcher, so it is constructed first and destroyed last; the
// dispatcher holds its address for the whole test.
class DispatcherTest : public testing::Test {
protected:
    RecordingPlatform platform;
    Dispatcher dispatcher{&platform};
};

TEST_F(DispatcherTest, SpecialCommands) {
    // Replies to kel.hasEI advance with each call: the same id 000000 gives 000000 and then
    // 000001, so the reply is not the id echoed back.
    EXPECT_EQ(dispatcher.dispatch(L"kel.hasEI", L"000000", L""), L"000000");
    EXPECT_EQ(dispatcher.dispatch(L"kel.hasEI", L"000000", L""), L"000001");
    EXPECT_EQ(dispatcher.dispatch(L"kel.hasEI", L"000001", L""), L"000002");
    EXPECT_EQ(dispatcher.dispatch(L"kel.initppsv", L"000000", L""), L"invalid");
    // kel.initialise's reply is checked only for its start, with its angle brackets already
    // escaped as &lt; and &gt;.
    EXPECT_EQ(dispatcher.dispatch(L"kel.initialise", L"000000", L"").rfind(L"Extensions&lt;{!!v!!}&gt;&lt;{!v!!}&gt;", 0), 0u);
    // The module part is taken verbatim, so "KEL" names no module: the reply is empty and exactly
    // one error reaches the platform.
    EXPECT_EQ(dispatcher.dispatch(L"KEL.hasEI", L"000000", L""), L"");  // case matters
    EXPECT_TRUE(platform.errors.size() == 1 && platform.errors[0] == L"Error: couldn't locate runtime module: KEL");
}

TEST_F(DispatcherTest, Flash9ReadyMarksTheCallingFormOnly) {
    TestForm main(L"main"), second(L"pop");
    dispatcher.addForm(0, &main);
    dispatcher.addForm(1, &second);
    // The six-digit text 000001 reaches the form added with id 1, while 000007 names no form and
    // is answered empty without touching either form.
    EXPECT_EQ(dispatcher.dispatch(L"kel.flash9ready", L"000001", L""), L"");
    EXPECT_EQ(dispatcher.dispatch(L"kel.flash9ready", L"000007", L""), L"");
    EXPECT_FALSE(main.actionScript3);
    EXPECT_TRUE(second.actionScript3);
}

TEST_F(DispatcherTest, RoutesByTheLastDotWithDecodedArgumentsAndEscapesTheReply) {
    TestForm main(L"main");
    dispatcher.addForm(0, &main);
    // The command below is split at its last dot, so the module is the three-part name
    // "kel.Application.Timer" and the method is "start".
    TestModule timer(L"kel.Application.Timer");
    EchoMethod* start = timer.add(L"start", L"\"ok \"1\" C:\\\"");
    dispatcher.registerModule(timer.name, &timer);

    const std::wstring reply = dispatcher.handleRequest(
        L"<invoke name=\"kel.Application.Timer.start\" returntype=\"xml\"><arguments><string>000000</string>"
        L"<string>&lt;{vorn}&gt;&quot;1&quot;,&quot;500&quot;,&quot;a@co@b@dq@&quot;</string></arguments></invoke>");
    // Outer quotes of the reply become &quot;, inner quotes become @q@ and each backslash is
    // doubled: "ok "1" C:\" turns into &quot;ok @q@1@q@ C:\\&quot;.
    EXPECT_EQ(reply, L"&quot;ok @q@1@q@ C:\\\\&quot;");
    EXPECT_EQ(start->calls, 1);
    EXPECT_EQ(start->lastForm, &main);
    // The escaped &lt;{vorn}&gt; opens the list, each &quot;-quoted item is one argument, and
    // inside an item @co@ becomes a comma and @dq@ a double quote, giving a,b".
    EXPECT_THAT(start->lastArguments, ElementsAre(L"1", L"500", L"a,b\""));
    // One trace line per command: the command name, " - ", the raw undecoded parameter text and a
    // newline.
    EXPECT_THAT(platform.traces,
                ElementsAre(L"kel.Application.Timer.start - &lt;{vorn}&gt;&quot;1&quot;,&quot;500&quot;,&quot;a@co@b@dq@&quot;\n"));
    EXPECT_TRUE(platform.errors.empty());
}

// The dispatcher keeps the last command's argument strings for the next one: each
// command must still see exactly its own arguments, also a command answered while a
// method runs (a method that pumps messages).
TEST_F(DispatcherTest, EveryCommandSeesItsOwnArguments) {
    TestForm main(L"main");
    dispatcher.addForm(0, &main);
    TestModule module(L"kel.Application");
    EchoMethod* echo = module.add(L"echo", L"");
    dispatcher.registerModule(module.name, &module);

    const std::wstring longText(300, L'x');
    // Counts and lengths vary from case to case so leftovers of a previous command would show: the
    // two-argument case follows a three-argument one, and empty parameters must give an empty
    // list, not the previous a and b.
    struct Case { std::wstring parameters; ArgumentList arguments; } cases[] = {
        {L"<{vorn}>first argument,second,third", {L"first argument", L"second", L"third"}},
        {L"<{vorn}>a,b", {L"a", L"b"}},
        {L"", {}},
        {L"<{vorn}>" + longText, {longText}},
        {L"<{vorn}>,,,,,,,,,,,,,,,,,,,,", ArgumentList(21)},
        {L"<{vorn}>last", {L"last"}},
    };
    // Twenty commas with nothing between them decode to 21 empty arguments, and parameter text
    // without the opening marker decodes to none.
    for (const Case& c : cases) {
        dispatcher.dispatch(L"kel.Application.echo", L"000000", c.parameters);
        EXPECT_EQ(echo->lastArguments, c.arguments) << c.parameters;
    }

    // Runs a second command while its own call is still in progress, then compares its arguments
    // with a copy taken before; unchanged stays false if decoding the inner command rewrote what
    // the outer call's arguments refer to.
    class NestingMethod : public MethodObject {
    public:
        explicit NestingMethod(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
        const wchar_t* invoke(FormInterface*, const ArgumentList& arguments) override {
            const ArgumentList before = arguments;
            dispatcher_.dispatch(L"kel.Application.echo", L"000000", L"<{vorn}>inner one,inner two,three");
            unchanged = arguments == before;
            return L"";
        }
        std::wstring name() override { return L"nest"; }
        bool unchanged = false;

    private:
        Dispatcher& dispatcher_;
    };
    auto* nesting = new NestingMethod(dispatcher);
    module.addMethod(nesting);
    dispatcher.dispatch(L"kel.Application.nest", L"000000", L"<{vorn}>outer argument,2");
    EXPECT_TRUE(nesting->unchanged);
    // After the nested call echo holds the inner command's three arguments, not the outer ones.
    EXPECT_THAT(echo->lastArguments, ElementsAre(L"inner one", L"inner two", L"three"));
}

TEST_F(DispatcherTest, FailuresReplyEmpty) {
    TestForm main(L"main");
    dispatcher.addForm(0, &main);
    TestModule module(L"kel.Application");
    EchoMethod* method = module.add(L"getpath", L"\"x\"");
    dispatcher.registerModule(module.name, &module);
    // A module name registered with a null module; commands for it must be answered empty without
    // an error.
    dispatcher.registerModule(L"kel.Empty", nullptr);

    // Only unknown module or method names raise an error; a name without a dot, an empty command,
    // the null module and a missing form are answered empty silently.
    struct Case { std::wstring command, formId, error; } cases[] = {
        {L"kel.Nope.run", L"000000", L"Error: couldn't locate runtime module: kel.Nope"},
        {L"kel.Application.nope", L"000000", L"Error: couldn't locate method 'nope' in runtime module: kel.Application"},
        {L"kel.Application.getPath", L"000000",
         L"Error: couldn't locate method 'getPath' in runtime module: kel.Application"},
        {L"nodot", L"000000", L""},
        {L"", L"000000", L""},
        {L"kel.Empty.run", L"000000", L""},
        // Module and method exist, but no form has that index: nothing is called.
        {L"kel.Application.getpath", L"000003", L""},
    };
    for (auto& c : cases) {
        // Errors are cleared per case, so each expectation sees only the errors of its own
        // command.
        platform.errors.clear();
        EXPECT_EQ(dispatcher.dispatch(c.command, c.formId, L""), L"") << c.command.size();
        if (c.error.empty()) EXPECT_TRUE(platform.errors.empty());
        else EXPECT_THAT(platform.errors, ElementsAre(c.error));
    }
    // Even the missing-form case left the method uncalled.
    EXPECT_EQ(method->calls, 0);
    // An id text without digits reads as 0, the main form.
    EXPECT_EQ(dispatcher.dispatch(L"kel.Application.getpath", L"", L""), L"&quot;x&quot;");
}

TEST_F(DispatcherTest, AMethodThatThrowsRepliesEmptyAndTheNextCommandStillRuns) {
    class ThrowingMethod : public MethodObject {
    public:
        // bad_alloc escapes invoke; the dispatcher must answer empty and stay usable, which the
        // next command checks.
        const wchar_t* invoke(FormInterface*, const ArgumentList&) override { throw std::bad_alloc(); }
        std::wstring name() override { return L"fail"; }
    };
    TestForm main(L"main");
    dispatcher.addForm(0, &main);
    TestModule module(L"kel.Extensions.Faulty");
    module.addMethod(new ThrowingMethod);
    EchoMethod* ok = module.add(L"ok", L"true");
    dispatcher.registerModule(module.name, &module);

    EXPECT_EQ(dispatcher.dispatch(L"kel.Extensions.Faulty.fail", L"000000", L""), L"");
    EXPECT_EQ(dispatcher.dispatch(L"kel.Extensions.Faulty.ok", L"000000", L""), L"true");
    EXPECT_EQ(ok->calls, 1);
}

// What a hostile movie may send: each gets an answer (empty when refused), and the next
// command is served as usual.
TEST_F(DispatcherTest, HostileCommandsAreAnsweredAndTheNextIsServed) {
    TestForm main(L"main");
    dispatcher.addForm(0, &main);
    TestModule module(L"kel.Probe");
    EchoMethod* echo = module.add(L"echo", L"true");
    dispatcher.registerModule(module.name, &module);
    // Builds count &quot;-quoted items "a" joined by commas: a count of 3 gives
    // <{vorn}>&quot;a&quot;,&quot;a&quot;,&quot;a&quot;.
    const auto arguments = [](std::size_t count) {
        std::wstring text = L"<{vorn}>";
        for (std::size_t i = 0; i < count; ++i) text += i ? L",&quot;a&quot;" : L"&quot;a&quot;";
        return text;
    };
    // One quoted argument of 10,000 opening and 10,000 closing brackets, which must decode to a
    // single argument.
    const std::wstring nested = L"<{vorn}>&quot;" + std::wstring(10000, L'[') + std::wstring(10000, L']') + L"&quot;";
    struct Case {
        const char* what;
        std::wstring parameters;
        const wchar_t* reply;
        std::size_t argumentsSeen;  // by the method; 0 when it was not called
    };
    // Too many arguments or too long a text is refused before the method runs, while exactly
    // kMaxArguments is still accepted.
    const Case cases[] = {
        {"100,000 arguments", arguments(100000), L"", 0},
        {"64 MiB of parameter text", L"<{vorn}>&quot;" + std::wstring(64u * 1024 * 1024, L'x') + L"&quot;", L"", 0},
        {"the most arguments taken", arguments(Dispatcher::kMaxArguments), L"true", Dispatcher::kMaxArguments},
        {"nesting 10,000 deep", nested, L"true", 1},
    };
    for (const Case& c : cases) {
        // Reset so argumentsSeen reflects only this case; a refused command leaves lastArguments
        // empty.
        echo->calls = 0;
        echo->lastArguments.clear();
        EXPECT_EQ(dispatcher.dispatch(L"kel.Probe.echo", L"000000", c.parameters), c.reply) << c.what;
        EXPECT_EQ(echo->lastArguments.size(), c.argumentsSeen) << c.what;
        // A plain command after each hostile one must get exactly {"b"}, so nothing of the refused
        // command remains.
        EXPECT_EQ(dispatcher.dispatch(L"kel.Probe.echo", L"000000", L"<{vorn}>&quot;b&quot;"), L"true") << c.what;
        EXPECT_EQ(echo->lastArguments, ArgumentList{L"b"}) << c.what;
    }
}

TEST_F(DispatcherTest, FirstRegistrationAndFirstMethodWin) {
    TestForm main(L"main");
    dispatcher.addForm(0, &main);
    // Two modules under one name: the first registered stays and the second registration is
    // ignored.
    TestModule fromLibrary(L"kel.Application"), builtIn(L"kel.Application");
    fromLibrary.add(L"who", L"\"library\"");
    EchoMethod* second = new EchoMethod(L"who", L"\"second\"");
    // A second method also named "who" is refused by the module, so the first "who" keeps
    // answering.
    fromLibrary.addMethod(second);
    builtIn.add(L"who", L"\"built-in\"");
    dispatcher.registerModule(fromLibrary.name, &fromLibrary);
    dispatcher.registerModule(builtIn.name, &builtIn);
    EXPECT_EQ(dispatcher.dispatch(L"kel.Application.who", L"000000", L""), L"&quot;library&quot;");
    EXPECT_EQ(dispatcher.findModule(L"kel.Application"), &fromLibrary);
    delete second;  // refused by the table, so still ours
}

TEST_F(DispatcherTest, FormsListMarksThisFormByPosition) {
    TestForm main(L"main"), pop(L"pop", /*layered=*/true);
    // Form ids need not be contiguous: ids 0 and 2 are used and 1 stays free.
    ASSERT_TRUE(dispatcher.addForm(0, &main));
    ASSERT_TRUE(dispatcher.addForm(2, &pop));
    // An id already taken is refused.
    EXPECT_FALSE(dispatcher.addForm(2, &main));
    const std::wstring none = L"main<{!v!}>standard<{!v!!}>pop<{!v!}>transparent<{!v!!}>";
    // The argument is a position in the list, not a form id: with forms at ids 0 and 2, position 1
    // marks pop, position 0 marks main, and position 2 lies past the end, so nothing is marked.
    EXPECT_EQ(dispatcher.formsList(2), none);
    EXPECT_EQ(dispatcher.formsList(1), L"main<{!v!}>standard<{!v!!}>pop<{!v!}>transparent<{!v!}>thisForm<{!v!!}>");
    EXPECT_EQ(dispatcher.formsList(0), L"main<{!v!}>standard<{!v!}>thisForm<{!v!!}>pop<{!v!}>transparent<{!v!!}>");
    // The text 000001 becomes 1 and is used as the position, marking pop although pop's id is 2;
    // the reply has its angle brackets escaped.
    EXPECT_EQ(dispatcher.dispatch(L"kel.initforms", L"000001", L""),
              L"main&lt;{!v!}&gt;standard&lt;{!v!!}&gt;pop&lt;{!v!}&gt;transparent&lt;{!v!}&gt;thisForm&lt;{!v!!}&gt;");

    EXPECT_EQ(dispatcher.findFormByName(L"pop"), &pop);
    // Name lookup is case-sensitive.
    EXPECT_EQ(dispatcher.findFormByName(L"Pop"), nullptr);
    EXPECT_TRUE(dispatcher.removeForm(0));
    // Removing the same id a second time fails.
    EXPECT_FALSE(dispatcher.removeForm(0));
    EXPECT_EQ(dispatcher.findForm(0), nullptr);
    // With main gone pop moves to position 0 and is marked there.
    EXPECT_EQ(dispatcher.formsList(0), L"pop<{!v!}>transparent<{!v!}>thisForm<{!v!!}>");
    dispatcher.removeForm(2);
    EXPECT_EQ(dispatcher.formsList(0), L"");
}

TEST_F(DispatcherTest, TicksOnlyOnceTickingIsOn) {
    TestModule a(L"kel.A"), b(L"kel.B");
    dispatcher.registerModule(a.name, &a);
    dispatcher.registerModule(b.name, &b);
    // A null module is registered to show that tickModules skips it.
    dispatcher.registerModule(L"kel.Null", nullptr);
    // Before setTicking no module ticks.
    dispatcher.tickModules();
    EXPECT_EQ(a.ticks, 0);
    int controller = 0;
    // setTicking keeps the pointer that displayModeController later returns; the address of a
    // local int is enough to turn ticking on.
    dispatcher.setTicking(&controller);
    dispatcher.tickModules();
    dispatcher.tickModules();
    EXPECT_EQ(a.ticks, 2);
    EXPECT_EQ(b.ticks, 2);
    EXPECT_EQ(dispatcher.displayModeController(), &controller);
}

TEST_F(DispatcherTest, ATickThatThrowsKeepsTheOtherModulesTicking) {
    TestModule a(L"kel.A"), b(L"kel.B");
    a.throwOnTick = true;  // "kel.A" ticks before "kel.B"
    dispatcher.registerModule(a.name, &a);
    dispatcher.registerModule(b.name, &b);
    int controller = 0;
    dispatcher.setTicking(&controller);
    dispatcher.tickModules();
    dispatcher.tickModules();
    // a reaches 2 because it counts before throwing; b still ticks after a throws on each round.
    EXPECT_EQ(a.ticks, 2);
    EXPECT_EQ(b.ticks, 2);
}

TEST(RuntimeModuleTest, ReleasingMethodsEmptiesTheTable) {
    TestModule module(L"kel.M");
    module.add(L"a", L"");
    module.add(L"b", L"");
    EXPECT_NE(module.findMethod(L"a"), nullptr);
    // Method names are matched case-sensitively.
    EXPECT_EQ(module.findMethod(L"A"), nullptr);
    // releaseMethods removes every entry, after which lookups return null.
    module.releaseMethods();
    EXPECT_TRUE(module.methods.empty());
    EXPECT_EQ(module.findMethod(L"a"), nullptr);
}

}  // namespace
