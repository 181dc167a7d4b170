#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

#include "Platform/Log/Logger.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

CatalogReaderCache::Use::Use(Use&& other) noexcept : end_(std::move(other.end_)) { other.end_ = nullptr; }

CatalogReaderCache::Use& CatalogReaderCache::Use::operator=(Use&& other) noexcept {
    if (this != &other) {
        if (end_)
            end_();
        end_ = std::move(other.end_);
        other.end_ = nullptr;
    }
    return *this;
}

CatalogReaderCache::Use::~Use() {
    if (end_)
        end_();
}

std::string catalogReaderCacheKey(const std::string& url) {
    auto key = url;
    while (!key.empty() && key.back() == '/')
        key.pop_back();
    return key;
}

InMemoryCatalogReaderCache::InMemoryCatalogReaderCache(std::shared_ptr<Platform::Logger> logger)
    : logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

CatalogReaderCache::ReaderPtr InMemoryCatalogReaderCache::catalogReader(const std::string& at) {
    std::lock_guard lock(mutex_);
    auto found = readers_.find(catalogReaderCacheKey(at));
    return found == readers_.end() ? nullptr : found->second;
}

void InMemoryCatalogReaderCache::setCatalogReader(const std::string& at, ReaderPtr catalogReader) {
    {
        std::lock_guard lock(mutex_);
        readers_[catalogReaderCacheKey(at)] = std::move(catalogReader);
    }
    logger_->info("[CatalogReaderCache] Add catalog reader for {}", at);
}

void InMemoryCatalogReaderCache::releaseCatalogReader(const std::string& at) {
    std::lock_guard lock(mutex_);
    releaseLocked(catalogReaderCacheKey(at), at);
}

void InMemoryCatalogReaderCache::releaseLocked(const std::string& key, const std::string& at) {
    readers_.erase(key);
    logger_->info("[CatalogReaderCache] Release catalog reader for {}", at);
}

CatalogReaderCache::ReaderPtr InMemoryCatalogReaderCache::catalogReader(const std::string& at, const Maker& make) {
    auto key = catalogReaderCacheKey(at);
    std::shared_ptr<Building> building;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (auto found = readers_.find(key); found != readers_.end())
                return found->second;
            auto pending = building_.find(key);
            if (pending == building_.end())
                break;
            // Another caller builds the reader: share its outcome.
            auto theirs = pending->second;
            built_.wait(lock, [&] { return theirs->done; });
            if (theirs->error)
                std::rethrow_exception(theirs->error);
            if (theirs->reader)
                return theirs->reader;
        }
        building = std::make_shared<Building>();
        building_[key] = building;
    }
    ReaderPtr reader;
    std::exception_ptr error;
    try {
        reader = make();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        building->done = true;
        building->reader = reader;
        building->error = error;
        building_.erase(key);
        if (reader)
            readers_[key] = reader;
    }
    built_.notify_all();
    if (error)
        std::rethrow_exception(error);
    if (reader)
        logger_->info("[CatalogReaderCache] Add catalog reader for {}", at);
    return reader;
}

CatalogReaderCache::Use InMemoryCatalogReaderCache::beginUse(const std::string& at) {
    auto key = catalogReaderCacheKey(at);
    {
        std::lock_guard lock(mutex_);
        ++uses_[key];
    }
    std::weak_ptr<InMemoryCatalogReaderCache> weak = weak_from_this();
    return Use([weak, key] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->mutex_);
        if (auto found = self->uses_.find(key); found != self->uses_.end() && --found->second <= 0)
            self->uses_.erase(found);
    });
}

bool InMemoryCatalogReaderCache::isInUse(const std::string& at) const {
    std::lock_guard lock(mutex_);
    return uses_.contains(catalogReaderCacheKey(at));
}

bool InMemoryCatalogReaderCache::releaseCatalogReaderIfUnused(const std::string& at) {
    auto key = catalogReaderCacheKey(at);
    std::lock_guard lock(mutex_);
    if (uses_.contains(key))
        return !readers_.contains(key);
    if (readers_.contains(key))
        releaseLocked(key, at);
    return true;
}

std::size_t InMemoryCatalogReaderCache::count() const {
    std::lock_guard lock(mutex_);
    return readers_.size();
}

} // namespace SourceIngestion
