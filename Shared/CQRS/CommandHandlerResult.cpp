/*
 * Builds the exception form of a failed command: the text is worked out from the event first, then
 * stored together with the event itself.
 */
#include "Shared/CQRS/CommandHandlerResult.h"

#include "Shared/Localization/SharedStrings.h"

namespace Shared {

std::string CommandHandlerErrors::describe(const Event& event) {
    std::string text;
    if (auto failure = dynamic_cast<const FailureEvent*>(&event))
        text = failure->error;
    else
        text = event.actionDescription();
    auto format = SharedStrings::localized("Command failed with error:",
                                           "An error occurred while executing a command. Takes 2 %@ "
                                           "parameters that is the command name and the error.");
    return formatLocalized(format, {std::string(), text});
}

CommandHandlerErrors CommandHandlerErrors::commandHasFailed(EventPtr event) {
    // Must run before the return line moves `event` away. A null event can't be passed to
    // describe(), which takes a reference, so it gets the fixed text.
    auto description = event ? describe(*event) : std::string("Command failed with error:");
    return CommandHandlerErrors(std::move(event), std::move(description));
}

} // namespace Shared
