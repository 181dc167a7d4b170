// sqlite_query(alias, sql): DuckDB's own SQLite scanner cannot be installed
// here, so the analytic store reads SQLite files through this table function.

#include <duckdb.h>
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Database/Database.h"
#include "CorePersistence/DuckDB/DuckDB.h"

namespace CorePersistence::DuckDB {

struct Connection::SQLiteAliases {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> paths;
    std::optional<std::filesystem::path> path(const std::string& alias) {
        std::lock_guard lock(mutex);
        auto found = paths.find(alias);
        if (found == paths.end())
            return std::nullopt;
        return found->second;
    }
};

namespace {

struct SQLiteHandle {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    ~SQLiteHandle() {
        sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }
};

// Opens the file read-only and prepares sql; the error text on failure.
std::unique_ptr<SQLiteHandle> prepare(const std::filesystem::path& path, const std::string& sql,
                                      std::string& error) {
    auto handle = std::make_unique<SQLiteHandle>();
    if (sqlite3_open_v2(path.c_str(), &handle->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        error = "cannot open " + path.string() + ": " +
                (handle->db ? sqlite3_errmsg(handle->db) : std::string("out of memory"));
        return nullptr;
    }
    if (sqlite3_prepare_v2(handle->db, sql.c_str(), -1, &handle->statement, nullptr) != SQLITE_OK ||
        !handle->statement) {
        error = std::string("sqlite_query: ") + sqlite3_errmsg(handle->db);
        return nullptr;
    }
    return handle;
}

struct BindData {
    std::filesystem::path path;
    std::string sql;
    idx_t columnCount = 0;
};

struct InitData {
    std::unique_ptr<SQLiteHandle> handle;
    std::vector<idx_t> columns; // projected source columns, in output order
    bool done = false;
};

std::string parameterText(duckdb_bind_info info, idx_t index) {
    duckdb_value value = duckdb_bind_get_parameter(info, index);
    char* text = duckdb_get_varchar(value);
    std::string out = text ? text : "";
    duckdb_free(text);
    duckdb_destroy_value(&value);
    return out;
}

void bind(duckdb_bind_info info) {
    auto& aliases =
        *static_cast<std::shared_ptr<Connection::SQLiteAliases>*>(duckdb_bind_get_extra_info(info));
    const std::string alias = parameterText(info, 0);
    const std::string sql = parameterText(info, 1);
    auto path = aliases->path(alias);
    if (!path) {
        duckdb_bind_set_error(info, ("sqlite_query: unknown database alias " + alias).c_str());
        return;
    }
    std::string error;
    auto handle = prepare(*path, sql, error);
    if (!handle) {
        duckdb_bind_set_error(info, error.c_str());
        return;
    }
    const int count = sqlite3_column_count(handle->statement);
    if (count == 0) {
        duckdb_bind_set_error(info, "sqlite_query: the statement returns no columns");
        return;
    }
    duckdb_logical_type varchar = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
    for (int c = 0; c < count; ++c)
        duckdb_bind_add_result_column(info, sqlite3_column_name(handle->statement, c), varchar);
    duckdb_destroy_logical_type(&varchar);
    auto* data = new BindData{*path, sql, static_cast<idx_t>(count)};
    duckdb_bind_set_bind_data(info, data, [](void* p) { delete static_cast<BindData*>(p); });
}

void init(duckdb_init_info info) {
    auto* bound = static_cast<BindData*>(duckdb_init_get_bind_data(info));
    std::string error;
    auto handle = prepare(bound->path, bound->sql, error);
    if (!handle) {
        duckdb_init_set_error(info, error.c_str());
        return;
    }
    auto* data = new InitData{std::move(handle), {}, false};
    const idx_t projected = duckdb_init_get_column_count(info);
    for (idx_t i = 0; i < projected; ++i)
        data->columns.push_back(duckdb_init_get_column_index(info, i));
    duckdb_init_set_max_threads(info, 1);
    duckdb_init_set_init_data(info, data, [](void* p) { delete static_cast<InitData*>(p); });
}

void scan(duckdb_function_info info, duckdb_data_chunk output) {
    auto* bound = static_cast<BindData*>(duckdb_function_get_bind_data(info));
    auto* data = static_cast<InitData*>(duckdb_function_get_init_data(info));
    idx_t row = 0;
    const idx_t capacity = duckdb_vector_size();
    sqlite3_stmt* statement = data->handle->statement;
    while (!data->done && row < capacity) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) {
            data->done = true;
            break;
        }
        if (step != SQLITE_ROW) {
            duckdb_function_set_error(
                info, (std::string("sqlite_query: ") + sqlite3_errmsg(data->handle->db)).c_str());
            return;
        }
        for (idx_t out = 0; out < data->columns.size(); ++out) {
            duckdb_vector vector = duckdb_data_chunk_get_vector(output, out);
            const idx_t source = data->columns[out];
            const int c = static_cast<int>(source);
            if (source >= bound->columnCount || sqlite3_column_type(statement, c) == SQLITE_NULL) {
                duckdb_vector_ensure_validity_writable(vector);
                duckdb_validity_set_row_invalid(duckdb_vector_get_validity(vector), row);
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            const int length = sqlite3_column_bytes(statement, c);
            duckdb_vector_assign_string_element_len(vector, row, text ? text : "",
                                                    static_cast<idx_t>(length));
        }
        ++row;
    }
    duckdb_data_chunk_set_size(output, row);
}

} // namespace

void Connection::registerSQLiteQuery(std::map<std::string, std::filesystem::path> aliases) {
    std::lock_guard lock(mutex_);
    if (sqliteAliases_) {
        // The registered function keeps pointing at the same holder.
        std::lock_guard aliasesLock(sqliteAliases_->mutex);
        sqliteAliases_->paths = std::move(aliases);
        return;
    }
    auto holder = std::make_shared<SQLiteAliases>();
    holder->paths = std::move(aliases);
    duckdb_table_function function = duckdb_create_table_function();
    duckdb_table_function_set_name(function, "sqlite_query");
    duckdb_logical_type varchar = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
    duckdb_table_function_add_parameter(function, varchar);
    duckdb_table_function_add_parameter(function, varchar);
    duckdb_destroy_logical_type(&varchar);
    // The catalog may outlive this connection: the function owns its own reference.
    duckdb_table_function_set_extra_info(function, new std::shared_ptr<SQLiteAliases>(holder), [](void* p) {
        delete static_cast<std::shared_ptr<SQLiteAliases>*>(p);
    });
    duckdb_table_function_set_bind(function, bind);
    duckdb_table_function_set_init(function, init);
    duckdb_table_function_set_function(function, scan);
    duckdb_table_function_supports_projection_pushdown(function, true);
    const auto state = duckdb_register_table_function(connection_, function);
    duckdb_destroy_table_function(&function);
    if (state != DuckDBSuccess)
        throw DatabaseError("could not register sqlite_query");
    sqliteAliases_ = std::move(holder);
}

namespace {
std::string sqlLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}
} // namespace

void Connection::attachSQLite(const std::string& alias) {
    std::optional<std::filesystem::path> path;
    {
        std::lock_guard lock(mutex_);
        if (sqliteAliases_)
            path = sqliteAliases_->path(alias);
    }
    if (!path)
        throw DatabaseError("sqlite_query: unknown database alias " + alias);
    std::vector<std::string> tables;
    {
        std::string error;
        auto handle = prepare(
            *path, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", error);
        if (!handle)
            throw DatabaseError(error);
        while (sqlite3_step(handle->statement) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(handle->statement, 0)));
    }
    const std::string catalog = CorePersistence::quoteIdentifier(alias);
    execute("ATTACH OR REPLACE ':memory:' AS " + catalog);
    for (const auto& table : tables) {
        const std::string inner = "SELECT * FROM " + CorePersistence::quoteIdentifier(table);
        execute("CREATE OR REPLACE VIEW " + catalog + "." + CorePersistence::quoteIdentifier(table) +
                " AS SELECT * FROM sqlite_query(" + sqlLiteral(alias) + ", " + sqlLiteral(inner) + ")");
    }
}

} // namespace CorePersistence::DuckDB
