/*
 * Stores type-erased factories by type and name and resolves them through a tree of containers. A
 * request first looks up its registration, then checks it against the registrations already being
 * resolved on the same thread, and finally lets the scope decide whether to call the factory or
 * reuse an instance. Factories usually resolve their own dependencies through the container they
 * are given, which re-enters this path on the same thread. Changes to the tree take the hierarchy
 * mutex before any container's own mutex.
 */
#include "Platform/DI/Container.h"

#include <algorithm>

namespace Platform {

struct Container::Entry {
    std::string typeName;
    std::string name;
    ErasedFactory factory;
    ObjectScopePtr scope;

    std::mutex mutex; // guards the cache and serialises creation of cached instances
    std::shared_ptr<void> strong;
    std::weak_ptr<void> weak;

    std::string describe() const { return name.empty() ? typeName : typeName + " named \"" + name + "\""; }
};

// Keeps both the registration and its container alive during a resolution, even if the entry is
// replaced or the container removed from the tree meanwhile.
struct Container::Found {
    std::shared_ptr<Entry> entry;
    std::shared_ptr<Container> owner;
};

namespace {

// The registrations being resolved on this thread, outermost first.
std::vector<const void*>& resolutionStack() {
    thread_local std::vector<const void*> stack;
    return stack;
}

struct StackGuard {
    explicit StackGuard(const void* entry) { resolutionStack().push_back(entry); }
    // Also runs when a factory throws. A leftover entry would make the next resolution on this
    // thread look circular.
    ~StackGuard() { resolutionStack().pop_back(); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
};

// Taken for every change of the tree's shape, so two concurrent additions
// cannot build a cycle between them.
std::mutex& hierarchyMutex() {
    static std::mutex m;
    return m;
}

} // namespace

std::shared_ptr<Container> Container::create() {
    return std::make_shared<Container>(Private{});
}

const std::shared_ptr<Container>& Container::root() {
    // Never destroyed: instances it holds may be used by other objects that
    // outlive static destruction.
    static const auto* root = new std::shared_ptr<Container>(create());
    return *root;
}

void Container::addRegistration(const std::type_info& type, std::string typeName, std::string name,
                                ErasedFactory factory, ObjectScopePtr scope) {
    auto entry = std::make_shared<Entry>();
    entry->typeName = std::move(typeName);
    // Copied, not moved, because the key below still needs the name.
    entry->name = name;
    entry->factory = std::move(factory);
    entry->scope = scope ? std::move(scope) : ObjectScope::transient();
    std::lock_guard lock(mutex_);
    entries_[Key(std::type_index(type), std::move(name))] = std::move(entry);
}

void Container::addChild(const std::shared_ptr<Container>& child) {
    if (!child)
        throw DIError(DIError::Code::invalidHierarchy, "Cannot add a null child container.");
    std::lock_guard hierarchy(hierarchyMutex());
    // Walks up before the two locks below are taken, since parent() locks each container's mutex,
    // which is not recursive.
    for (auto ancestor = shared_from_this(); ancestor; ancestor = ancestor->parent()) {
        if (ancestor == child)
            throw DIError(DIError::Code::invalidHierarchy,
                          "Cannot add a container as a child of itself or of its own descendant.");
    }
    std::scoped_lock lock(mutex_, child->mutex_);
    if (auto existing = child->parent_.lock()) {
        if (existing.get() == this)
            return;
        throw DIError(DIError::Code::invalidHierarchy,
                      "The child container already belongs to another container.");
    }
    child->parent_ = weak_from_this();
    children_.push_back(child);
}

void Container::removeChild(const std::shared_ptr<Container>& child) {
    if (!child)
        return;
    std::lock_guard hierarchy(hierarchyMutex());
    std::scoped_lock lock(mutex_, child->mutex_);
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return;
    children_.erase(it);
    child->parent_.reset();
}

std::vector<std::shared_ptr<Container>> Container::children() const {
    std::lock_guard lock(mutex_);
    return children_;
}

std::shared_ptr<Container> Container::parent() const {
    std::lock_guard lock(mutex_);
    return parent_.lock();
}

Container::Found Container::findDown(const Key& key, const Container* skip) {
    std::vector<std::shared_ptr<Container>> children;
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(key); it != entries_.end())
            return {it->second, shared_from_this()};
        // Searches a copy with the lock released, so no container's mutex is held while a child
        // takes its own.
        children = children_;
    }
    for (const auto& child : children) {
        if (child.get() == skip)
            continue;
        if (auto found = child->findDown(key, nullptr); found.entry)
            return found;
    }
    return {};
}

Container::Found Container::find(const Key& key) {
    const Container* searched = nullptr;
    for (auto current = shared_from_this(); current; current = current->parent()) {
        if (auto found = current->findDown(key, searched); found.entry)
            return found;
        // The parent's search skips the subtree just covered. Starting at child B of R, the order
        // is B's subtree, then R's own entries, then R's other children.
        searched = current.get();
    }
    return {};
}

std::shared_ptr<void> Container::produce(Entry& entry, Container& owner) {
    switch (entry.scope->storage()) {
    case ObjectScope::Storage::none:
        // The factory receives the container that holds the registration, not the one that was
        // asked, so its dependencies are looked up from there.
        return entry.factory(owner);
    case ObjectScope::Storage::weak: {
        // Held while the factory runs, so two threads cannot both create the instance. The same
        // thread cannot come back to this lock, because resolveErased() rejects a repeated entry
        // first.
        std::lock_guard lock(entry.mutex);
        if (auto alive = entry.weak.lock())
            return alive;
        auto instance = entry.factory(owner);
        entry.weak = instance;
        return instance;
    }
    case ObjectScope::Storage::strong: {
        std::lock_guard lock(entry.mutex);
        // A factory that throws or returns null leaves the cache empty, so the next request tries
        // again.
        if (!entry.strong)
            entry.strong = entry.factory(owner);
        return entry.strong;
    }
    }
    return nullptr;
}

std::shared_ptr<void> Container::resolveErased(const std::type_info& type, std::string_view name,
                                               bool required) {
    auto found = find(Key(std::type_index(type), std::string(name)));
    if (!found.entry) {
        if (!required)
            return nullptr;
        std::string typeName = demangledTypeName(type);
        std::string text = "No registration for type " + typeName;
        if (!name.empty())
            text += " with name \"" + std::string(name) + "\"";
        throw DIError(DIError::Code::missingRegistration, text + ".", typeName, std::string(name));
    }

    Entry& entry = *found.entry;
    auto& stack = resolutionStack();
    if (auto it = std::find(stack.begin(), stack.end(), &entry); it != stack.end()) {
        // The stack only holds entries whose resolution is still running.
        std::string chain;
        // The chain starts at the repeated entry. With X, A and B on the stack and A requested
        // again, it reads A -> B -> A and leaves out X.
        for (; it != stack.end(); ++it)
            chain += static_cast<const Entry*>(*it)->describe() + " -> ";
        chain += entry.describe();
        throw DIError(DIError::Code::circularDependency,
                      "Circular dependency while resolving " + entry.describe() + ": " + chain + ".",
                      entry.typeName, entry.name);
    }

    std::shared_ptr<void> instance;
    {
        // Covers only the production of the instance, so the entry is off the stack again before
        // the null check.
        StackGuard guard(&entry);
        instance = produce(entry, *found.owner);
    }
    if (!instance && required)
        throw DIError(DIError::Code::nullInstance,
                      "The factory for " + entry.describe() + " produced no instance.", entry.typeName,
                      entry.name);
    return instance;
}

} // namespace Platform
