#include "Platform/URLSession/URL.h"

#include "Platform/Foundation/Data.h"

#include <cctype>

namespace Platform {

namespace {

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

} // namespace

std::optional<URL> URL::make(std::string_view text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;
    URL url;
    url.text_ = std::string(text);
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        url.scheme_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view rest = text.substr(colon + 1);

    auto fragmentAt = rest.find('#');
    if (fragmentAt != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(fragmentAt + 1));
        rest = rest.substr(0, fragmentAt);
    }
    auto queryAt = rest.find('?');
    if (queryAt != std::string_view::npos) {
        url.query_ = std::string(rest.substr(queryAt + 1));
        rest = rest.substr(0, queryAt);
    }
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority_ = true;
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        url.authority_ = std::string(authority);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            url.user_ = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view portText;
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            url.host_ = std::string(authority.substr(1, close - 1));
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':')
                    return std::nullopt;
                portText = after.substr(1);
            }
        } else {
            auto portColon = authority.find(':');
            url.host_ = std::string(authority.substr(0, portColon));
            if (portColon != std::string_view::npos)
                portText = authority.substr(portColon + 1);
        }
        if (!portText.empty()) {
            if (portText.size() > 5)
                return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535)
                return std::nullopt;
            url.port_ = port;
        }
    }
    url.path_ = std::string(rest);
    if ((url.scheme_ == "http" || url.scheme_ == "https") && url.host_.empty())
        return std::nullopt;
    return url;
}

std::string URL::path() const {
    return percentDecoded(path_);
}

std::vector<URLQueryItem> URL::queryItems() const {
    std::vector<URLQueryItem> items;
    if (!query_ || query_->empty())
        return items;
    std::string_view q = *query_;
    std::size_t start = 0;
    while (start <= q.size()) {
        auto end = q.find('&', start);
        if (end == std::string_view::npos)
            end = q.size();
        auto pair = q.substr(start, end - start);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            if (eq == std::string_view::npos)
                items.push_back({percentDecoded(pair), std::nullopt});
            else
                items.push_back({percentDecoded(pair.substr(0, eq)), percentDecoded(pair.substr(eq + 1))});
        }
        start = end + 1;
    }
    return items;
}

URL URL::rebuilt(const URL& base, const std::string& path, const std::optional<std::string>& query) {
    std::string text = base.scheme_ + ":";
    if (base.hasAuthority_)
        text += "//" + base.authority_;
    text += path;
    if (query)
        text += "?" + *query;
    if (base.fragment_)
        text += "#" + *base.fragment_;
    return *make(text);
}

URL URL::appendingQueryItems(const std::vector<URLQueryItem>& items) const {
    std::string query = query_.value_or("");
    for (auto& item : items) {
        if (!query.empty())
            query += "&";
        query += percentEncoded(item.name);
        if (item.value)
            query += "=" + percentEncoded(*item.value);
    }
    return rebuilt(*this, path_, items.empty() ? query_ : std::optional<std::string>(query));
}

URL URL::appendingPathComponent(std::string_view component) const {
    std::string path = path_;
    if (path.empty() || path.back() != '/')
        path += "/";
    path += percentEncoded(component);
    return rebuilt(*this, path, query_);
}

std::string URL::percentEncoded(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string URL::percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && Platform::hexDigitValue(text[i + 1]) >= 0 &&
            Platform::hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(Platform::hexDigitValue(text[i + 1]) * 16 +
                                     Platform::hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace Platform
