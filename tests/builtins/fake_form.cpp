/*
 * Keeps each run-time form request as one text a test can compare, and calls a module's method by
 * name, with a readable reply when there is no such method.
 */
#include "tests/builtins/fake_form.h"

namespace kelvorn::testing {

bool FakeApplicationServices::createFormAtRunTime(const std::wstring& name, const std::wstring& type,
                                                  const std::wstring& path, int x, int y, int width, int height) {
    // Name "odd", type "x", path "m.swf" at 1,2 sized 3,4 is kept as "odd|x|m.swf|1,2,3,4".
    createdForms.push_back(name + L"|" + type + L"|" + path + L"|" + std::to_wstring(x) + L"," + std::to_wstring(y) +
                           L"," + std::to_wstring(width) + L"," + std::to_wstring(height));
    return createAnswer;
}

std::wstring invoke(RuntimeModule& module, const std::wstring& method, FormInterface* form,
                    const ArgumentList& arguments) {
    MethodObject* object = module.findMethod(method);
    // A name the module does not know becomes this text, so a test's comparison fails instead of
    // crashing.
    if (!object) return L"<no method " + method + L">";
    return object->invoke(form, arguments);
}

}  // namespace kelvorn::testing
