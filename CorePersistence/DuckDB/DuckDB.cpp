#include "CorePersistence/DuckDB/DuckDB.h"

#include <cstring>
#include <duckdb.h>

namespace CorePersistence::DuckDB {

Timestamp timestamp(Platform::Date date) {
    return {std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count()};
}

Platform::Date date(Timestamp t) {
    return Platform::Date(
        std::chrono::duration_cast<Platform::Date::duration>(std::chrono::microseconds(t.microseconds)));
}

std::optional<std::string> ResultSet::text(std::size_t row, std::size_t column) const {
    if (auto s = std::get_if<std::string>(&rows.at(row).at(column)))
        return *s;
    return std::nullopt;
}

std::optional<std::int64_t> ResultSet::int64(std::size_t row, std::size_t column) const {
    if (auto i = std::get_if<std::int64_t>(&rows.at(row).at(column)))
        return *i;
    return std::nullopt;
}

std::optional<Timestamp> ResultSet::timestampValue(std::size_t row, std::size_t column) const {
    if (auto t = std::get_if<Timestamp>(&rows.at(row).at(column)))
        return *t;
    return std::nullopt;
}

std::optional<std::int64_t> ResultSet::singleValue() const {
    if (rows.empty())
        return std::nullopt;
    if (rows.size() > 1)
        throw DatabaseError("tooManyResults");
    return int64(0, 0);
}

Database::Database(const std::filesystem::path& path) {
    duckdb_config config = nullptr;
    if (duckdb_create_config(&config) != DuckDBSuccess)
        throw DatabaseError("could not create the engine configuration");
    duckdb_set_config(config, "autoinstall_known_extensions", "false");
    duckdb_set_config(config, "autoload_known_extensions", "false");
    char* error = nullptr;
    auto state = duckdb_open_ext(path.c_str(), &db_, config, &error);
    duckdb_destroy_config(&config);
    if (state != DuckDBSuccess) {
        std::string message = error ? error : "could not open the database";
        duckdb_free(error);
        db_ = nullptr;
        throw DatabaseError(message);
    }
}

Database::~Database() {
    if (db_)
        duckdb_close(&db_);
}

Connection::Connection(std::shared_ptr<Database> database) : database_(std::move(database)) {
    if (duckdb_connect(database_->handle(), &connection_) != DuckDBSuccess)
        throw DatabaseError("could not connect to the database");
}

Connection::~Connection() {
    if (connection_)
        duckdb_disconnect(&connection_);
}

namespace {
ResultSet materialise(duckdb_result& result) {
    ResultSet set;
    idx_t columns = duckdb_column_count(&result);
    std::vector<duckdb_type> types;
    for (idx_t c = 0; c < columns; ++c) {
        set.columnNames.emplace_back(duckdb_column_name(&result, c));
        types.push_back(duckdb_column_type(&result, c));
    }
    set.rowsChanged = static_cast<std::int64_t>(duckdb_rows_changed(&result));
    for (;;) {
        duckdb_data_chunk chunk = duckdb_fetch_chunk(result);
        if (!chunk)
            break;
        idx_t size = duckdb_data_chunk_get_size(chunk);
        std::size_t base = set.rows.size();
        set.rows.resize(base + size, std::vector<Value>(columns, nullptr));
        for (idx_t c = 0; c < columns; ++c) {
            duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
            void* data = duckdb_vector_get_data(vector);
            uint64_t* validity = duckdb_vector_get_validity(vector);
            for (idx_t r = 0; r < size; ++r) {
                if (validity && !duckdb_validity_row_is_valid(validity, r))
                    continue;
                Value& cell = set.rows[base + r][c];
                switch (types[c]) {
                case DUCKDB_TYPE_VARCHAR: {
                    auto s = static_cast<duckdb_string_t*>(data)[r];
                    cell = std::string(duckdb_string_t_data(&s), duckdb_string_t_length(s));
                    break;
                }
                case DUCKDB_TYPE_BIGINT:
                    cell = static_cast<std::int64_t*>(data)[r];
                    break;
                case DUCKDB_TYPE_INTEGER:
                    cell = static_cast<std::int64_t>(static_cast<std::int32_t*>(data)[r]);
                    break;
                case DUCKDB_TYPE_UBIGINT:
                    cell = static_cast<std::int64_t>(static_cast<std::uint64_t*>(data)[r]);
                    break;
                case DUCKDB_TYPE_HUGEINT:
                    cell = static_cast<std::int64_t>(static_cast<duckdb_hugeint*>(data)[r].lower);
                    break;
                case DUCKDB_TYPE_DOUBLE:
                    cell = static_cast<double*>(data)[r];
                    break;
                case DUCKDB_TYPE_BOOLEAN:
                    cell = static_cast<bool*>(data)[r];
                    break;
                case DUCKDB_TYPE_TIMESTAMP:
                    cell = Timestamp{static_cast<duckdb_timestamp*>(data)[r].micros};
                    break;
                default:
                    break;
                }
            }
        }
        duckdb_destroy_data_chunk(&chunk);
    }
    return set;
}
} // namespace

void Connection::execute(const std::string& sql) {
    (void)query(sql);
}

ResultSet Connection::query(const std::string& sql) {
    std::lock_guard lock(mutex_);
    duckdb_result result;
    if (duckdb_query(connection_, sql.c_str(), &result) != DuckDBSuccess) {
        std::string message = duckdb_result_error(&result) ? duckdb_result_error(&result) : "query failed";
        duckdb_destroy_result(&result);
        throw DatabaseError(message);
    }
    auto set = materialise(result);
    duckdb_destroy_result(&result);
    return set;
}

ResultSet Connection::execute(const std::string& sql, const std::vector<Value>& parameters) {
    std::lock_guard lock(mutex_);
    duckdb_prepared_statement statement = nullptr;
    if (duckdb_prepare(connection_, sql.c_str(), &statement) != DuckDBSuccess) {
        std::string message =
            duckdb_prepare_error(statement) ? duckdb_prepare_error(statement) : "prepare failed";
        duckdb_destroy_prepare(&statement);
        throw DatabaseError(message);
    }
    struct Finalize {
        duckdb_prepared_statement& s;
        ~Finalize() { duckdb_destroy_prepare(&s); }
    } finalize{statement};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        idx_t index = i + 1;
        duckdb_state state = DuckDBSuccess;
        const auto& v = parameters[i];
        if (std::holds_alternative<std::nullptr_t>(v))
            state = duckdb_bind_null(statement, index);
        else if (auto n = std::get_if<std::int64_t>(&v))
            state = duckdb_bind_int64(statement, index, *n);
        else if (auto d = std::get_if<double>(&v))
            state = duckdb_bind_double(statement, index, *d);
        else if (auto b = std::get_if<bool>(&v))
            state = duckdb_bind_boolean(statement, index, *b);
        else if (auto s = std::get_if<std::string>(&v))
            state = duckdb_bind_varchar_length(statement, index, s->data(), s->size());
        else if (auto t = std::get_if<Timestamp>(&v))
            state = duckdb_bind_timestamp(statement, index, duckdb_timestamp{t->microseconds});
        if (state != DuckDBSuccess)
            throw DatabaseError("could not bind parameter " + std::to_string(index));
    }
    duckdb_result result;
    if (duckdb_execute_prepared(statement, &result) != DuckDBSuccess) {
        std::string message =
            duckdb_result_error(&result) ? duckdb_result_error(&result) : "execution failed";
        duckdb_destroy_result(&result);
        throw DatabaseError(message);
    }
    auto set = materialise(result);
    duckdb_destroy_result(&result);
    return set;
}

