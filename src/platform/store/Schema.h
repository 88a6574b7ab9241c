#pragma once
// The record types a store holds and its version. Opening a store creates missing tables,
// adds columns for fields added since (old rows read them as absent), and runs each migration
// whose version is above the store's and not above the schema's.

#include <functional>
#include <vector>

#include "platform/store/Entity.h"

namespace SQLite {
class Database;
}

namespace parlane::platform {

struct Migration {
    int toVersion;
    // Runs inside the opening transaction, after tables and columns are in place.
    std::function<void(SQLite::Database&)> apply;
};

struct Schema {
    int version = 1;
    std::vector<const Entity*> entities;
    std::vector<Migration> migrations;
};

} // namespace parlane::platform
