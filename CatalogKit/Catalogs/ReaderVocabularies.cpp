#include "CatalogKit/Catalogs/ReaderVocabularies.h"

#include <algorithm>
#include <cctype>

namespace CatalogKit {

namespace RenderSignatureKinds {

const std::vector<RenderSignatureKind>& allCases() {
    static const std::vector<RenderSignatureKind> cases{
        RenderSignatureKind::lightroomDevelopHistory, RenderSignatureKind::lightroomDevelopDigest,
        RenderSignatureKind::captureOneAdjustments, RenderSignatureKind::photosAdjustmentTimestamp,
        RenderSignatureKind::fileState};
    return cases;
}

std::string rawValue(RenderSignatureKind kind) {
    switch (kind) {
    case RenderSignatureKind::lightroomDevelopHistory: return "lightroomDevelopHistory";
    case RenderSignatureKind::lightroomDevelopDigest: return "lightroomDevelopDigest";
    case RenderSignatureKind::captureOneAdjustments: return "captureOneAdjustments";
    case RenderSignatureKind::photosAdjustmentTimestamp: return "photosAdjustmentTimestamp";
    case RenderSignatureKind::fileState: return "fileState";
    }
    return "fileState";
}

std::optional<RenderSignatureKind> fromRawValue(const std::string& text) {
    for (auto kind : allCases())
        if (rawValue(kind) == text)
            return kind;
    return std::nullopt;
}

} // namespace RenderSignatureKinds

namespace SQLJournalModes {

const std::vector<SQLJournalMode>& allCases() {
    static const std::vector<SQLJournalMode> cases{SQLJournalMode::WAL, SQLJournalMode::DELETE, SQLJournalMode::OFF,
                                                   SQLJournalMode::TRUNCATE, SQLJournalMode::PERSIST};
    return cases;
}

std::string rawValue(SQLJournalMode mode) {
    switch (mode) {
    case SQLJournalMode::WAL: return "WAL";
    case SQLJournalMode::DELETE: return "DELETE";
    case SQLJournalMode::OFF: return "OFF";
    case SQLJournalMode::TRUNCATE: return "TRUNCATE";
    case SQLJournalMode::PERSIST: return "PERSIST";
    }
    return "DELETE";
}

std::optional<SQLJournalMode> fromRawValue(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    for (auto mode : allCases())
        if (rawValue(mode) == upper)
            return mode;
    return std::nullopt;
}

} // namespace SQLJournalModes

} // namespace CatalogKit