void Connection::append(const std::string& catalog, const std::string& schema, const std::string& table,
                        const std::vector<std::vector<std::optional<std::string>>>& rows) {
    std::lock_guard lock(mutex_);
    duckdb_appender appender = nullptr;
    if (duckdb_appender_create_ext(connection_, catalog.c_str(), schema.c_str(), table.c_str(), &appender) !=
        DuckDBSuccess) {
        std::string message = appender && duckdb_appender_error(appender) ? duckdb_appender_error(appender)
                                                                          : "could not create appender";
        duckdb_appender_destroy(&appender);
        throw DatabaseError(message);
    }
    auto fail = [&] {
        std::string message =
            duckdb_appender_error(appender) ? duckdb_appender_error(appender) : "append failed";
        duckdb_appender_destroy(&appender);
        throw DatabaseError(message);
    };
    for (const auto& row : rows) {
        for (const auto& cell : row) {
            auto state = cell ? duckdb_append_varchar_length(appender, cell->data(), cell->size())
                              : duckdb_append_null(appender);
            if (state != DuckDBSuccess)
                fail();
        }
        if (duckdb_appender_end_row(appender) != DuckDBSuccess)
            fail();
    }
    if (duckdb_appender_close(appender) != DuckDBSuccess)
        fail();
    duckdb_appender_destroy(&appender);
}

} // namespace CorePersistence::DuckDB
