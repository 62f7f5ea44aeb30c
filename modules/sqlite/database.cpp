#include "database.h"

#include "../filesystem/base64.h"
#include "real_reply.h"

#include <sqlite3.h>
#include <windows.h>

#include <cstdint>
#include <cwchar>

// The UTF-16 entry points of SQLite take the text of a wchar_t string as it is.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be UTF-16");

namespace kelvorn::modules::sqlite {
namespace {

namespace reply = sdk::reply;

// How long a statement waits for another connection (another projector) to let go of
// the file before it answers that the database is locked.
constexpr int kBusyMilliseconds = 2000;

std::wstring message(sqlite3* db) {
    const void* text = db ? sqlite3_errmsg16(db) : nullptr;
    return text ? static_cast<const wchar_t*>(text) : L"out of memory";
}

// The module's error code for what SQLite answered.
const wchar_t* codeOf(int result) {
    switch (result & 0xFF) {
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return sdk::code::denied;
        case SQLITE_NOTFOUND:
            return sdk::code::notFound;
        default:
            return sdk::code::failed;
    }
}

[[noreturn]] void fail(sqlite3* db, int result, const std::wstring& what) {
    throw sdk::Failure(codeOf(result), what + L": " + message(db));
}

// A file SQLite could not open: the system's reason decides between notFound and denied.
[[noreturn]] void failToOpen(sqlite3* db, const std::wstring& path) {
    switch (sqlite3_system_errno(db)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            throw sdk::Failure(sdk::code::notFound, L"open: not found: " + path);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            throw sdk::Failure(sdk::code::denied, L"open: access denied: " + path);
        default:
            throw sdk::Failure(sdk::code::failed, L"open: " + message(db) + L": " + path);
    }
}

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// One prepared statement, finalised when this goes.
class Statement {
public:
    Statement(sqlite3* db, const std::wstring& sql, const std::vector<std::wstring>& parameters) : db_(db) {
        const void* rest = nullptr;
        sqlite3_stmt* prepared = nullptr;
        const int result = sqlite3_prepare16_v2(db, sql.c_str(), static_cast<int>(sql.size() * sizeof(wchar_t)),
                                                &prepared, &rest);
        statement_.reset(prepared);
        if (result != SQLITE_OK) throw sdk::Failure(sdk::code::badArgument, L"SQL: " + message(db));
        if (!statement_) throw sdk::Failure(sdk::code::badArgument, L"SQL: no statement");
        // One statement per call: a second one after a ';' would run unseen by the caller.
        // White space and comments may follow.
        if (rest && *static_cast<const wchar_t*>(rest)) {
            sqlite3_stmt* next = nullptr;
            const bool more = sqlite3_prepare16_v2(db, rest, -1, &next, nullptr) != SQLITE_OK || next;
            sqlite3_finalize(next);
            if (more) throw sdk::Failure(sdk::code::badArgument, L"SQL: more than one statement");
        }
        bind(parameters);
    }

    // True while there is a row to read.
    bool step() {
        const int result = sqlite3_step(statement_.get());
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        fail(db_, sqlite3_extended_errcode(db_), L"SQL");
    }

    std::wstring row() const {
        std::vector<std::pair<std::wstring, std::wstring>> columns;
        const int count = sqlite3_column_count(statement_.get());
        for (int i = 0; i < count; ++i) {
            const void* name = sqlite3_column_name16(statement_.get(), i);
            columns.emplace_back(name ? static_cast<const wchar_t*>(name) : L"", value(i));
        }
        return reply::object(columns);
    }

private:
    // Every parameter as text, in the statement's order; a column's declared type turns
    // it into a number where the column holds numbers.
    void bind(const std::vector<std::wstring>& parameters) {
        const int wanted = sqlite3_bind_parameter_count(statement_.get());
        if (wanted != static_cast<int>(parameters.size()))
            throw sdk::Failure(sdk::code::badArgument, L"the statement takes " + std::to_wstring(wanted) +
                                                           L" parameters, " + std::to_wstring(parameters.size()) + L" given");
        for (int i = 0; i < wanted; ++i) {
            const std::wstring& text = parameters[static_cast<std::size_t>(i)];
            const int result = sqlite3_bind_text16(statement_.get(), i + 1, text.c_str(),
                                                   static_cast<int>(text.size() * sizeof(wchar_t)), SQLITE_TRANSIENT);
            if (result != SQLITE_OK) fail(db_, result, L"parameter " + std::to_wstring(i + 1));
        }
    }

    std::wstring value(int column) const {
        switch (sqlite3_column_type(statement_.get(), column)) {
            case SQLITE_INTEGER:
                return reply::number(static_cast<long long>(sqlite3_column_int64(statement_.get(), column)));
            case SQLITE_FLOAT:
                return realReply(sqlite3_column_double(statement_.get(), column));
            case SQLITE_TEXT: {
                const auto* text = static_cast<const wchar_t*>(sqlite3_column_text16(statement_.get(), column));
                const int bytes = sqlite3_column_bytes16(statement_.get(), column);
                return reply::string(std::wstring_view(text ? text : L"", text ? bytes / sizeof(wchar_t) : 0));
            }
            case SQLITE_BLOB: {
                const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_.get(), column));
                const int bytes = sqlite3_column_bytes(statement_.get(), column);
                return reply::string(files::toBase64(std::vector<std::uint8_t>(data, data + bytes)));
            }
            default:
                return reply::null();
        }
    }

    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };

    sqlite3* db_;
    // Finalised even when the constructor throws.
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

}  // namespace

void Database::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Database::Database(const std::wstring& path, OpenMode mode) {
    const int flags = (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_EXRESCODE;
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(utf8(path).c_str(), &opened, flags, nullptr);
    db_.reset(opened);
    if (result != SQLITE_OK) {
        if ((result & 0xFF) == SQLITE_CANTOPEN) failToOpen(db_.get(), path);
        fail(db_.get(), result, L"open");
    }
    if (mode == OpenMode::ReadWrite && sqlite3_db_readonly(db_.get(), "main") == 1)
        throw sdk::Failure(sdk::code::denied, L"open: read-only: " + path);
    sqlite3_busy_timeout(db_.get(), kBusyMilliseconds);
    // Reading the schema now tells a file that is no database from one that is.
    const int checked = sqlite3_exec(db_.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (checked != SQLITE_OK) fail(db_.get(), checked, L"open");
}

std::wstring Database::query(const std::wstring& sql, const std::vector<std::wstring>& parameters) {
    Statement statement(db_.get(), sql, parameters);
    std::vector<std::wstring> rows;
    while (statement.step()) rows.push_back(statement.row());
    return reply::array(rows);
}

std::wstring Database::execute(const std::wstring& sql, const std::vector<std::wstring>& parameters) {
    Statement statement(db_.get(), sql, parameters);
    const auto totalBefore = sqlite3_total_changes64(db_.get());
    while (statement.step()) {
    }
    // SQLite keeps the count of the last INSERT, UPDATE or DELETE through other statements;
    // a CREATE TABLE changed no rows.
    const auto changes = sqlite3_total_changes64(db_.get()) == totalBefore ? 0 : sqlite3_changes64(db_.get());
    return reply::object({{L"changes", reply::number(static_cast<long long>(changes))},
                          {L"lastInsertId", reply::number(static_cast<long long>(sqlite3_last_insert_rowid(db_.get())))}});
}

}  // namespace kelvorn::modules::sqlite
