/*
 * Describes requests for thumbnail work as plain data, from one master through a list of masters
 * to a whole source. A command is either built with its full constructor or default-constructed
 * and then filled by its from_json. entityUuid names what the command is about: the master, the
 * source, or nothing when several masters are involved. Where the fields are private, from_json is
 * a friend so that it can still set them.
 */
#pragma once

// The commands of the thumbnail stage. The JSON forms are stored in the
// message queue and read back by later builds: key names, types and
// optionality are fixed.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "SourceIngestion/Thumbnail/ThumbnailComputationScope.h"

namespace SourceIngestion {

// One master's versions, and the master-level media its scope asks for.
struct ComputeMasterVersionsThumbnailsCommand final
    : Shared::CommandType<ComputeMasterVersionsThumbnailsCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    // A fixed literal, not derived from the C++ names, so renaming the struct or namespace leaves
    // it unchanged. Its prefix already differs from the namespace.
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.ComputeMasterVersionsThumbnailsCommand";
    // Creates no fresh uuid, unlike the constructor below; meant to be followed by from_json or by
    // setting the fields.
    ComputeMasterVersionsThumbnailsCommand() = default;
    // A fresh uuid; a false flag is kept as absent.
    ComputeMasterVersionsThumbnailsCommand(std::string sourceUuid, std::string masterUuid,
                                           std::set<std::string> versionsUuids,
                                           ThumbnailComputationScope computationScope, std::string sessionUuid,
                                           bool searchCacheRewrittenByCaller);
    std::string sourceUuid;
    std::string masterUuid;
    // As a set it drops repeated uuids and keeps them sorted, so the caller's order is lost.
    std::set<std::string> versionsUuids;
    ThumbnailComputationScope computationScope;
    // Unset and false both read as false through callerRewritesSearchCache; use that method and
    // not the optional's own bool test, which is true for a stored false.
    std::optional<bool> searchCacheRewrittenByCaller;

    bool callerRewritesSearchCache() const { return searchCacheRewrittenByCaller.value_or(false); }
    // The entity is the master, so commands for different versions of one master share it.
    std::optional<std::string> entityUuid() const override { return masterUuid; }
};
void to_json(Platform::JSON& j, const ComputeMasterVersionsThumbnailsCommand& c);
void from_json(const Platform::JSON& j, ComputeMasterVersionsThumbnailsCommand& c);

// A list of masters, optionally limited to some of their representations.
struct ComputeSomeThumbnailsCommand final
    : Shared::CommandType<ComputeSomeThumbnailsCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ComputeSomeThumbnailsCommand";
    ComputeSomeThumbnailsCommand() = default;
    ComputeSomeThumbnailsCommand(std::vector<std::string> mastersUuids,
                                 std::optional<std::vector<std::string>> limitedRepresentationsUuids,
                                 std::string sessionUuid);
    // A vector, so order and repeats are kept as the caller gave them.
    std::vector<std::string> mastersUuids;
    // Present: only these representations (an empty list processes none).
    std::optional<std::vector<std::string>> limitedRepresentationsUuids;

    // The list can name several masters, so no single one can stand as the entity.
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
};
void to_json(Platform::JSON& j, const ComputeSomeThumbnailsCommand& c);
void from_json(const Platform::JSON& j, ComputeSomeThumbnailsCommand& c);

// Names a source and no masters, so finding what is missing is left to whoever handles the
// command.
struct ComputeSourceMissingThumbnailsCommand final
    : Shared::CommandType<ComputeSourceMissingThumbnailsCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.ComputeSourceMissingThumbnailsCommand";
    ComputeSourceMissingThumbnailsCommand() = default;
    // A fresh uuid and a fresh session.
    explicit ComputeSourceMissingThumbnailsCommand(std::string sourceUuid);
    // Read-only access: after construction only from_json, or assigning a whole command, changes
    // the value.
    const std::string& sourceUuid() const { return sourceUuid_; }

    // The entity is the source here, as the command names no master.
    std::optional<std::string> entityUuid() const override { return sourceUuid_; }

