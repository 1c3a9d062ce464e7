/*
 * Runs the registry store's SQL on one SQLite connection and turns SQLite's return codes into
 * Results. Each Query borrows a cached statement from Prepare; its failures, like those of
 * Execute, reach ErrorOf, which writes the cause into a FailureRecord held by reference. That
 * record must outlive the connection, so the cause can still be read after a failed open has
 * destroyed the Database.
 */
#include "registry/sqlite_database.h"

#include <cstring>

#include "core/debug_lines.h"
#include "winsim/registry.h"

namespace winsim::registry {

using core::Fault;
using core::Result;

Database::~Database() {
    // Statements go first, since the closing action checkpoints the log on this same connection.
    for (auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    if (closing_ != nullptr && db_ != nullptr) {
        closing_(db_);
    }
    sqlite3_close_v2(db_);
}

sqlite3_stmt* Database::Prepare(const char* sql, int& rc) {
    // The map compares addresses, not text: sql must stay valid and unchanged, as a literal does.
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        rc = SQLITE_OK;
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        return nullptr;
    }
    statements_.emplace(sql, statement);
    return statement;
}

Result Database::ErrorOf(int rc) {
    // The cause as SQLite and the host give it.
    std::string text = failures_.path.string() + ": ";
    text += db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int hostError = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    if (hostError != 0) {
        text += std::string(" (") + std::strerror(hostError) + ")";
    }
    // A later failure, such as a rollback's, returns its own fault but the first one's cause.
    if (!failures_.failedAlready) {
        failures_.failedAlready = true;
        failures_.lastFailure = std::move(text);
        core::WriteDebugLine(failures_.lastFailure);
    }
    // Extended codes keep the primary code in the low byte: 779 (SQLITE_CORRUPT_INDEX) & 0xFF is
    // 11, SQLITE_CORRUPT.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        RecordDamage(rc);
        return Result::Failure(Fault::RegistryCorrupt, failures_.lastFailure);
    }
    return Result::Failure(Fault::RegistryIoFailed, failures_.lastFailure);
}

void Database::RecordDamage(int rc) {
    if (failures_.problem.empty()) {
        failures_.problem =
            failures_.path.string() + ": the database is damaged (" + sqlite3_errstr(rc) + ")";
    }
}

Result Database::CheckWhole() {
    Query check(*this, "PRAGMA quick_check");
    const bool row = check.Row();
    if (!check.Status()) {
        return check.Status();
    }
    // A sound database yields the single row "ok"; otherwise rows describe the damage.
    if (row && check.Bytes(0) == "ok") {
        return Result::Success();
    }
    // Told as a statement that met the damage would tell it.
    RecordDamage(SQLITE_CORRUPT);
    if (!failures_.failedAlready) {
        failures_.failedAlready = true;
        failures_.lastFailure = failures_.problem;
        core::WriteDebugLine(failures_.lastFailure);
    }
    return Result::Failure(Fault::RegistryCorrupt, failures_.problem);
}

Result Database::Execute(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Result::Success() : ErrorOf(rc);
}

Result Database::ReadNumber(const char* sql, std::int64_t& number) {
    Query query(*this, sql);
    // An error also leaves 0 here, so only the returned status tells it from a stored 0.
    number = query.Row() ? query.Number(0) : 0;
    return query.Status();
}

} // namespace winsim::registry
