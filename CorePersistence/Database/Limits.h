#pragma once

namespace CorePersistence {

class Database;

// The connection's current limit on host parameters in one statement.
int hostParameterLimit(Database& db);

} // namespace CorePersistence
