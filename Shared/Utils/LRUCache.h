/*
 * Keeps values in a list ordered by last use, with a hash map from key to list node, so lookup,
 * reordering and removal need no search through the list. Writes go through setValue, which stores
 * the entry and then trims from the least recently used end until both limits hold. Expired
 * entries leave through purge, run by a timer or a memory warning. One mutex guards list, map and
 * total cost, and removed nodes are moved to a local list so that their values are destroyed after
 * it is released.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Platform/Foundation/Date.h"
#include "Shared/Utils/SharedLog.h"

namespace Shared {

// When an entry expires.
class Expiry {
public:
    static Expiry seconds(double s) { return Expiry(Kind::seconds, s, {}); }
    static Expiry date(Platform::Date d) { return Expiry(Kind::date, 0, d); }
    static Expiry never() { return Expiry(Kind::never, 0, {}); }

    // 2037-12-15T00:00:00Z.
    static Platform::Date neverDate() { return Platform::dateWithTimeIntervalSince1970(2144448000.0); }

    // A relative expiry is resolved against now, so seconds(5) asked at time 100 gives 105. The
    // cache does this once, on insertion, and stores the resulting date in the node.
    Platform::Date dateFrom(Platform::Date now) const {
        switch (kind_) {
        case Kind::seconds:
            return now + std::chrono::duration_cast<Platform::Date::duration>(
                             std::chrono::duration<double>(seconds_));
        case Kind::date:
            return date_;
        case Kind::never:
            return neverDate();
        }
        return neverDate();
    }
    bool isExpired(Platform::Date now) const { return dateFrom(now) < now; }

private:
    enum class Kind { seconds, date, never };
    Expiry(Kind k, double s, Platform::Date d) : kind_(k), seconds_(s), date_(d) {}
    Kind kind_;
    double seconds_;
    Platform::Date date_;
};

inline constexpr const char* kLRUCacheMemoryWarningNotification = "LRUCacheMemoryWarningNotification";

// Hooks through which a cache meets the rest of the process: the clock, a
// repeating timer on the main run loop and the memory-warning notification.
// Each start function returns the function that stops it.
struct LRUCacheEnvironment {
    using Stop = std::function<void()>;
    // Must hold a function, since expiry handling calls it unchecked; the two hooks below may be
    // left empty and are then skipped.
    std::function<Platform::Date()> now = [] { return Platform::now(); };
    std::function<Stop(double intervalSeconds, std::function<void()> tick)> startRepeatingTimer;
    std::function<Stop(const std::string& name, std::function<void()> handler)> observeNotification;

    // The application's: a repeating timer on the main queue and the default
    // notification centre (handlers run on the posting thread).
    static LRUCacheEnvironment standard();
};

// In-memory least-recently-used cache with count and cost limits and
// per-entry expiry. Every operation, the limits included, is thread-safe.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LRUCache : public std::enable_shared_from_this<LRUCache<Key, Value, Hash>> {
public:
    static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

    // Created through make so that the timer and observer can hold it weakly.
    static std::shared_ptr<LRUCache> make(std::int64_t totalCostLimit = kNoLimit,
                                          std::int64_t acceptableCost = 0, std::int64_t countLimit = kNoLimit,
                                          std::optional<Expiry> expiry = std::nullopt,
                                          std::int64_t purgeObjectIfExpiredFrequency = 0,
                                          LRUCacheEnvironment environment = LRUCacheEnvironment::standard()) {
        // Uses new because the constructor is private and std::make_shared could not reach it.
        std::shared_ptr<LRUCache> cache(new LRUCache(totalCostLimit, acceptableCost, countLimit, expiry,
                                                     purgeObjectIfExpiredFrequency, std::move(environment)));
        // Has to follow construction: shared_from_this works only once a shared_ptr owns the
        // object.
        cache->start();
        return cache;
    }

    ~LRUCache() {
        // A stop function exists only if start registered that hook.
        if (stopTimer_)
            stopTimer_();
        if (stopObserver_)
            stopObserver_();
    }

    void setValue(std::optional<Value> value, const Key& key, std::int64_t cost = 0,
                  std::optional<Expiry> expiry = std::nullopt) {
        // Storing none means removal. It is handled before the lock is taken, because removeValue
        // locks the same mutex.
        if (!value) {
            removeValue(key);
            return;
        }
        // Declared outside the locked block so evicted values outlive the lock. A value whose
        // destructor calls back into this cache would otherwise deadlock.
        std::list<Node> removed;
        std::size_t countAfterAdd;
        std::int64_t costAfterAdd;
        {
            std::lock_guard lock(mutex_);
            auto it = values_.find(key);
            if (it != values_.end()) {
                auto node = it->second;
                node->value = std::move(*value);
                // The old cost comes off here and the new one is added below: with a total of 20,
                // replacing cost 5 by 8 gives 15, then 23.
                totalCost_ -= node->cost;
                node->cost = cost;
                // Moves the node to the most recently used end. Splicing keeps list iterators
                // valid, so the map needs no update.
                list_.splice(list_.end(), list_, node);
            } else {
                std::optional<Platform::Date> at;
                // An expiry passed by the caller wins over the cache-wide one; with neither, the
                // entry has no date and the expiry sweep leaves it alone.
                if (auto e = expiry ? expiry : globalExpiry_)
                    at = e->dateFrom(environment_.now());
                list_.push_back(Node{key, std::move(*value), cost, at});
                values_.emplace(key, std::prev(list_.end()));
            }
            totalCost_ += cost;
            // Copied under the lock for the log message below, and taken before trimming, so it
            // can exceed the limits.
            countAfterAdd = values_.size();
            costAfterAdd = totalCost_;
            // The new entry is last in line but not exempt: if its cost alone is above the limit,
            // it is evicted too.
            trim(removed);
        }
        sharedLogLazy(SharedLogLevel::verbose, [&] {
            return "LRUCache | Cache size after add: " + std::to_string(countAfterAdd) +
                   " | Total cost: " + std::to_string(costAfterAdd);
        });
        // removed is released here, outside the lock.
    }

    std::optional<Value> value(const Key& key) {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end())
            return std::nullopt;
        // A hit counts as a use, so even a read changes the order and needs the lock.
        list_.splice(list_.end(), list_, it->second);
        return it->second->value;
    }

    bool containsValue(const Key& key) const {
        std::lock_guard lock(mutex_);
        // Leaves the order alone, so checking for a key does not protect it from eviction.
        return values_.count(key) > 0;
    }

    std::optional<Value> removeValue(const Key& key) {
        std::list<Node> removed;
        std::optional<Value> result;
        {
            std::lock_guard lock(mutex_);
            result = removeLocked(key, removed);
        }
        return result;
    }

    std::vector<Value> removeValues(const std::vector<Key>& keys) {
        std::list<Node> removed;
        std::vector<Value> result;
        {
            // One lock covers the whole batch, so other threads see either none or all of the keys
            // removed. Missing keys are skipped, and the result can be shorter than the input.
            std::lock_guard lock(mutex_);
            for (const auto& key : keys)
                if (auto v = removeLocked(key, removed))
                    result.push_back(std::move(*v));
        }
        return result;
    }

    void removeAllValues() {
        std::list<Node> removed;
        {
            std::lock_guard lock(mutex_);
            values_.clear();
            // Swapping hands over the nodes in constant time, and the values are destroyed after
            // the lock is gone.
            removed.swap(list_);
            totalCost_ = 0;
        }
    }

    void removeExpiredObjects() {
        std::list<Node> removed;
        std::size_t count;
        {
            std::unique_lock lock(mutex_);
            const auto acceptable = acceptableCost_.load();
            // Below the acceptable cost, expired entries are left in place: with 50 acceptable, a
            // total of 40 skips the sweep and a total of 50 runs it.
            if (totalCost_ < acceptable) {
                const auto total = totalCost_;
                // Released early so that the message is not logged under the lock; total was
                // copied for that reason.
                lock.unlock();
                sharedLogLazy(SharedLogLevel::verbose, [&] {
                    return "LRUCache | Skip expiry cleanup for cost : " + std::to_string(total) + " < " +
                           std::to_string(acceptable);
                });
                return;
            }
            const auto now = environment_.now();
            for (auto it = list_.begin(); it != list_.end();) {
                // Fetched before the splice, after which the node belongs to removed and its
                // successor would be found there.
                auto next = std::next(it);
                // The comparison is strict, so an entry whose date equals now survives this sweep.
                if (it->expiry && *it->expiry < now) {
                    values_.erase(it->key);
                    totalCost_ -= it->cost;
                    removed.splice(removed.end(), list_, it);
                }
                it = next;
            }
            count = values_.size();
        }
        sharedLogLazy(SharedLogLevel::verbose,
                      [&] { return "LRUCache | Cache size after expiry cleanup: " + std::to_string(count); });
    }

    // What the purge timer and the memory warning run.
    void purge() {
        // Without a cache-wide expiry everything goes, entries with an expiry of their own
        // included.
        if (!globalExpiry_)
            removeAllValues();
        else
            removeExpiredObjects();
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }
    bool isEmpty() const { return count() == 0; }
    std::vector<Key> allKeys() const {
        std::lock_guard lock(mutex_);
        std::vector<Key> keys;
        // Keys come out least recently used first, and listing them does not count as a use.
        for (const auto& n : list_)
            keys.push_back(n.key);
        return keys;
    }
    std::vector<Value> allValues() const {
        std::lock_guard lock(mutex_);
        std::vector<Value> out;
        for (const auto& n : list_)
            out.push_back(n.value);
        return out;
    }
    std::int64_t totalCost() const {
        std::lock_guard lock(mutex_);
        return totalCost_;
    }

    std::int64_t totalCostLimit() const { return totalCostLimit_.load(); }
    void setTotalCostLimit(std::int64_t limit) {
        // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex
        // is released before the evicted values are. setCountLimit relies on the same order.
        std::list<Node> removed;
        std::lock_guard lock(mutex_);
        totalCostLimit_ = limit;
        trim(removed);
    }
    std::int64_t countLimit() const { return countLimit_.load(); }
    void setCountLimit(std::int64_t limit) {
        std::list<Node> removed;
        std::lock_guard lock(mutex_);
        countLimit_ = limit;
        trim(removed);
    }
    std::int64_t acceptableCost() const { return acceptableCost_.load(); }
    // Needs no lock because the value is atomic and nothing is trimmed; it takes effect at the
    // next expiry sweep.
    void setAcceptableCost(std::int64_t cost) { acceptableCost_ = cost; }

private:
    struct Node {
        Key key;
        Value value;
        std::int64_t cost;
        std::optional<Platform::Date> expiry;
    };
    using Iterator = typename std::list<Node>::iterator;

    LRUCache(std::int64_t totalCostLimit, std::int64_t acceptableCost, std::int64_t countLimit,
             std::optional<Expiry> expiry, std::int64_t frequency, LRUCacheEnvironment environment)
        : environment_(std::move(environment)), globalExpiry_(expiry), frequency_(frequency),
          totalCostLimit_(totalCostLimit), countLimit_(countLimit), acceptableCost_(acceptableCost) {}

    void start() {
        // The callbacks hold the cache weakly, so a running timer or observer does not keep it
        // alive, and a late call after its destruction does nothing.
        std::weak_ptr<LRUCache> weak = this->shared_from_this();
        auto trigger = [weak] {
            if (auto self = weak.lock())
                self->purge();
        };
        if (environment_.observeNotification)
            stopObserver_ = environment_.observeNotification(kLRUCacheMemoryWarningNotification, trigger);
        // A frequency below 1, the default of 0 included, means no timer; the memory warning still
        // purges.
        if (frequency_ >= 1 && environment_.startRepeatingTimer)
            stopTimer_ = environment_.startRepeatingTimer(static_cast<double>(frequency_), trigger);
    }

    // With mutex_ held; the removed nodes are released by the caller later.
    void trim(std::list<Node>& removed) {
        // Drops entries from the least recently used end until both limits hold. With a cost limit
        // of 10 and costs 4, 5 and 3, the total of 12 is too high; removing the 4 leaves 8 and the
        // loop stops.
        while (!list_.empty() && (totalCost_ > totalCostLimit_.load() ||
                                  static_cast<std::int64_t>(values_.size()) > countLimit_.load())) {
            auto head = list_.begin();
            // The map entry goes first, while the node's key can still be reached through the list
            // head.
            values_.erase(head->key);
            totalCost_ -= head->cost;
            removed.splice(removed.end(), list_, head);
        }
    }

    // Must be called with mutex_ held. The node moves into removed, which the caller declares
    // outside its lock.
    std::optional<Value> removeLocked(const Key& key, std::list<Node>& removed) {
        auto it = values_.find(key);
        if (it == values_.end())
            return std::nullopt;
        auto node = it->second;
        values_.erase(it);
        totalCost_ -= node->cost;
        // Copied, not moved, so the node keeps its value until removed is destroyed.
        std::optional<Value> v = node->value;
        removed.splice(removed.end(), list_, node);
        return v;
    }

    LRUCacheEnvironment environment_;
    const std::optional<Expiry> globalExpiry_;
    const std::int64_t frequency_;
    mutable std::mutex mutex_;
    std::list<Node> list_; // least recently used first
    // Holds exactly the keys in list_, each pointing at its node; a change to one must be matched
    // in the other under the same lock.
    std::unordered_map<Key, Iterator, Hash> values_;
    // The sum of the costs of the nodes in list_, kept up to date so that trimming need not add
    // them up.
    std::int64_t totalCost_ = 0;
    // The limits are atomic so that their getters can read them without taking the mutex.
    std::atomic<std::int64_t> totalCostLimit_;
    std::atomic<std::int64_t> countLimit_;
    std::atomic<std::int64_t> acceptableCost_;
    LRUCacheEnvironment::Stop stopTimer_;
    LRUCacheEnvironment::Stop stopObserver_;
};

} // namespace Shared
