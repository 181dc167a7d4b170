#pragma once

// The parts of catalog conversion that a catalog writer (a creator) works
// with: its options and progress steps, the states it reports, its result and
// the coordinator that drives it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/Catalogs/PhotoLabels.h"
#include "CatalogKit/Catalogs/VersionPreviews.h" // PreviewImportQuality
#include "Core/Concurrency/Cancellables.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {

class CatalogHelper;

enum class FolderLayoutType { Flat, YearMonth, YearMonthDay, ProjectYearMonth, ProjectYearMonthDay, Project, YearYearMonthDay };
enum class PreviewImportType { Never, WhenApproximateOrLossy, WhenLossy, Always };
enum class PresetsConversionType { Never, ConvertAndTag, ConvertAndApply };
enum class CatalogCreatorMLUsageState { On, Off, disabledByCreator };

// The errors the creators share.
class CatalogCreatorError : public Platform::QuilloError {
public:
    enum class Code {
        invalidParameter, cannotInitialize, cannotCreateDestination, cannotCreateMaster, cannotCreateVirtualCopy,
        cannotCreateVideo, cannotFindObject, cannotCreateXMP, cannotRunCreationSequence, failedToRunTask,
        unknownError, cancelled, inconsistentState
    };
    CatalogCreatorError(Code code, std::optional<std::string> reason = std::nullopt);
    Code code() const { return code_; }
    const std::optional<std::string>& reason() const { return reason_; }

private:
    Code code_;
    std::optional<std::string> reason_;
};

// The completion flags of a state (an option set of one byte).
namespace CatalogCreationStateCompletion {
inline constexpr std::uint8_t videos = 4;
inline constexpr std::uint8_t faces = 8;
inline constexpr std::uint8_t collections = 16;
} // namespace CatalogCreationStateCompletion

struct CatalogCreationState {
    std::optional<std::string> message;
    std::optional<double> mainProgress, masterProgress, versionProgress, videoProgress, albumProgress;
    std::optional<std::uint8_t> completionStatus;
    friend bool operator==(const CatalogCreationState&, const CatalogCreationState&) = default;
};

// One event of a run: a state, a failure, or the end.
struct CatalogCreationFinished {
    friend bool operator==(const CatalogCreationFinished&, const CatalogCreationFinished&) = default;
};
using CatalogCreationEvent = std::variant<CatalogCreationState, CatalogCreatorError, CatalogCreationFinished>;
using CatalogCreationObserver = std::function<void(const CatalogCreationEvent&)>;

enum class CatalogCreatorIssueCategory { catalogStructure, catalogContent, catalogEdits, catalogUsage, timing, taskError };

struct CatalogCreatorIssueSubCategory {
    enum class Kind { mismatchCount, missingDataInDestination, message };
    Kind kind = Kind::message;
    // mismatchCount: the object kind and its expected and converted counts.
    std::optional<CatalogObjectType> objectType;
    std::int64_t expected = 0, converted = 0;
    // missingDataInDestination and message: the text.
    std::string text;

    static CatalogCreatorIssueSubCategory mismatchCount(CatalogObjectType type, std::int64_t expected,
                                                        std::int64_t converted);
    static CatalogCreatorIssueSubCategory missingDataInDestination(std::string description);
    static CatalogCreatorIssueSubCategory message(std::string text);
    friend bool operator==(const CatalogCreatorIssueSubCategory&, const CatalogCreatorIssueSubCategory&) = default;
};

struct CatalogCreatorIssue {
    CatalogCreatorIssueCategory category;
    CatalogCreatorIssueSubCategory subCategory;
    CatalogObjectProxy object;
};

// The outcome of a conversion, shared by the creator and the task runner;
// every member function may be called from any thread.
class CatalogCreatorResult {
public:
    struct Count {
        std::int64_t expected = 0, converted = 0;
        friend bool operator==(const Count&, const Count&) = default;
    };
    Count _masterCount, _versionCount, _videoCount, _videoVersionCount, _facesCount, _albumsCount;
    std::int64_t _extraAlbumsCount = 0, _keywordCount = 0, _stackCount = 0, _previewsCount = 0;
    Platform::Date _creationDate = Platform::now();
    CatalogCreatorMLUsageState stateOfML = CatalogCreatorMLUsageState::Off;
    bool isCancelled = false;

    void addIssue(CatalogCreatorIssueCategory category, CatalogCreatorIssueSubCategory subCategory,
                  CatalogObjectProxy object);
    // "Timing.ParsingTime", "Timing.ConversionTime" and "Timing.TotalTime",
    // as timing messages of the library; the ends default to now.
    void addTimings(Platform::Date start, const CatalogObjectProxy& library,
                    std::optional<Platform::Date> parsingEnd = std::nullopt,
                    std::optional<Platform::Date> end = std::nullopt);
    std::vector<CatalogCreatorIssue> issues() const;
    std::int64_t issuesCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<CatalogCreatorIssue> issues_;
};

class CreatorProgressStep {
public:
    virtual ~CreatorProgressStep() = default;
    // The overall progress for a fraction of this step.
    virtual double overallProgress(double fraction) const = 0;
};

class CatalogCreatorOptions {
public:
    virtual ~CatalogCreatorOptions() = default;
    virtual CatalogType targetCatalogType() const = 0;
};

// What a conversion task is handed besides the creator.
class CoordinatorTaskContext {
public:
    virtual ~CoordinatorTaskContext() = default;
    virtual std::string description() const = 0;
};

class CatalogCreator;

// Drives a conversion: its source reader, its cancellation, and the queued
// conversion tasks it runs for a creator.
class ConversionCoordinator {
public:
    virtual ~ConversionCoordinator() = default;
    virtual std::shared_ptr<CatalogHelper> sourceHelper() const = 0;
    virtual bool isCancelled() const = 0;
    virtual void setIsCancelled(bool cancelled) = 0;
    // Called when a creator stops on a cancel; the creator then replaces it by
    // an empty handler.
    virtual std::function<void()> cancellationCompletionHandler() const = 0;
    virtual void setCancellationCompletionHandler(std::function<void()> handler) = 0;
    // The recorded start of the preparation, now when none.
    virtual Platform::Date startPrepareDate() const = 0;
    // Runs the queued tasks; throws when a task sequence fails.
    virtual void runAllTasks(CatalogCreator& creator, CoordinatorTaskContext& context,
                             const CatalogCreationObserver& stateObservable,
                             const std::shared_ptr<CatalogCreatorResult>& creatorResult) = 0;
};

class CatalogCreator {
public:
    virtual ~CatalogCreator() = default;
    virtual const CatalogCreatorOptions& options() const = 0;
    // Throws CatalogCreatorError.
    virtual void prepare() = 0;
    virtual bool isPrepared() const = 0;
    // Failures travel as failure events; the result reaches the completion
    // handler on the main queue.
    virtual void doExport(ConversionCoordinator& coordinator,
                          std::function<void(std::shared_ptr<CatalogCreatorResult>)> completionHandler,
                          const CatalogCreationObserver& observable) = 0;
    virtual std::optional<std::filesystem::path> databaseURL() const = 0;
};

class DatabaseCatalogCreator {
public:
    virtual ~DatabaseCatalogCreator() = default;
    virtual const CreatorProgressStep& databaseProgressStep() const = 0;
    virtual const CreatorProgressStep& fileProgressStep() const = 0;
};

} // namespace CatalogKit
