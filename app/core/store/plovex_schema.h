#pragma once

#include <QString>
#include <memory>

#include "app/core/store/quon_ids.h"

namespace SQLite {
class Database;
}

// The database file's tables and how a file of any earlier schema version is brought
// to the current one.
namespace marrowvane::plovex_schema {

inline constexpr int kVersion = 11;
// How long a statement waits for a lock another connection holds before it fails
// with "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

// Opens |path| read-write, creating the file and its folder when missing. A file whose
// user version differs from kVersion is created (version 0) or upgraded (1 to 10)
// inside one exclusive transaction; a file of a later version keeps its tables. The
// user version then becomes kVersion. On any failure the connection is closed, the
// file keeps its old version and tables, and SQLite's exception reaches the caller.
// Every statement on the connection waits up to |busyTimeoutMs| for another
// connection's lock. The connection has no lock of its own: one thread at a time may
// use it.
std::unique_ptr<SQLite::Database> open(const QString& path, const QuonIdSource& ids, int busyTimeoutMs = kBusyTimeoutMs);

}  // namespace marrowvane::plovex_schema
