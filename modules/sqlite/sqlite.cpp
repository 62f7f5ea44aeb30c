// kel.Database.SQLite: databases opened by number, statements run with bound parameters
// and rows answered as arrays of objects. Every database still open is closed when the
// projector releases its modules.
#include "database.h"

#include "../filesystem/paths.h"
#include "numbered_objects.h"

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
            return reply::number(databases_.add(Database(databasePath(a), modeArgument(a))));
        });
        method(L"execute", [this](FormInterface&, const Arguments& a) {
            return databases_.at(a, 0).execute(a.nonEmpty(1), parameters(a));
        });
        method(L"query", [this](FormInterface&, const Arguments& a) {
            return databases_.at(a, 0).query(a.nonEmpty(1), parameters(a));
        });
        method(L"close", [this](FormInterface&, const Arguments& a) {
            databases_.remove(a, 0);
            return reply::boolean(true);
        });
        return true;
    }

    void releaseMethods() override {
        databases_.clear();
        Module::releaseMethods();
    }

private:
    sdk::NumberedObjects<Database> databases_{L"database"};
};

SQLite sqliteModule;

}  // namespace

KELVORN_EXPORT_MODULES(&sqliteModule)
KELVORN_MODULE_CLASSES("kel.Database.SQLite")
