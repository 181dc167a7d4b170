/*
 * Decides which encoder the visual-search index belongs to and stores that decision. The lookup
 * goes from the saved value in the app database to rows in the aesthetic database and then to
 * files in the index folder, stopping at the first that settles it. Errors while reading a
 * database are logged and count as no evidence, so the lookup goes on; errors while storing reach
 * the caller.
 */
#include "Shared/Config/VisualSearchEncoder.h"

#include <fstream>
#include <sstream>

#include "Platform/Foundation/JSON.h"
#include "Shared/Utils/SharedLog.h"

namespace Shared {
namespace {

using CorePersistence::Database;
using CorePersistence::DatabaseValue;

std::optional<VisualSearchEncoder> savedEncoder(CorePersistence::GRDBConnection& app) {
    try {
        auto text = app.dbPool().read([](Database& db) -> std::optional<std::string> {
            // The table is created only by the first recorded choice, so its absence means nothing
            // was saved and is not logged as an error.
            if (!db.tableExists("instanceConfig"))
                return std::nullopt;
            return db.fetchValue<std::string>(
                "SELECT value FROM instanceConfig WHERE key = ?",
                {DatabaseValue(DatabaseValue::Storage(std::string("VisualSearchEncoder")))});
        });
        // A saved text that names no known encoder also yields none, so the caller falls through
        // to the other evidence.
        return text ? visualSearchEncoderFromString(*text) : std::nullopt;
    } catch (const std::exception& e) {
        sharedLog(SharedLogLevel::error,
                  std::string("ClipModelSelection | could not read the encoder choice: ") + e.what());
        return std::nullopt;
    }
}

bool hasLegacySignatures(const std::shared_ptr<CorePersistence::GRDBConnection>& aesthetic) {
    if (!aesthetic)
        return false;
    try {
        return aesthetic->dbPool().read([](Database& db) {
            if (!db.tableExists("clipImageFeature"))
                return false;
            // EXISTS stops at the first row, so a large table costs no full count; an empty table
            // gives 0 and thus false.
            return db.fetchValue<std::int64_t>("SELECT EXISTS(SELECT 1 FROM clipImageFeature)").value_or(0) !=
                   0;
        });
    } catch (const std::exception& e) {
        sharedLog(SharedLogLevel::error,
                  std::string("ClipModelSelection | could not read the legacy signatures: ") + e.what());
        return false;
    }
}

// The older encoder's index lives in the root folder itself; folders from
// before the "model.json" marker count as ready when they hold signatures.
bool olderIndexIsReady(const std::filesystem::path& folder) {
    std::ifstream in(folder / "model.json", std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        auto marker = Platform::JSON::parse(text.str(), nullptr, false);
        // The `contains` test must come first, because operator[] on a mutable object would insert
        // a missing key as null.
        auto has = [&](const char* key, auto test) { return marker.contains(key) && test(marker[key]); };
        if (!marker.is_discarded() && marker.is_object() &&
            has("family", [](auto& v) { return v.is_string(); }) &&
            has("dimension", [](auto& v) { return v.is_number_integer(); }) &&
            has("version", [](auto& v) { return v.is_number_integer(); }) &&
            has("state", [](auto& v) { return v.is_string(); })) {
            auto state = marker["state"].get<std::string>();
            // A valid marker is final: "building", or "ready" for another family, answers false
            // even if signature.sqlite exists. An unreadable marker or an unknown state falls
            // through to the file check.
            if (state == "ready" || state == "building")
                return marker["family"].get<std::string>() == "vitb32" && state == "ready";
        }
    }
    // With an error code the check does not throw; a folder that cannot be examined counts as not
    // ready.
    std::error_code ec;
    return std::filesystem::exists(folder / "signature.sqlite", ec);
}

} // namespace

std::string toString(VisualSearchEncoder encoder) {
    return encoder == VisualSearchEncoder::vitb32 ? "vitb32" : "siglip2b256";
}

std::optional<VisualSearchEncoder> visualSearchEncoderFromString(const std::string& text) {
    if (text == "vitb32")
        return VisualSearchEncoder::vitb32;
    if (text == "siglip2b256")
        return VisualSearchEncoder::siglip2b256;
    return std::nullopt;
}

VisualSearchEncoder visualSearchEncoder(const std::optional<std::filesystem::path>& indexPath,
                                        const std::optional<IndexingDatabases>& databases) {
    // The saved choice wins over everything found on disk, so "siglip2b256" stays in force even
    // when legacy signatures remain.
    if (databases && databases->app)
        if (auto saved = savedEncoder(*databases->app))
            return *saved;
    if (databases && hasLegacySignatures(databases->aesthetic))
        return VisualSearchEncoder::vitb32;
    if (!indexPath)
        return VisualSearchEncoder::siglip2b256;
    return olderIndexIsReady(*indexPath) ? VisualSearchEncoder::vitb32 : VisualSearchEncoder::siglip2b256;
}

void recordVisualSearchEncoder(VisualSearchEncoder encoder, CorePersistence::GRDBConnection& appDatabase) {
    appDatabase.dbPool().write([&](Database& db) {
        if (!db.tableExists("instanceConfig"))
            db.execute("CREATE TABLE \"instanceConfig\" (\"key\" TEXT NOT NULL PRIMARY KEY, \"value\" TEXT)");
        // The upsert relies on `key` being the primary key: recording again replaces the value and
        // leaves one row.
        db.execute("INSERT INTO instanceConfig (key, value) VALUES (?, ?)\nON CONFLICT(key) DO UPDATE SET "
                   "value = excluded.value",
                   {DatabaseValue(DatabaseValue::Storage(std::string("VisualSearchEncoder"))),
                    DatabaseValue(DatabaseValue::Storage(toString(encoder)))});
    });
}

} // namespace Shared
