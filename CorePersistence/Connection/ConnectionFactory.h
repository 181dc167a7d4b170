#pragma once

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"

namespace CorePersistence {

// What a factory's options must offer: where the file lives and how it is named.
template <typename O>
concept ConnectionFactoryOptions = requires(O o, const O co) {
    { co.baseUrl } -> std::convertible_to<std::filesystem::path>;
    { co.databaseFileName } -> std::convertible_to<std::string>;
    { co.databaseFileNameSuffix } -> std::convertible_to<std::optional<std::string>>;
    { co.fileExtension } -> std::convertible_to<std::string>;
    o.baseUrl = std::filesystem::path();
    o.databaseFileName = std::string();
    o.databaseFileNameSuffix = std::optional<std::string>();
};

// A factory of record-database connections, generic code written against it
// works with any factory that opens GRDBConnection objects.
template <typename F>
concept ConnectionFactory = requires(const F f, typename F::DatabaseConfig config) {
    typename F::DatabaseConfig;
    typename F::DatabaseConnection;
    requires ConnectionFactoryOptions<typename F::FactoryOptions>;
    { f.options() } -> std::convertible_to<typename F::FactoryOptions>;
    { f.makeConfiguration() } -> std::same_as<typename F::DatabaseConfig>;
    { f.open(config) } -> std::convertible_to<std::shared_ptr<typename F::DatabaseConnection>>;
    { f.openCoordinated(config) } -> std::convertible_to<std::shared_ptr<typename F::DatabaseConnection>>;
    { f.openInMemory(config) } -> std::convertible_to<std::shared_ptr<typename F::DatabaseConnection>>;
    { f.databaseURL() } -> std::convertible_to<std::filesystem::path>;
};

static_assert(ConnectionFactory<GRDBConnectionFactory>);

} // namespace CorePersistence
