// The cost of one command through the dispatcher, as a form hands it over: the request
// XML in, three arguments decoded, routed to a method that answers at once, the reply
// escaped. The trace line is built as on Windows; only its output is left out.
#include "bridge/dispatcher.h"

#include "tests/support/bench_figures.h"
#include "tests/support/bench_reporter.h"

#include <benchmark/benchmark.h>

using namespace kelvorn;

namespace {

class NoOutput : public DispatcherPlatform {
public:
    void trace(std::wstring_view line) override { benchmark::DoNotOptimize(line.data()); }
    void showRuntimeError(const std::wstring&) override {}
    bridge::ManifestEnvironment manifestEnvironment() override { return {}; }
};

class Start : public MethodObject {
public:
    const wchar_t* invoke(FormInterface*, const ArgumentList& arguments) override {
        result = arguments.size() == 3 ? L"true" : L"false";
        return result.c_str();
    }
    std::wstring name() override { return L"start"; }
};

class Timer : public RuntimeModule {
public:
    Timer() : RuntimeModule(L"bench", L"1.0.0", L"kel.Application.Timer") {}
    bool initialise() override {
        addMethod(new Start);
        return true;
    }
    void tick() override {}
};

class Form : public FormInterface {};

const std::wstring request =
    L"<invoke name=\"kel.Application.Timer.start\" returntype=\"xml\"><arguments><string>000000</string>"
    L"<string>&lt;{vorn}&gt;&quot;1&quot;,&quot;500&quot;,&quot;true&quot;</string></arguments></invoke>";

// The baseline: the request text copied into a string of its own, the least any handling
// of it does.
void BM_CopyRequest(benchmark::State& state) {
    for (auto _ : state) {
        std::wstring copy(request);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyRequest);

void BM_HandleRequest(benchmark::State& state) {
    NoOutput platform;
    Dispatcher dispatcher(&platform);
    Timer timer;
    timer.initialise();
    // The rest of the built-in classes, so the lookups search a realistic table.
    Timer others[4];
    const wchar_t* names[] = {L"kel.Application", L"kel.Application.Library", L"kel.Application.Kiosk",
                              L"kel.Application.Screensaver"};
    for (int i = 0; i < 4; ++i) dispatcher.registerModule(names[i], &others[i]);
    dispatcher.registerModule(timer.name, &timer);
    Form form;
    dispatcher.addForm(0, &form);
    for (auto _ : state) {
        std::wstring reply = dispatcher.handleRequest(request);
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandleRequest);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kelvorn::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double handled = reporter.cpuSecondsPerIteration("BM_HandleRequest");
    const double copied = reporter.cpuSecondsPerIteration("BM_CopyRequest");
    if (handled > 0 && copied > 0) {
        kelvorn::bench::printFigure("handleRequest, native", kelvorn::bench::text("%.2f M/s", 1e-6 / handled),
                                    kelvorn::bench::text("%.0f ns request copy", copied * 1e9), handled / copied,
                                    ">= 5 M/s");
    }
    benchmark::Shutdown();
    return 0;
}
