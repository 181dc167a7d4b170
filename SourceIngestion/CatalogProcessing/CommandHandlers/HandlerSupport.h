#pragma once

// What the ingestion handlers share: the text of an error as their failure
// events carry it, their own error cases, and the publishing of a result.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"

#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandlerResult.h"
#include "Shared/DDD/EventPublisherDelegate.h"

namespace SourceIngestion {

// The description of the error; "unknown error" for what is no exception.
std::string errorText(const std::exception_ptr& error);

// A handler's own error case. Its text is the case's default form: the bare
// name, or the name with its labelled payload, a text payload between double
// quotes and a URL as it is: `cannotLoadMaster(withExternalId: "42")`.
class HandlerError : public Platform::QuilloError {
public:
    static HandlerError plain(const std::string& name) { return HandlerError(name, name); }
    static HandlerError withText(const std::string& name, const std::string& label, const std::string& value) {
        return HandlerError(name, name + "(" + label + ": \"" + value + "\")");
    }
    static HandlerError withURL(const std::string& name, const std::string& label, const std::string& url) {
        return HandlerError(name, name + "(" + label + ": " + url + ")");
    }
    // An error that has a description of its own.
    static HandlerError described(const std::string& name, const std::string& description) {
        return HandlerError(name, description);
    }
    const std::string& caseName() const { return caseName_; }

private:
    HandlerError(std::string caseName, const std::string& text) : QuilloError(text), caseName_(std::move(caseName)) {}
    std::string caseName_;
};

class CatalogReader;

// A master of the catalog with its versions, as the reader holds them.
struct CatalogMasterAndVersions {
    CatalogKit::MasterMediaDefinitionPtr master;
    std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>> versions;
};

// The reader's cached master `catalogMasterId` and its versions; throws
// `cannotLoadMaster` or `cannotLoadVersions`.
CatalogMasterAndVersions catalogMasterAndVersions(CatalogReader& reader, const std::string& catalogMasterId);

// Publishes the result's event through the delegate (nothing without one).
// A success whose publishing throws becomes the failure `makeFailure` builds
// from that error, which is published in turn; an error while publishing a
// failure is dropped.
template <typename S, typename F, typename MakeFailure>
Shared::CommandHandlerResult<S, F> publishResult(const std::shared_ptr<Shared::EventPublisherDelegate>& delegate,
                                                 Shared::CommandHandlerResult<S, F> result,
                                                 MakeFailure&& makeFailure) {
    if (!delegate)
        return result;
    if (auto success = result.successEvent()) {
        try {
            delegate->publish(*success);
            return result;
        } catch (...) {
            result = Shared::CommandHandlerResult<S, F>::failure(makeFailure(errorText(std::current_exception())));
        }
    }
    try {
        delegate->publish(*result.failureEvent());
    } catch (...) {
        // A failure that cannot be published is still returned.
    }
    return result;
}

} // namespace SourceIngestion
