#pragma once

#include <string>

#include "MessageQueue/Records/Message.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/Command.h"

namespace Shared {

// Builds queued messages from commands and turns values into their JSON text.
class MessageEncoder {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { cannotStringifyData };
        Errors() : QuilloError("cannotStringifyData") {}
        Code code() const { return Code::cannotStringifyData; }
    };
    // A non-finite number cannot be written.
    class EncodingError : public Platform::QuilloError {
    public:
        using QuilloError::QuilloError;
    };

    // uuid and name of the command, its JSON as input, ready, its own group.
    MessageQueue::Message makeMessage(const SchedulableCommand& command) const;
    // Compact UTF-8 JSON with "/" written as "\/".
    std::string stringify(const Platform::JSON& value) const;
};

// Turns a message's input or output back into a typed value.
class MessageDecoder {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { cannotCreateData };
        Errors() : QuilloError("cannotCreateData") {}
        Code code() const { return Code::cannotCreateData; }
    };

    template <typename T> T decode(const MessageQueue::Message& message) const {
        return decodeText<T>(message.input);
    }
    template <typename T> T decodedOutput(const MessageQueue::Message& message) const {
        if (!message.output)
            throw Errors();
        return decodeText<T>(*message.output);
    }
    // Parses the text; malformed JSON and missing keys pass through as
    // Platform::DecodingError.
    Platform::JSON parse(const std::string& text) const;

private:
    template <typename T> T decodeText(const std::string& text) const {
        auto json = parse(text);
        try {
            return json.get<T>();
        } catch (const nlohmann::json::out_of_range& e) {
            throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, e.what());
        } catch (const nlohmann::json::type_error& e) {
            throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch, e.what());
        }
    }
};

} // namespace Shared