private:
    std::string sourceUuid_;
    // Must match the from_json declared below exactly, or that function loses access to
    // sourceUuid_.
    friend void from_json(const Platform::JSON& j, ComputeSourceMissingThumbnailsCommand& c);
};
void to_json(Platform::JSON& j, const ComputeSourceMissingThumbnailsCommand& c);
void from_json(const Platform::JSON& j, ComputeSourceMissingThumbnailsCommand& c);

// Run in memory only: no identity, session or entity.
struct DetectSourceMissingThumbnailsCommand final : Shared::CommandType<DetectSourceMissingThumbnailsCommand> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.DetectSourceMissingThumbnailsCommand";
    DetectSourceMissingThumbnailsCommand() = default;
    // Explicit, so a plain string does not silently turn into a command.
    explicit DetectSourceMissingThumbnailsCommand(std::string sourceUuid) : sourceUuid(std::move(sourceUuid)) {}
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const DetectSourceMissingThumbnailsCommand& c);
void from_json(const Platform::JSON& j, DetectSourceMissingThumbnailsCommand& c);

// Asks for video summaries of a source, optionally limited to some representations. It is the one
// command here whose constructor takes its uuid from the caller.
struct ExtractRepresentationVideoSummaryCommand final
    : Shared::CommandType<ExtractRepresentationVideoSummaryCommand, Shared::SchedulableCommand,
                          Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.ExtractRepresentationVideoSummaryCommand";
    ExtractRepresentationVideoSummaryCommand() = default;
    // A fresh session.
    ExtractRepresentationVideoSummaryCommand(std::string uuid, std::string sourceUuid, bool forceRecompute,
                                             std::optional<std::vector<std::string>> filteredOnrepresentationsUuids);
    const std::string& sourceUuid() const { return sourceUuid_; }
    bool forceRecompute() const { return forceRecompute_; }
    // Returns a reference into the command, so it must not outlive it. An unset optional and an
    // empty list stay distinct; test for presence before reading the list.
    const std::optional<std::vector<std::string>>& filteredOnrepresentationsUuids() const { return filtered_; }

    std::optional<std::string> entityUuid() const override { return sourceUuid_; }

private:
    std::string sourceUuid_;
    // The default covers only a default-constructed command; the full constructor and from_json
    // both set the flag.
    bool forceRecompute_ = false;
    std::optional<std::vector<std::string>> filtered_;
    friend void from_json(const Platform::JSON& j, ExtractRepresentationVideoSummaryCommand& c);
};
void to_json(Platform::JSON& j, const ExtractRepresentationVideoSummaryCommand& c);
void from_json(const Platform::JSON& j, ExtractRepresentationVideoSummaryCommand& c);

// Names one master and a set of its versions, like ComputeMasterVersionsThumbnailsCommand, but
// carries an optional path in place of a computation scope.
struct VerifyMasterThumbnailsCommand final
    : Shared::CommandType<VerifyMasterThumbnailsCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VerifyMasterThumbnailsCommand";
    VerifyMasterThumbnailsCommand() = default;
    // A fresh uuid.
    VerifyMasterThumbnailsCommand(std::string sourceUuid, std::string masterUuid, std::set<std::string> versionsUuids,
                                  std::optional<std::string> masterPath, std::string sessionUuid);
    std::string sourceUuid;
    std::string masterUuid;
    std::set<std::string> versionsUuids;
    // May be unset, so check it before use; an unset path is not the same as an empty string.
    std::optional<std::string> masterPath;

    // Gives the same entity as ComputeMasterVersionsThumbnailsCommand does for this master.
    std::optional<std::string> entityUuid() const override { return masterUuid; }
};
void to_json(Platform::JSON& j, const VerifyMasterThumbnailsCommand& c);
void from_json(const Platform::JSON& j, VerifyMasterThumbnailsCommand& c);

} // namespace SourceIngestion
