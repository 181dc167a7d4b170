#include "Persistence/Migrations/MigrationServices.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Models/App/CaptureDate/CaptureDateWallClockConversion.h"
#include "Platform/Foundation/TimeZone.h"

namespace Persistence {

namespace {
std::mutex& containerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Platform::Container>& containerSlot() {
    static std::shared_ptr<Platform::Container> slot;
    return slot;
}
} // namespace

void setMigrationContainer(std::shared_ptr<Platform::Container> container) {
    std::lock_guard lock(containerMutex());
    containerSlot() = std::move(container);
}

std::shared_ptr<Platform::Container> migrationContainer() {
    std::lock_guard lock(containerMutex());
    return containerSlot() ? containerSlot() : Platform::Container::root();
}

void logMigration(Platform::LogLevel level, const std::string& message) {
    CorePersistence::logger()->logMessage(level, message);
}

namespace {
const char* repositoryErrorText(RepositoryError::Code code) {
    switch (code) {
    case RepositoryError::Code::unknown:
        return "Unknown repository error";
    case RepositoryError::Code::cannotSave:
        return "The record could not be saved";
    case RepositoryError::Code::cannotDelete:
        return "The record could not be deleted";
    case RepositoryError::Code::cannotFindOne:
        return "The record could not be found";
    }
    return "";
}
} // namespace

RepositoryError::RepositoryError(Code code) : QuilloError(repositoryErrorText(code)), code_(code) {}

std::function<std::optional<std::string>(const std::string&)> representationSourceLookup() {
    if (auto helper = resolveOptional<InstantRepositoryHelper>())
        return [helper](const std::string& uuid) { return helper->sourceInternalUuid(uuid); };
    if (auto catalog = resolveOptional<CorePersistence::GRDBConnection>("app")) {
        return [catalog](const std::string& uuid) {
            return catalog->dbPool().read([&](CorePersistence::Database& db) {
                return db.fetchValue<std::string>(
                    "SELECT source.internalUuid FROM representation INNER JOIN source ON "
                    "source.id = representation.sourceId WHERE representation.internalUuid = ?",
                    CorePersistence::arguments(uuid));
            });
        };
    }
    return nullptr;
}

BackgroundTasks::~BackgroundTasks() {
    waitAll();
}

void BackgroundTasks::run(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::async(std::launch::async, [work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            logMigration(Platform::LogLevel::error,
                         std::string("Background work of a migration failed: ") + e.what());
        } catch (...) {
            logMigration(Platform::LogLevel::error, "Background work of a migration failed");
        }
    }));
}

void BackgroundTasks::waitAll() {
    std::vector<std::future<void>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& t : tasks)
        t.wait();
}

namespace {
constinit Platform::SharedInstance<BackgroundTasks> sharedTasks("BackgroundTasks");
}

Platform::SharedInstance<BackgroundTasks>::Installation BackgroundTasks::installShared() {
    return sharedTasks.install([] { return std::make_unique<BackgroundTasks>(); });
}

BackgroundTasks& backgroundTasks() {
    return sharedTasks.get();
}

