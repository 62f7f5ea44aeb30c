// A runtime module with one class, kel.Greeter, and two methods:
//   kel.Greeter.hello(name)   -> "Hello, <name>!"  (the name is required)
//   kel.Greeter.add(a, b)     -> a + b            (two integers)
// Rename the class and the methods, add yours, run ./build.sh again.
#include "module_sdk.h"

namespace {

namespace sdk = kelvorn::sdk;

class Greeter : public sdk::Module {
public:
    Greeter() : Module(L"kel.Greeter", L"Your name", L"1.0.0") {}

    bool initialise() override {
        method(L"hello", [](kelvorn::FormInterface&, const sdk::Arguments& a) {
            return sdk::reply::string(L"Hello, " + a.nonEmpty(0) + L"!");
        });
        method(L"add", [](kelvorn::FormInterface&, const sdk::Arguments& a) {
            return sdk::reply::number(a.integer(0, -1000000000, 1000000000) + a.integer(1, -1000000000, 1000000000));
        });
        return true;
    }
};

Greeter greeter;

}  // namespace

KELVORN_EXPORT_MODULES(&greeter)
KELVORN_MODULE_CLASSES("kel.Greeter")
