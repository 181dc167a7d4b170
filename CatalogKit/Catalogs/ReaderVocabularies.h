#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"

namespace CatalogKit {

namespace RenderSignatureKinds {
const std::vector<RenderSignatureKind>& allCases();
std::string rawValue(RenderSignatureKind kind);
// Exact texts only.
std::optional<RenderSignatureKind> fromRawValue(const std::string& rawValue);
} // namespace RenderSignatureKinds

// The journal mode "PRAGMA journal_mode=" reports.
enum class SQLJournalMode { WAL, DELETE, OFF, TRUNCATE, PERSIST };
namespace SQLJournalModes {
const std::vector<SQLJournalMode>& allCases();
std::string rawValue(SQLJournalMode mode);
// Upper-cases the text first.
std::optional<SQLJournalMode> fromRawValue(const std::string& rawValue);
} // namespace SQLJournalModes

// Names and user-information keys of the catalog-file notifications.
namespace CatalogFileNotifications {
inline constexpr const char* contentDidStartMonitoring = "CatalogFileContentDidStartMonitoring";
inline constexpr const char* contentWillChange = "CatalogFileContentWillChange";
inline constexpr const char* contentDidChange = "CatalogFileContentDidChange";
inline constexpr const char* statusDidChange = "CatalogFileStatusDidChange";
inline constexpr const char* pathKey = "CatalogFileContentChangePathKey";
inline constexpr const char* oldSignatureKey = "CatalogFileContentChangeOldSignatureKey";
inline constexpr const char* newSignatureKey = "CatalogFileContentChangeNewSignatureKey";
inline constexpr const char* newStatusKey = "CatalogFileStatusChangeNewStatusKey";
} // namespace CatalogFileNotifications

} // namespace CatalogKit
