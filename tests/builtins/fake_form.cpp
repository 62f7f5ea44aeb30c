#include "tests/builtins/fake_form.h"

#include <mmsystem.h>

namespace kelvorn::testing {
namespace {
FakeForm& fake(FormInterface* form) { return *static_cast<FakeForm*>(form); }
}  // namespace

FakeFormOperations::FakeFormOperations() {
    createdForms.clear();
    createAnswer = true;
    minimised.clear();
    restoredAll = 0;
    builtins::FormOperations operations;
    operations.index = [](FormInterface* form) { return fake(form).index; };
    operations.window = [](FormInterface* form) { return fake(form).window; };
    operations.instance = [](FormInterface*) { return GetModuleHandleW(nullptr); };
    operations.callFunction = [](FormInterface* form, const std::wstring& name, const std::wstring& arguments,
                                 const std::wstring& separator) {
        fake(form).record({name, arguments, separator, timeGetTime()});
    };
    operations.hide = [](FormInterface* form) { fake(form).operations.push_back(L"hide"); };
    operations.maximise = [](FormInterface* form) { fake(form).operations.push_back(L"maximise"); };
    operations.restore = [](FormInterface* form) { fake(form).operations.push_back(L"restore"); };
    operations.shake = [](FormInterface* form, const std::wstring& count) {
        fake(form).operations.push_back(L"shake " + count);
    };
    operations.showModal = [](FormInterface* form) { return fake(form).modalAnswer; };
    operations.windowState = [](FormInterface* form) { return fake(form).windowState; };
    operations.enableExitHandler = [](FormInterface* form) { fake(form).operations.push_back(L"exit handler"); };
    operations.createForm = [](const std::wstring& name, const std::wstring& type, const std::wstring& path,
                               std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
        createdForms.push_back(name + L"|" + type + L"|" + path + L"|" + std::to_wstring(x) + L"," +
                               std::to_wstring(y) + L"," + std::to_wstring(width) + L"," + std::to_wstring(height));
        return createAnswer;
    };
    operations.minimise = [](std::int32_t index) { minimised.push_back(index); };
    operations.restoreAll = [] { ++restoredAll; };
    builtins::setFormOperations(operations);
}

FakeFormOperations::~FakeFormOperations() { builtins::setFormOperations({}); }

std::wstring invoke(RuntimeModule& module, const std::wstring& method, FormInterface* form,
                    const ArgumentList& arguments) {
    MethodObject* object = module.findMethod(method);
    if (!object) return L"<no method " + method + L">";
    return object->invoke(form, arguments);
}

}  // namespace kelvorn::testing
