/*
 * Declares the commands, outcome events and handlers for three maintenance jobs. The two
 * library-wide commands carry no data and their success events report counts, while the keyword
 * command names one source by uuid and both of its events name that source again. A handler
 * receives its collaborators as shared pointers when it is built and has one entry point, execute,
 * whose Result is typed on that handler's own success and failure events. The free to_json and
 * from_json functions give the commands and events a JSON form.
 */
#pragma once

// The library-wide maintenance commands (symbolic-link repair, index check
// and repair) and the per-source keyword clean-up. Each handler turns its
// service's result into its success event and any error into its failure
// event; none throws.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandler.h"
#include "Shared/DDD/EventType.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

// Declaring these names is enough here, since a shared_ptr parameter or member does not need the
// complete type. Code that creates or calls one of them must include its own header.
class QuilloCatalogMaintenanceService;
class SharedSourceRepository;
class SourceMaintenanceRepository;

// The command has no field, so its JSON functions leave the command parameter unnamed. A field
// added here must also be written and read by that pair, or it is lost on the way through JSON.
struct CleanUpSymLinksCommand final : Shared::CommandType<CleanUpSymLinksCommand> {
    // Written out as a literal, so renaming the struct leaves this text unchanged. The video
    // clean-up header builds the same kind of text from the struct's name, where it does follow a
    // rename.
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CleanUpSymLinksCommand";
};
void to_json(Platform::JSON& j, const CleanUpSymLinksCommand&);
void from_json(const Platform::JSON& j, CleanUpSymLinksCommand&);

struct VerifyAndRepairIndexesCommand final : Shared::CommandType<VerifyAndRepairIndexesCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VerifyAndRepairIndexesCommand";
};
void to_json(Platform::JSON& j, const VerifyAndRepairIndexesCommand&);
void from_json(const Platform::JSON& j, VerifyAndRepairIndexesCommand&);

struct CleanUpSymLinksSuccessEvent final : Shared::EventType<CleanUpSymLinksSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CleanUpSymLinksSuccessEvent";
    // The counts start at zero, so an event that nobody filled in reads as "no links" and not as
    // an indeterminate value.
    std::int64_t totalLinks = 0;
    std::int64_t cleanedLinks = 0;
    std::int64_t nonRecoverableLinks = 0;
};
void to_json(Platform::JSON& j, const CleanUpSymLinksSuccessEvent& e);
void from_json(const Platform::JSON& j, CleanUpSymLinksSuccessEvent& e);

// Adds no data of its own. The error text that failure events with this base list carry is
// inherited, not declared here.
struct CleanUpSymLinksFailureEvent final
    : Shared::EventType<CleanUpSymLinksFailureEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CleanUpSymLinksFailureEvent";
};
void to_json(Platform::JSON& j, const CleanUpSymLinksFailureEvent& e);
void from_json(const Platform::JSON& j, CleanUpSymLinksFailureEvent& e);

struct VerifyAndRepairIndexesSuccessEvent final : Shared::EventType<VerifyAndRepairIndexesSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VerifyAndRepairIndexesSuccessEvent";
    std::int64_t issuesFound = 0;
    std::int64_t indexesRepaired = 0;
    std::int64_t remainingIssues = 0;
};
void to_json(Platform::JSON& j, const VerifyAndRepairIndexesSuccessEvent& e);
void from_json(const Platform::JSON& j, VerifyAndRepairIndexesSuccessEvent& e);

struct VerifyAndRepairIndexesFailureEvent final
    : Shared::EventType<VerifyAndRepairIndexesFailureEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VerifyAndRepairIndexesFailureEvent";
};
void to_json(Platform::JSON& j, const VerifyAndRepairIndexesFailureEvent& e);
void from_json(const Platform::JSON& j, VerifyAndRepairIndexesFailureEvent& e);

class CleanUpSymLinksCommandHandler final
    : public Shared::CommandHandler<CleanUpSymLinksCommand, CleanUpSymLinksSuccessEvent, CleanUpSymLinksFailureEvent> {
public:
    // The logger may be left out, as the container registration does; the service has no default
    // and must be given.
    explicit CleanUpSymLinksCommandHandler(std::shared_ptr<QuilloCatalogMaintenanceService> catalogMaintenanceService,
                                           std::shared_ptr<Platform::Logger> logger = nullptr);
    Result execute(const CleanUpSymLinksCommand& command) override;

private:
    std::shared_ptr<QuilloCatalogMaintenanceService> catalogMaintenanceService_;
    std::shared_ptr<Platform::Logger> logger_;
};

class VerifyAndRepairIndexesCommandHandler final
    : public Shared::CommandHandler<VerifyAndRepairIndexesCommand, VerifyAndRepairIndexesSuccessEvent,
                                    VerifyAndRepairIndexesFailureEvent> {
public:
    explicit VerifyAndRepairIndexesCommandHandler(
        std::shared_ptr<QuilloCatalogMaintenanceService> catalogMaintenanceService);
    Result execute(const VerifyAndRepairIndexesCommand& command) override;

private:
    std::shared_ptr<QuilloCatalogMaintenanceService> catalogMaintenanceService_;
};

struct CleanUpSourceKeywordsCommand final : Shared::CommandType<CleanUpSourceKeywordsCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CleanUpSourceKeywordsCommand";
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const CleanUpSourceKeywordsCommand& c);
void from_json(const Platform::JSON& j, CleanUpSourceKeywordsCommand& c);

struct CleanUpSourceKeywordsSucceededEvent final : Shared::EventType<CleanUpSourceKeywordsSucceededEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CleanUpSourceKeywordsSucceededEvent";
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const CleanUpSourceKeywordsSucceededEvent& e);
void from_json(const Platform::JSON& j, CleanUpSourceKeywordsSucceededEvent& e);

struct CleanUpSourceKeywordsFailedEvent final
    : Shared::EventType<CleanUpSourceKeywordsFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CleanUpSourceKeywordsFailedEvent";
    // Repeated from the command so that a listener can tell which source failed without taking the
    // error text apart.
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const CleanUpSourceKeywordsFailedEvent& e);
void from_json(const Platform::JSON& j, CleanUpSourceKeywordsFailedEvent& e);

class CleanUpSourceKeywordsCommandHandler final
    : public Shared::CommandHandler<CleanUpSourceKeywordsCommand, CleanUpSourceKeywordsSucceededEvent,
                                    CleanUpSourceKeywordsFailedEvent> {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { unknownSource };
        // Puts the uuid at the end of the message: unknownSource("A1") reads "Unknown source for
        // uuid A1".
        static Errors unknownSource(const std::string& uuid) { return Errors("Unknown source for uuid " + uuid); }
        // A constant is right only while unknownSource is the one way to make an Errors. A second
        // factory would need the code stored in the object.
        Code code() const { return Code::unknownSource; }

    private:
        // Private, so an Errors can be made only through the named factory. The second argument is
        // the message without its uuid and is therefore the same for every source.
        explicit Errors(const std::string& text) : QuilloError(text, "Unknown source for uuid ") {}
    };

    CleanUpSourceKeywordsCommandHandler(std::shared_ptr<SharedSourceRepository> sharedSourceRepository,
                                        std::shared_ptr<SourceMaintenanceRepository> sourceMaintenanceRepository,
                                        std::shared_ptr<Platform::Logger> logger = nullptr);
    Result execute(const CleanUpSourceKeywordsCommand& command) override;

private:
    std::shared_ptr<SharedSourceRepository> sharedSourceRepository_;
    std::shared_ptr<SourceMaintenanceRepository> sourceMaintenanceRepository_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
