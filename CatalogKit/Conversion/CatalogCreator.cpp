#include "CatalogKit/Conversion/CatalogCreator.h"

#include <chrono>
#include <cstdio>

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {

namespace {

const char* codeName(CatalogCreatorError::Code code) {
    using C = CatalogCreatorError::Code;
    switch (code) {
    case C::invalidParameter: return "invalidParameter";
    case C::cannotInitialize: return "cannotInitialize";
    case C::cannotCreateDestination: return "cannotCreateDestination";
    case C::cannotCreateMaster: return "cannotCreateMaster";
    case C::cannotCreateVirtualCopy: return "cannotCreateVirtualCopy";
    case C::cannotCreateVideo: return "cannotCreateVideo";
    case C::cannotFindObject: return "cannotFindObject";
    case C::cannotCreateXMP: return "cannotCreateXMP";
    case C::cannotRunCreationSequence: return "cannotRunCreationSequence";
    case C::failedToRunTask: return "failedToRunTask";
    case C::unknownError: return "unknownError";
    case C::cancelled: return "cancelled";
    case C::inconsistentState: break;
    }
    return "inconsistentState";
}

std::string seconds(Platform::Date from, Platform::Date to) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(to - from).count());
    return text;
}

} // namespace

CatalogCreatorError::CatalogCreatorError(Code code, std::optional<std::string> reason)
    : Platform::QuilloError(reason ? *reason : std::string(codeName(code))), code_(code), reason_(std::move(reason)) {}

CatalogCreatorIssueSubCategory CatalogCreatorIssueSubCategory::mismatchCount(CatalogObjectType type,
                                                                             std::int64_t expected,
                                                                             std::int64_t converted) {
    CatalogCreatorIssueSubCategory s;
    s.kind = Kind::mismatchCount;
    s.objectType = type;
    s.expected = expected;
    s.converted = converted;
    return s;
}

CatalogCreatorIssueSubCategory CatalogCreatorIssueSubCategory::missingDataInDestination(std::string description) {
    CatalogCreatorIssueSubCategory s;
    s.kind = Kind::missingDataInDestination;
    s.text = std::move(description);
    return s;
}

CatalogCreatorIssueSubCategory CatalogCreatorIssueSubCategory::message(std::string text) {
    CatalogCreatorIssueSubCategory s;
    s.kind = Kind::message;
    s.text = std::move(text);
    return s;
}

void CatalogCreatorResult::addIssue(CatalogCreatorIssueCategory category, CatalogCreatorIssueSubCategory subCategory,
                                    CatalogObjectProxy object) {
    std::lock_guard lock(mutex_);
    issues_.push_back({category, std::move(subCategory), std::move(object)});
}

void CatalogCreatorResult::addTimings(Platform::Date start, const CatalogObjectProxy& library,
                                      std::optional<Platform::Date> parsingEnd, std::optional<Platform::Date> end) {
    const auto now = Platform::now();
    const auto parsed = parsingEnd.value_or(now);
    const auto finished = end.value_or(now);
    const std::pair<const char*, std::string> timings[] = {
        {"Timing.ParsingTime", seconds(start, parsed)},
        {"Timing.ConversionTime", seconds(parsed, finished)},
        {"Timing.TotalTime", seconds(start, finished)},
    };
    for (const auto& [key, duration] : timings)
        addIssue(CatalogCreatorIssueCategory::timing,
                 CatalogCreatorIssueSubCategory::message(localizedText(key, key, "A timing of the conversion") + " " +
                                                         duration),
                 library);
}

std::vector<CatalogCreatorIssue> CatalogCreatorResult::issues() const {
    std::lock_guard lock(mutex_);
    return issues_;
}

std::int64_t CatalogCreatorResult::issuesCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(issues_.size());
}

} // namespace CatalogKit
