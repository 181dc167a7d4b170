#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DOPParser.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <future>
#include <thread>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Platform/Foundation/UUID.h"

namespace CatalogKit {

namespace {

std::string codeText(DOPParser::DOPError::Code code) {
    using Code = DOPParser::DOPError::Code;
    switch (code) {
    case Code::invalidNumber: return "invalidNumber";
    case Code::invalidCodePoint: return "invalidCodePoint";
    case Code::syntaxError: return "syntaxError";
    case Code::nestingTooDeep: return "nestingTooDeep";
    case Code::timedOut: return "timedOut";
    }
    return "unknown";
}

using Content = DOPParser::Content;
using Value = std::optional<Content>;
using Error = DOPParser::DOPError;

// Ordered-choice, greedy, whole-text recursive descent; each rule restores the
// position when it fails.
class Grammar {
public:
    Grammar(const std::string& text, const std::atomic<bool>& stop) : s_(text), stop_(stop) {}

    Value parseAll() {
        space();
        Value value;
        if (!(string(value) || number(value) || boolean(value) || object(value) || assignment(value)))
            fail("no value");
        space();
        if (pos_ != s_.size())
            fail("unexpected text");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw Error(Error::Code::syntaxError, what + " at offset " + std::to_string(farthest_));
    }
    void note() { farthest_ = std::max(farthest_, pos_); }
    bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    bool literal(const char* text) {
        std::string_view word(text);
        if (s_.compare(pos_, word.size(), word) != 0) {
            note();
            return false;
        }
        pos_ += word.size();
        return true;
    }
    bool isDigit(std::size_t at) const { return at < s_.size() && s_[at] >= '0' && s_[at] <= '9'; }

    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    struct Depth {
        Grammar& g;
        explicit Depth(Grammar& grammar) : g(grammar) {
            if (g.stop_.load(std::memory_order_relaxed))
                throw Error(Error::Code::timedOut, {});
            if (++g.depth_ > DOPParser::maximumNesting)
                throw Error(Error::Code::nestingTooDeep, std::to_string(DOPParser::maximumNesting));
        }
        ~Depth() { --g.depth_; }
    };

    bool boolean(Value& out) {
        if (literal("true")) {
            out = Content{true};
            return true;
        }
        if (literal("false")) {
            out = Content{false};
            return true;
        }
        return false;
    }

    bool number(Value& out) {
        const auto start = pos_;
        auto p = pos_;
        if (p < s_.size() && s_[p] == '-')
            ++p;
        if (p < s_.size() && s_[p] == '0')
            ++p;
        else if (p < s_.size() && s_[p] >= '1' && s_[p] <= '9')
            while (isDigit(++p)) {
            }
        else {
            note();
            return false;
        }
        if (p < s_.size() && s_[p] == '.' && isDigit(p + 1))
            while (isDigit(++p)) {
            }
        if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
            auto q = p + 1;
            if (q < s_.size() && (s_[q] == '+' || s_[q] == '-'))
                ++q;
            if (isDigit(q)) {
                while (isDigit(++q)) {
                }
                p = q;
            }
        }
        const auto text = s_.substr(start, p - start);
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size())
            throw Error(Error::Code::invalidNumber, text);
        pos_ = p;
        out = Content{value};
        return true;
    }

