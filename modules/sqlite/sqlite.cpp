// kel.Database.SQLite: databases opened by number, statements run with bound parameters
// and rows answered as arrays of objects. Every database still open is closed when the
// projector releases its modules.
#include "database.h"

#include "../filesystem/paths.h"

#include <map>
#include <string>
#include <vector>

namespace {

namespace sdk = kelvorn::sdk;
namespace reply = kelvorn::sdk::reply;
using kelvorn::FormInterface;
using kelvorn::modules::sqlite::Database;
using kelvorn::modules::sqlite::OpenMode;
using sdk::Arguments;

// A path as FileSystem takes it (absolute, no ".."), or ":memory:" for a database that
// lives as long as its number.
std::wstring databasePath(const Arguments& a) {
    if (a.text(0) == L":memory:") return a.text(0);
    return kelvorn::modules::files::checkedPath(a, 0);
}

OpenMode modeArgument(const Arguments& a) {
    const std::wstring mode = a.text(1, L"readwrite");
    if (mode == L"readwrite") return OpenMode::ReadWrite;
    if (mode == L"readonly") return OpenMode::ReadOnly;
    sdk::Arguments::bad(1, L"not readwrite or readonly");
}

// The arguments after the database and the SQL: the statement's parameters.
std::vector<std::wstring> parameters(const Arguments& a) {
    if (a.count() <= 2) return {};
    return {a.all().begin() + 2, a.all().end()};
}

class SQLite : public sdk::Module {
public:
    SQLite() : Module(L"kel.Database.SQLite", L"Kelvorn") {}

    bool initialise() override {
        method(L"open", [this](FormInterface&, const Arguments& a) {
            Database database(databasePath(a), modeArgument(a));
            const int number = ++lastNumber_;
            open_.emplace(number, std::move(database));
            return reply::number(static_cast<long long>(number));
        });
        method(L"execute", [this](FormInterface&, const Arguments& a) {
            return opened(a).execute(a.nonEmpty(1), parameters(a));
        });
        method(L"query", [this](FormInterface&, const Arguments& a) {
            return opened(a).query(a.nonEmpty(1), parameters(a));
        });
        method(L"close", [this](FormInterface&, const Arguments& a) {
            opened(a);
            open_.erase(static_cast<int>(a.integer(0)));
            return reply::boolean(true);
        });
        return true;
    }

    void releaseMethods() override {
        open_.clear();
        Module::releaseMethods();
    }

private:
    Database& opened(const Arguments& a) {
        auto found = open_.find(static_cast<int>(a.integer(0, 1, 0x7FFFFFFF)));
        if (found == open_.end()) throw sdk::Failure(sdk::code::notFound, L"no open database " + a.text(0));
        return found->second;
    }

    std::map<int, Database> open_;
    int lastNumber_ = 0;
};

SQLite sqliteModule;

}  // namespace

KELVORN_EXPORT_MODULES(&sqliteModule)
KELVORN_MODULE_CLASSES("kel.Database.SQLite")
