#include "tests/builtins/fake_form.h"

namespace kelvorn::testing {

FakeApplicationServices::FakeApplicationServices() {
    createdForms.clear();
    createAnswer = true;
    minimised.clear();
    restoredAll = 0;
    builtins::ApplicationServices services;
    services.createForm = [](const std::wstring& name, const std::wstring& type, const std::wstring& path,
                             std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
        createdForms.push_back(name + L"|" + type + L"|" + path + L"|" + std::to_wstring(x) + L"," +
                               std::to_wstring(y) + L"," + std::to_wstring(width) + L"," + std::to_wstring(height));
        return createAnswer;
    };
    services.minimise = [](std::int32_t index) { minimised.push_back(index); };
    services.restoreAll = [] { ++restoredAll; };
    builtins::setApplicationServices(services);
}

FakeApplicationServices::~FakeApplicationServices() { builtins::setApplicationServices({}); }

std::wstring invoke(RuntimeModule& module, const std::wstring& method, FormInterface* form,
                    const ArgumentList& arguments) {
    MethodObject* object = module.findMethod(method);
    if (!object) return L"<no method " + method + L">";
    return object->invoke(form, arguments);
}

}  // namespace kelvorn::testing
