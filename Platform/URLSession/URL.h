#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const URLQueryItem&) const = default;
};

// An absolute web URL: scheme ":" ["//" [user "@"] host [":" port]] path ["?" query] ["#" fragment].
// Its parts are kept percent-encoded as written; path() and queryItems() decode.
class URL {
public:
    // Nothing for text that is no absolute URL: no scheme, spaces or control
    // characters, a bad port, or http/https without a host.
    static std::optional<URL> make(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    // Lowercase.
    const std::string& scheme() const { return scheme_; }
    // Without the brackets of an IPv6 literal; empty when there is none.
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    const std::optional<std::string>& user() const { return user_; }
    // The path percent-decoded; "" when the URL has none.
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The query split at '&' and '=', each part percent-decoded.
    std::vector<URLQueryItem> queryItems() const;
    // This URL with the items added to its query, each name and value percent-encoded.
    URL appendingQueryItems(const std::vector<URLQueryItem>& items) const;
    // This URL with one more path segment, percent-encoded (a '/' in it is encoded too).
    URL appendingPathComponent(std::string_view component) const;

    // Encodes every byte except the unreserved ones (A-Z a-z 0-9 - . _ ~).
    static std::string percentEncoded(std::string_view text);
    // Decodes %XX sequences; malformed ones are kept as they are.
    static std::string percentDecoded(std::string_view text);

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    static URL rebuilt(const URL& base, const std::string& path, const std::optional<std::string>& query);
    std::string text_, scheme_, host_, path_;
    std::optional<int> port_;
    std::optional<std::string> user_, query_, fragment_;
    std::string authority_; // as written, with user and port
    bool hasAuthority_ = false;
};

} // namespace Platform
