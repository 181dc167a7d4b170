#pragma once

// The database side of source maintenance on the catalog ("app") database:
// removing one source's rows, its keywords, orphaned source-to-volume links,
// and checking and rebuilding damaged indexes. Stateless; callable from any
// thread (the connection's writer serialises the writes).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"

namespace CorePersistence {
class GRDBConnection;
}
namespace Persistence {
class Source;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

struct IndexIntegrityRepairResult {
    std::vector<std::string> issuesFound;
    std::vector<std::string> repairedIndexes;
    std::vector<std::string> remainingIssues;
    friend bool operator==(const IndexIntegrityRepairResult&, const IndexIntegrityRepairResult&) = default;
};

class SourceMaintenanceRepository {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { sourceWithoutId, orphanedRows };
        static Errors sourceWithoutId() { return Errors(Code::sourceWithoutId, "sourceWithoutId"); }
        // The clean-up would have left rows pointing at removed ones.
        static Errors orphanedRows(const std::string& tables) {
            return Errors(Code::orphanedRows, "orphanedRows(inTables: \"" + tables + "\")");
        }
        Code code() const { return code_; }

    private:
        Errors(Code code, const std::string& text) : QuilloError(text), code_(code) {}
        Code code_;
    };

    explicit SourceMaintenanceRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                         std::shared_ptr<Platform::Logger> logger = nullptr);
    virtual ~SourceMaintenanceRepository() = default;

    // Removes the source's rows in one transaction with foreign-key
    // enforcement off (the source row stays, marked deleted). Before the
    // commit the foreign keys are checked; when the removal has left any
    // row pointing at a removed one, everything is rolled back and
    // Errors::orphanedRows thrown. Enforcement is back on afterwards, also
    // after a failure.
    virtual void cleanup(const Persistence::Source& source);
    virtual void cleanupKeywords(std::int64_t sourceId);
    virtual void pruneOrphanedSourceVolumes();
    virtual IndexIntegrityRepairResult verifyAndRepairIndexes();

protected:
    SourceMaintenanceRepository() = default;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    std::shared_ptr<Platform::Logger> logger_;
};

// The index named by an integrity-check line "wrong # of entries in index
// <name>", when the name is only letters, digits and "_"; else empty.
std::string damagedIndexName(const std::string& issue);

} // namespace SourceIngestion
