#pragma once

// The open catalog readers, one per catalog location, shared by every piece
// of work on that catalog. Callable from any thread.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogReader;

class CatalogReaderCache {
public:
    using ReaderPtr = std::shared_ptr<CatalogReader>;
    using Maker = std::function<ReaderPtr()>;

    // Marks a reader as used by work of this process while it lives.
    class Use {
    public:
        Use() = default;
        Use(Use&& other) noexcept;
        Use& operator=(Use&& other) noexcept;
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use();

    private:
        friend class InMemoryCatalogReaderCache;
        Use(std::function<void()> end) : end_(std::move(end)) {}
        std::function<void()> end_;
    };

    virtual ~CatalogReaderCache() = default;
    virtual ReaderPtr catalogReader(const std::string& at) = 0;
    virtual void setCatalogReader(const std::string& at, ReaderPtr catalogReader) = 0;
    virtual void releaseCatalogReader(const std::string& at) = 0;

    // The reader held for the location, else the one `make` builds, which is
    // then held. Concurrent callers for one location wait for a single maker
    // and share its reader; its error reaches each of them and nothing is held.
    virtual ReaderPtr catalogReader(const std::string& at, const Maker& make) = 0;

    // Marks the location's reader in use until the returned value ends.
    virtual Use beginUse(const std::string& at) = 0;
    virtual bool isInUse(const std::string& at) const = 0;
    // Releases the reader unless work of this process uses it; true when
    // nothing is held any longer.
    virtual bool releaseCatalogReaderIfUnused(const std::string& at) = 0;
};

// The key of a location: its text without trailing "/".
std::string catalogReaderCacheKey(const std::string& url);

class InMemoryCatalogReaderCache final : public CatalogReaderCache,
                                         public std::enable_shared_from_this<InMemoryCatalogReaderCache> {
public:
    explicit InMemoryCatalogReaderCache(std::shared_ptr<Platform::Logger> logger = nullptr);

    ReaderPtr catalogReader(const std::string& at) override;
    void setCatalogReader(const std::string& at, ReaderPtr catalogReader) override;
    void releaseCatalogReader(const std::string& at) override;
    ReaderPtr catalogReader(const std::string& at, const Maker& make) override;
    Use beginUse(const std::string& at) override;
    bool isInUse(const std::string& at) const override;
    bool releaseCatalogReaderIfUnused(const std::string& at) override;

    std::size_t count() const;

private:
    struct Building {
        bool done = false;
        ReaderPtr reader;
        std::exception_ptr error;
    };
    void releaseLocked(const std::string& key, const std::string& at);

    std::shared_ptr<Platform::Logger> logger_;
    mutable std::mutex mutex_;
    std::condition_variable built_;
    std::map<std::string, ReaderPtr> readers_;
    std::map<std::string, std::shared_ptr<Building>> building_;
    std::map<std::string, std::int64_t> uses_;
};

} // namespace SourceIngestion
