#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/URLSession/URL.h"

namespace Platform {

// Header fields in the order given; names compare case-insensitively.
class HTTPHeaderFields {
public:
    // Replaces every field of that name (nothing removes it).
    void setValue(const std::optional<std::string>& value, const std::string& field);
    // Adds a field; an existing one of that name gets ", " + value.
    void addValue(const std::string& value, const std::string& field);
    std::optional<std::string> value(const std::string& field) const;
    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }
    bool operator==(const HTTPHeaderFields&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

struct URLRequest {
    explicit URLRequest(URL url, double timeoutInterval = 60.0)
        : url(std::move(url)), timeoutInterval(timeoutInterval) {}

    URL url;
    std::string httpMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    std::optional<Data> httpBody;
    // Seconds without any progress (connecting, sending or receiving) after which the request fails.
    double timeoutInterval = 60.0;

    void setValue(const std::optional<std::string>& value, const std::string& field) {
        allHTTPHeaderFields.setValue(value, field);
    }
    std::optional<std::string> value(const std::string& field) const {
        return allHTTPHeaderFields.value(field);
    }
    bool operator==(const URLRequest&) const = default;
};

struct HTTPURLResponse {
    URL url; // after redirects
    int statusCode = 0;
    HTTPHeaderFields allHeaderFields;
    // From Content-Length; -1 when unknown.
    std::int64_t expectedContentLength = -1;

    std::optional<std::string> value(const std::string& field) const { return allHeaderFields.value(field); }
};

} // namespace Platform
