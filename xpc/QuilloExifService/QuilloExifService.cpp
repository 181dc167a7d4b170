#include "xpc/QuilloExifService/QuilloExifService.h"

#include <future>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/ExivMetaData.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace QuilloExifService {

nlohmann::json handle(const nlohmann::json& message) {
    const auto op = message.is_object() ? message.value("op", std::string()) : std::string();
    if (op == "ping")
        return nlohmann::json::object();
    if (op == "readExifMetadata") {
        if (!message.contains("path") || !message.at("path").is_string())
            throw std::invalid_argument("readExifMetadata needs a path");
        const auto path = message.at("path").get<std::string>();
        // The reading runs on the global queue, as the service's protocol asks.
        auto promise = std::make_shared<std::promise<std::optional<CatalogKit::ExivMetaData>>>();
        auto reading = promise->get_future();
        Platform::DispatchQueue::global().async([promise, path] {
            try {
                promise->set_value(CatalogKit::ExivLib().readMetaDataFrom(path));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        const auto metadata = reading.get();
        return nlohmann::json{{"metadata", metadata ? nlohmann::json(*metadata) : nlohmann::json()}};
    }
    throw std::invalid_argument("unknown operation " + op);
}

} // namespace QuilloExifService