std::optional<std::string> filePathFromURL(const std::string& url) {
    std::string rest;
    if (url.rfind("file://", 0) == 0) {
        rest = url.substr(7);
        if (rest.rfind("localhost/", 0) == 0)
            rest = rest.substr(9);
        if (rest.empty() || rest.front() != '/')
            return std::nullopt;
    } else if (!url.empty() && url.front() == '/') {
        return url;
    } else {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit((unsigned char)rest[i + 1]) &&
            std::isxdigit((unsigned char)rest[i + 2])) {
            out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string sourceTypeName(std::int64_t type) {
    switch (type) {
    case 1:
        return "Lightroom Classic";
    case 2:
        return "Aperture";
    case 3:
        return "Luminar";
    case 4:
        return "Capture One";
    case 5:
        return "Finder";
    case 6:
        return "Instagram";
    case 7:
        return "Google Photos";
    case 9:
        return "Unknown";
    case 10:
        return "Luminar AI";
    case 11:
        return "iView Media";
    case 12:
        return "Media Pro";
    case 13:
        return "Apple Photos";
    case 14:
        return "Photos";
    case 15:
        return "Luminar Neo";
    case 16:
        return "Capture One Session";
    case 17:
        return "Lightroom";
    case 18:
        return "Final Cut Pro";
    case 19:
        return "iMovie";
    case 20:
        return "Adobe Premiere Pro";
    default:
        return "Unknown";
    }
}

namespace {
// Length of the space separator (or tab) that starts at s[i], 0 when none.
std::size_t spaceAt(const std::string& s, std::size_t i) {
    auto u = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    if (u(i) == ' ' || u(i) == '\t')
        return 1;
    if (u(i) == 0xC2 && u(i + 1) == 0xA0)
        return 2; // U+00A0
    if (u(i) == 0xE1 && u(i + 1) == 0x9A && u(i + 2) == 0x80)
        return 3; // U+1680
    if (u(i) == 0xE2 && u(i + 1) == 0x80 && (u(i + 2) <= 0x8A || u(i + 2) == 0xAF))
        return 3; // U+2000-200A, U+202F
    if (u(i) == 0xE2 && u(i + 1) == 0x81 && u(i + 2) == 0x9F)
        return 3; // U+205F
    if (u(i) == 0xE3 && u(i + 1) == 0x80 && u(i + 2) == 0x80)
        return 3; // U+3000
    return 0;
}
} // namespace

std::string trimSpaces(const std::string& text) {
    std::size_t start = 0;
    while (std::size_t n = spaceAt(text, start))
        start += n;
    std::size_t end = start;
    // The end of the last non-space character.
    for (std::size_t i = start; i < text.size();) {
        std::size_t n = spaceAt(text, i);
        if (n) {
            i += n;
        } else {
            ++i;
            end = i;
        }
    }
    return text.substr(start, end - start);
}

void createExternalContentFTS(CorePersistence::Database& db, const std::string& table,
                              const std::string& content, const std::vector<std::string>& columns) {
    using CorePersistence::quoteIdentifier;
    std::string cols, newValues, oldValues;
    for (const auto& c : columns) {
        cols += (cols.empty() ? "" : ", ") + quoteIdentifier(c);
        newValues += std::string(", new.") + quoteIdentifier(c);
        oldValues += std::string(", old.") + quoteIdentifier(c);
    }
    const std::string t = quoteIdentifier(table), c = quoteIdentifier(content);
    db.execute("CREATE VIRTUAL TABLE " + t + " USING fts5(" + cols + ", content=" + c +
               ", content_rowid='id')");
    db.execute("CREATE TRIGGER " + quoteIdentifier("__" + table + "_ai") + " AFTER INSERT ON " + c +
               " BEGIN INSERT INTO " + t + "(rowid, " + cols + ") VALUES (new.\"id\"" + newValues + "); END");
    db.execute("CREATE TRIGGER " + quoteIdentifier("__" + table + "_ad") + " AFTER DELETE ON " + c +
               " BEGIN INSERT INTO " + t + "(" + t + ", rowid, " + cols + ") VALUES ('delete', old.\"id\"" +
               oldValues + "); END");
    db.execute("CREATE TRIGGER " + quoteIdentifier("__" + table + "_au") + " AFTER UPDATE ON " + c +
               " BEGIN INSERT INTO " + t + "(" + t + ", rowid, " + cols + ") VALUES ('delete', old.\"id\"" +
               oldValues + "); INSERT INTO " + t + "(rowid, " + cols + ") VALUES (new.\"id\"" + newValues +
               "); END");
    db.execute("INSERT INTO " + t + "(" + t + ") VALUES ('rebuild')");
}

TimeZoneOffset currentTimeZoneOffset() {
    return [](Platform::Date date) { return Platform::TimeZone::current().secondsFromGMT(date); };
}

void convertCaptureDatesToWallClock(CorePersistence::Database& db,
                                    const std::vector<std::pair<std::string, std::string>>& columns,
                                    const TimeZoneOffset& timeZone,
                                    const std::map<std::string, std::string>& extraAssignments) {
    CaptureDateWallClockConversion::convert(db, columns, timeZone, extraAssignments);
}

void recordPendingCaptureDateConversion(CorePersistence::Database& db) {
    CaptureDateWallClockConversion::markSearchCacheConversionPending(db);
}

} // namespace Persistence
