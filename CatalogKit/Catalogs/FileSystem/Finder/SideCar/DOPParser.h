#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {

// A DxO sidecar text ("Sidecar = { Key = value, ... }") parsed into a tree of
// plain values. Each parse runs on a thread of its own that the caller joins;
// nesting is bounded, so a crafted file cannot exhaust the stack, and the
// wait has a time-out after which the parse is stopped and joined.
class DOPParser {
public:
    enum class Label { boolean, number, string, dop, object, array, assignment, unichar };

    class DOPError : public Platform::QuilloError {
    public:
        enum class Code { invalidNumber, invalidCodePoint, syntaxError, nestingTooDeep, timedOut };
        DOPError(Code code, std::string payload);
        Code code() const { return code_; }
        const std::string& payload() const { return payload_; }

    private:
        Code code_;
        std::string payload_;
    };

    struct Content;
    using List = std::vector<Content>;
    using Table = std::map<std::string, Content>;
    struct Pair {
        std::optional<std::string> key;
        std::shared_ptr<Content> value;
    };

    struct Content {
        std::variant<std::string, double, bool, List, Table, Pair> content;

        std::optional<Content> child(const std::string& forKey) const;
        std::vector<Content> elements() const;
        std::optional<std::string> stringValue() const;
        std::optional<double> numberValue() const;
        std::optional<bool> boolValue() const;
    };

    static constexpr std::size_t maximumNesting = 256;
    static constexpr std::chrono::seconds defaultTimeout{30};

    // Throws DOPError.
    explicit DOPParser(const std::string& text, std::chrono::milliseconds timeout = defaultTimeout);

    const std::optional<Content>& root() const { return root_; }

private:
    std::optional<Content> root_;
};

} // namespace CatalogKit
