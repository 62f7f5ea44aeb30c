// One SQLite database as kel.Database.SQLite uses it: opened on a path, one statement at a
// time with its parameters bound (never spliced into the SQL), results as bridge replies.
// Every failure is an sdk::Failure with the code the module documents.
#pragma once

#include "module_sdk.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace kelvorn::modules::sqlite {

enum class OpenMode { ReadWrite, ReadOnly };

class Database {
public:
    // ":memory:" or a file; ReadWrite creates a missing file and refuses one that can
    // only be read, instead of opening it read-only behind the caller's back.
    Database(const std::wstring& path, OpenMode mode);

    // One statement: the rows it gives as an array of objects (column name to value).
    std::wstring query(const std::wstring& sql, const std::vector<std::wstring>& parameters);
    // One statement: {"changes":N,"lastInsertId":N}.
    std::wstring execute(const std::wstring& sql, const std::vector<std::wstring>& parameters);

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace kelvorn::modules::sqlite
