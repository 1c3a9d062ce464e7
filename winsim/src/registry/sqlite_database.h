#pragma once
// The registry store's SQLite connection: one per root and process, with its prepared
// statements kept for its lifetime, and the fault and the cause of every failure.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "winsim/base_types.h"

namespace winsim::registry {

// What the store tells about a root's database when it fails: kept per root, beside the
// connection, since an open that fails leaves no connection. Every failure's Result carries
// its cause too; this record stays because the registry functions hand the programs only a
// Windows code, and the winsim command asks afterwards why (DescribeStoreProblem).
struct FailureRecord {
    std::filesystem::path path; // the database file
    // Why the database cannot be used (damage, a refused link, ...), naming the file.
    std::string problem;
    // What the last failed statement said (SQLite's message, and the host's error where it
    // had one), kept until a later failure replaces it, so that a report names the cause.
    std::string lastFailure;
    // Set by the first failure since the outermost transaction began (or the connection was
    // opened): what fails after it, such as its rollback, is not what went wrong.
    bool failedAlready = false;
};

class Database {
public:
    // Takes over db (which may be null, or a connection that failed to open).
    Database(sqlite3* db, FailureRecord& failures) : db_(db), failures_(failures) {}
    // Finalizes the statements, runs the closing action, closes the connection.
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Get() const { return db_; }

    // Runs closing(db) just before the connection closes.
    void SetClosing(void (*closing)(sqlite3*)) { closing_ = closing; }

    // The prepared statement of sql, kept for the connection's lifetime.
    sqlite3_stmt* Prepare(const char* sql, int& rc);

    // Records the failure rc in the failure record (unless an earlier one of the same
    // transaction is recorded), and returns it with the recorded cause: RegistryCorrupt for a
    // damaged database, RegistryIoFailed otherwise.
    core::Result ErrorOf(int rc);

    // Checks every page of the database (SQLite's quick check): RegistryCorrupt, the damage
    // recorded as a failed statement's would be, when one is damaged.
    core::Result CheckWhole();

    // Runs sql (any number of statements) without keeping it prepared.
    core::Result Execute(const char* sql);
    // The number in the first column of sql's first row (0 without a row).
    core::Result ReadNumber(const char* sql, std::int64_t& number);

private:
    // Records the damage rc tells of as the database's problem, unless one is recorded.
    void RecordDamage(int rc);

    sqlite3* db_;
    FailureRecord& failures_;
    std::map<const char*, sqlite3_stmt*> statements_;
    void (*closing_)(sqlite3*) = nullptr;
};

// A statement of the connection bound for one use, reset when it goes out of scope. Its
// statement is prepared once for the connection: transactions begin and end on every
// registry call, and parsing their statements each time was most of a call's work.
class Query {
public:
    Query(Database& database, const char* sql) : database_(database) {
        statement_ = database.Prepare(sql, rc_);
    }
    ~Query() {
        if (statement_ != nullptr) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Bind(int index, std::int64_t number) {
        if (statement_ != nullptr) {
            sqlite3_bind_int64(statement_, index, number);
        }
        return *this;
    }
    Query& Bind(int index, const std::string& bytes) {
        if (statement_ != nullptr) {
            sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
        }
        return *this;
    }
    Query& Bind(int index, const std::vector<BYTE>& bytes) {
        static const BYTE kNothing = 0;
        if (statement_ != nullptr) {
            sqlite3_bind_blob(statement_, index, bytes.empty() ? &kNothing : bytes.data(),
                              static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Query& BindNull(int index) {
        if (statement_ != nullptr) {
            sqlite3_bind_null(statement_, index);
        }
        return *this;
    }

    // Steps once: true with a row, false at the end or on an error (see Status).
    bool Row() {
        if (statement_ == nullptr) {
            return false;
        }
        rc_ = sqlite3_step(statement_);
        return rc_ == SQLITE_ROW;
    }
    // Runs a statement that returns no row.
    core::Result Run() {
        Row();
        return Status();
    }
    core::Result Status() {
        return rc_ == SQLITE_ROW || rc_ == SQLITE_DONE || rc_ == SQLITE_OK ? core::Result::Success()
                                                                           : database_.ErrorOf(rc_);
    }

    std::int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
    // The column's bytes, valid until the next step.
    std::pair<const unsigned char*, std::size_t> Blob(int column) const {
        const auto* data =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
        return {data, data == nullptr
                          ? 0
                          : static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
    }
    std::string Bytes(int column) const {
        const auto [data, size] = Blob(column);
        return std::string(reinterpret_cast<const char*>(data), size);
    }
    std::vector<BYTE> Data(int column) const {
        const auto [data, size] = Blob(column);
        return std::vector<BYTE>(data, data + size);
    }

private:
    Database& database_;
    sqlite3_stmt* statement_ = nullptr;
    int rc_ = SQLITE_OK;
};

} // namespace winsim::registry