    static bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool unichar(std::string& into) {
        if (!at('u') || pos_ + 5 > s_.size())
            return false;
        for (std::size_t i = 1; i <= 4; ++i)
            if (!isHex(s_[pos_ + i]))
                return false;
        const auto digits = s_.substr(pos_ + 1, 4);
        const auto scalar = static_cast<UChar32>(std::stoul(digits, nullptr, 16));
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            throw Error(Error::Code::invalidCodePoint, digits);
        char buffer[4];
        int32_t length = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, scalar, error);
        (void)error;
        into.append(buffer, std::size_t(length));
        pos_ += 5;
        return true;
    }

    bool string(Value& out) {
        if (!at('"')) {
            note();
            return false;
        }
        const auto start = pos_++;
        std::string text;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '"')
                break;
            if (c != '\\') {
                text += c;
                ++pos_;
                continue;
            }
            if (pos_ + 1 >= s_.size())
                break;
            const char e = s_[pos_ + 1];
            static const std::string simple = "\"\\/'";
            if (simple.find(e) != std::string::npos) {
                text += e;
                pos_ += 2;
                continue;
            }
            const char* replaced = nullptr;
            switch (e) {
            case 'b': replaced = "\b"; break;
            case 'f': replaced = "\f"; break;
            case 'n': replaced = "\n"; break;
            case 'r': replaced = "\r"; break;
            case 't': replaced = "\t"; break;
            default: break;
            }
            if (replaced) {
                text += replaced;
                pos_ += 2;
                continue;
            }
            ++pos_;
            if (!unichar(text)) {
                --pos_;
                break;
            }
        }
        if (!at('"')) {
            note();
            pos_ = start;
            return false;
        }
        ++pos_;
        out = Content{text};
        return true;
    }

    bool identifier(std::string& out) {
        const auto start = pos_;
        bool first = true;
        while (pos_ < s_.size()) {
            int32_t i = static_cast<int32_t>(pos_);
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const uint8_t*>(s_.data()), i, static_cast<int32_t>(s_.size()), c);
            if (c < 0)
                break;
            const auto mask = U_GET_GC_MASK(c);
            bool ok = (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
            if (!first)
                ok = ok || (mask & U_GC_N_MASK) != 0 || c == '_';
            if (!ok)
                break;
            pos_ = std::size_t(i);
            first = false;
        }
        if (first) {
            note();
            return false;
        }
        out = s_.substr(start, pos_ - start);
        return true;
    }

    bool assignment(Value& out) {
        const auto start = pos_;
        space();
        std::string key;
        if (!identifier(key)) {
            pos_ = start;
            return false;
        }
        space();
        if (!literal("=")) {
            pos_ = start;
            return false;
        }
        space();
        Value value;
        if (!(number(value) || string(value) || boolean(value) || object(value) || array(value))) {
            pos_ = start;
            return false;
        }
        space();
        out = value ? Value(Content{DOPParser::Pair{key, std::make_shared<Content>(std::move(*value))}}) : std::nullopt;
        return true;
    }

    // "{" space (item ("," item)*)? space ","* space "}"
    template <typename Item> bool braced(std::vector<Value>& values, Item item) {
        const auto start = pos_;
        if (!literal("{"))
            return false;
        Depth depth(*this);
        space();
        Value first;
        if (item(first)) {
            values.push_back(std::move(first));
            while (true) {
                const auto before = pos_;
                if (!literal(",")) {
                    break;
                }
                Value next;
                if (!item(next)) {
                    pos_ = before;
                    break;
                }
                values.push_back(std::move(next));
            }
        }
        space();
        while (literal(","))
            ;
        space();
        if (!literal("}")) {
            pos_ = start;
            return false;
        }
        return true;
    }

    bool object(Value& out) {
        std::vector<Value> entries;
        bool matched = braced(entries, [&](Value& entry) {
            space();
            if (!assignment(entry))
                return false;
            space();
            return true;
        });
        if (!matched)
            return false;
        std::vector<Content> values;
        for (auto& entry : entries)
            if (entry)
                values.push_back(std::move(*entry));
        auto keyed = [](const Content& c) {
            auto* pair = std::get_if<DOPParser::Pair>(&c.content);
            return pair && pair->key ? pair : nullptr;
        };
        if (values.empty() || !keyed(values.front())) {
            out.reset();
            return true;
        }
        DOPParser::Table table;
        for (auto& value : values) {
            if (auto* pair = keyed(value))
                table.insert_or_assign(*pair->key, *pair->value);
            else
                table.insert_or_assign(Platform::UUID().uuidString(), std::move(value));
        }
        out = Content{std::move(table)};
        return true;
    }

    bool array(Value& out) {
        std::vector<Value> elements;
        bool matched = braced(elements, [&](Value& element) {
            const auto start = pos_;
            space();
            if (!(object(element) || number(element) || string(element) || boolean(element) || array(element))) {
                pos_ = start;
                return false;
            }
            space();
            return true;
        });
        if (!matched)
            return false;
        DOPParser::List list;
        for (auto& element : elements)
            if (element)
                list.push_back(std::move(*element));
        out = Content{std::move(list)};
        return true;
    }

    const std::string& s_;
    const std::atomic<bool>& stop_;
    std::size_t pos_ = 0;
    std::size_t farthest_ = 0;
    std::size_t depth_ = 0;
};

} // namespace

DOPParser::DOPError::DOPError(Code code, std::string payload)
    : QuilloError("DOPError." + codeText(code) + (payload.empty() ? "" : ": " + payload)), code_(code),
      payload_(std::move(payload)) {}

DOPParser::DOPParser(const std::string& text, std::chrono::milliseconds timeout) {
    std::atomic<bool> stop{false};
    std::promise<Value> promise;
    auto result = promise.get_future();
    std::thread worker([&] {
        try {
            promise.set_value(Grammar(text, stop).parseAll());
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    const bool finished = result.wait_for(timeout) == std::future_status::ready;
    if (!finished)
        stop = true;
    worker.join();
    if (!finished)
        throw DOPError(DOPError::Code::timedOut, std::to_string(timeout.count()) + " ms");
    root_ = result.get();
}

std::optional<DOPParser::Content> DOPParser::Content::child(const std::string& forKey) const {
    if (auto* table = std::get_if<Table>(&content)) {
        auto it = table->find(forKey);
        return it == table->end() ? std::nullopt : std::optional<Content>(it->second);
    }
    if (auto* pair = std::get_if<Pair>(&content))
        return pair->key == forKey ? std::optional<Content>(*pair->value) : std::nullopt;
    if (auto* list = std::get_if<List>(&content)) {
        for (const auto& element : *list)
            if (auto* pair = std::get_if<Pair>(&element.content); pair && pair->key == forKey)
                return *pair->value;
    }
    return std::nullopt;
}

std::vector<DOPParser::Content> DOPParser::Content::elements() const {
    if (auto* list = std::get_if<List>(&content))
        return *list;
    if (auto* table = std::get_if<Table>(&content)) {
        std::vector<Content> values;
        for (const auto& [key, value] : *table)
            values.push_back(value);
        return values;
    }
    if (std::holds_alternative<std::string>(content))
        return {*this};
    return {};
}

std::optional<std::string> DOPParser::Content::stringValue() const {
    if (auto* text = std::get_if<std::string>(&content))
        return *text;
    if (auto* number = std::get_if<double>(&content)) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *number);
        std::string out(buffer, end);
        if (std::isfinite(*number) && out.find_first_of(".e") == std::string::npos)
            out += ".0";
        return out;
    }
    return std::nullopt;
}

std::optional<double> DOPParser::Content::numberValue() const {
    if (auto* number = std::get_if<double>(&content))
        return *number;
    return std::nullopt;
}

std::optional<bool> DOPParser::Content::boolValue() const {
    if (auto* value = std::get_if<bool>(&content))
        return *value;
    return std::nullopt;
}

} // namespace CatalogKit
