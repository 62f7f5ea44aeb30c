// Objects a movie holds by number: open files, databases, anything a method opens and a
// later call names. Numbers start at 1 and are never given twice while the module lives,
// so a number the movie kept after closing cannot reach an object opened since.
//
//   sdk::NumberedObjects<Database> databases_{L"database"};
//   method(L"open", [this](FormInterface&, const sdk::Arguments& a) {
//       return sdk::reply::number(databases_.add(Database(a.text(0))));
//   });
//   method(L"close", [this](FormInterface&, const sdk::Arguments& a) {
//       databases_.remove(a, 0);
//       return sdk::reply::boolean(true);
//   });
#pragma once

#include "module_sdk.h"

#include <map>
#include <string>
#include <utility>

namespace kelvorn::sdk {

template <typename Object>
class NumberedObjects {
public:
    // `what` names an object in the notFound message: "no open database 7".
    explicit NumberedObjects(std::wstring what) : what_(std::move(what)) {}

    int add(Object object) {
        const int number = ++lastNumber_;
        objects_.emplace(number, std::move(object));
        return number;
    }

    // The object whose number is argument i: badArgument when it is no positive integer,
    // notFound when nothing of that number is open.
    Object& at(const Arguments& a, std::size_t i) {
        auto found = objects_.find(static_cast<int>(a.integer(i, 1, 0x7FFFFFFF)));
        if (found == objects_.end()) throw Failure(code::notFound, L"no open " + what_ + L" " + a.text(i));
        return found->second;
    }

    // Closes the object whose number is argument i, with the errors of at().
    void remove(const Arguments& a, std::size_t i) {
        at(a, i);
        objects_.erase(static_cast<int>(a.integer(i)));
    }

    // Everything still open, released: call it from releaseMethods().
    void clear() { objects_.clear(); }

private:
    std::wstring what_;
    std::map<int, Object> objects_;
    int lastNumber_ = 0;
};

}  // namespace kelvorn::sdk
