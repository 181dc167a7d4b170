/*
 * Keeps the set of known resources, works out where each one lives on disk, and finds which
 * installed copies are missing or behind. A resource's URL gives its file name, the resources
 * folder turns that into a local path, and an archive's unpacked item sits beside it under the
 * name without the extension. The update check joins these paths with a property-list manifest
 * that remembers which version was installed for each id. Removal goes the other way, from file
 * names to paths, and filters the names first. One mutex guards the in-memory state, while disk
 * work runs outside it.
 */
#include "Shared/OnDemandResources/OnDemandResourceManager.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_set>

#include "Platform/Folders/Folders.h"
#include "Shared/OnDemandResources/OnDemandResourcesModule.h"
#include "Shared/OnDemandResources/SemanticVersion.h"

namespace fs = std::filesystem;
using Platform::LogLevel;

namespace Shared {
namespace {

// Frees the node on every way out of a function, early returns and exceptions included. It must
// not be copied, since two holders would free the same node.
struct PlistHolder {
    plist_t node = nullptr;
    ~PlistHolder() {
        if (node)
            plist_free(node);
    }
};

// The manifest's id → version entries; none when unreadable as a dictionary.
// Entries that are not strings are kept as absent (empty optional).
std::optional<std::map<std::string, std::optional<std::string>>> readManifest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto bytes = buffer.str();
    // plist_from_memory takes a 32-bit length, so a larger file would be cut short by the cast
    // below. An empty file is treated like an unreadable one.
    if (bytes.empty() || bytes.size() > UINT32_MAX)
        return std::nullopt;
    PlistHolder holder;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &holder.node);
    if (!holder.node || plist_get_node_type(holder.node) != PLIST_DICT)
        return std::nullopt;
    std::map<std::string, std::optional<std::string>> out;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(holder.node, &iter);
    while (true) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The key comes back as an allocated copy that has to be freed here, while the value still
        // belongs to the dictionary and must not be. A null key marks the end.
        plist_dict_next_item(holder.node, iter, &key, &value);
        if (!key)
            break;
        std::optional<std::string> text;
        if (value && plist_get_node_type(value) == PLIST_STRING) {
            char* s = nullptr;
            plist_get_string_val(value, &s);
            if (s)
                text = s;
            std::free(s);
        }
        // A non-string value still gets its key, with an empty optional. The update check then
        // treats the id as unrecorded, and writeManifest leaves it out of the next manifest.
        out[key] = text;
        std::free(key);
    }
    std::free(iter);
    return out;
}

// Replaces the whole manifest, so the caller has to pass the entries it wants to keep as well as
// the new one. Throws when encoding or writing fails, and in both cases the old manifest is still
// in place.
void writeManifest(const fs::path& path, const std::map<std::string, std::optional<std::string>>& entries) {
    PlistHolder dict;
    dict.node = plist_new_dict();
    for (const auto& [k, v] : entries)
        if (v)
            plist_dict_set_item(dict.node, k.c_str(), plist_new_string(v->c_str()));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict.node, &xml, &length);
    if (!xml)
        throw std::runtime_error("Cannot encode the manifest");
    std::string text(xml, length);
    plist_to_xml_free(xml);
    // Written aside and renamed, so a crash never leaves half a manifest.
    fs::path temp = path;
    // The temporary file sits in the manifest's own folder, which keeps the rename within one file
    // system.
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing first brings buffered write errors, such as a full disk, into the stream state
        // tested next. The block then closes the file before the rename.
        out.flush();
        if (!out)
            throw fs::filesystem_error("Cannot write the manifest", temp,
                                       std::make_error_code(std::errc::io_error));
    }
    fs::rename(temp, path);
}

// Looks at the entry itself and does not follow links, so a link whose target is gone still counts
// as existing. That lets removal find and delete it.
bool itemExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Accepts a single path component only: "model.bin" passes, while "", "..", and "a/b" do not. A
// NUL is refused because system calls would end the name there.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

fs::path OnDemandResourceManager::defaultResourcesFolderURL() {
    auto base = Platform::BaseFolders().dataHome().value_or(fs::temp_directory_path());
    return base / "TAVIK" / "Resources";
}

namespace {
constinit Platform::SharedInstance<OnDemandResourceManager> sharedManager("OnDemandResourceManager");
}

OnDemandResourceManager& OnDemandResourceManager::shared() {
    return sharedManager.get();
}

Platform::SharedInstance<OnDemandResourceManager>::Installation OnDemandResourceManager::installShared() {
    return sharedManager.install([] { return std::make_unique<OnDemandResourceManager>(); });
}

fs::path OnDemandResourceManager::resourcesFolderURL() const {
    std::lock_guard lock(mutex_);
    return customResourcesFolder_ ? *customResourcesFolder_ : defaultResourcesFolder_;
}

fs::path OnDemandResourceManager::manifestURL() const {
    // Fetched before locking, because resourcesFolderURL() takes the same mutex and would deadlock
    // inside the lock.
    auto folder = resourcesFolderURL();
    std::lock_guard lock(mutex_);
    // Fixed at first use.
    if (!manifestURL_)
        manifestURL_ = folder / "manifest.plist";
    return *manifestURL_;
}

void OnDemandResourceManager::setCustomResourcesFolder(const fs::path& folder) {
    {
        std::lock_guard lock(mutex_);
        if (!resources_.empty())
            throw OnDemandResourceError(OnDemandResourceError::Code::illegalChangeOfRoot);
    }
    // The folder is created before it is stored, so if creation throws, the previous choice stays
    // in force.
    if (!itemExists(folder))
        fs::create_directories(folder);
    std::lock_guard lock(mutex_);
    customResourcesFolder_ = folder;
}

void OnDemandResourceManager::declareResources(const std::vector<OnDemandResource>& resources) {
    {
        std::lock_guard lock(mutex_);
        // The test is on what is already held, not on the argument. Declaring an empty list leaves
        // the way open for a later declaration, while an earlier addResources call with entries
        // makes this throw.
        if (!resources_.empty())
            throw std::logic_error("Cannot declare ressources more than once");
    }
    addResources(resources);
}

void OnDemandResourceManager::addResources(const std::vector<OnDemandResource>& resources) {
    std::lock_guard lock(mutex_);
    for (const auto& r : resources) {
        // A known id has its entry replaced, but the file name of the former entry stays in the
        // catalogue. Files left from an older URL can therefore still be removed by name.
        resources_[r.id] = r;
        catalogueNames_.insert(r.localFileName());
    }
}

void OnDemandResourceManager::registerCatalogue(const std::vector<OnDemandResource>& catalogue) {
    std::lock_guard lock(mutex_);
    for (const auto& r : catalogue)
        catalogueNames_.insert(r.localFileName());
}

// Returns copies in id order, so callers can loop over them and call other locking methods without
// holding the mutex.
std::vector<OnDemandResource> OnDemandResourceManager::allResources() const {
    std::lock_guard lock(mutex_);
    std::vector<OnDemandResource> out;
    for (const auto& [id, r] : resources_)
        out.push_back(r);
    return out;
}

std::optional<OnDemandResource> OnDemandResourceManager::resource(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    if (it == resources_.end())
        return std::nullopt;
    return it->second;
}

fs::path OnDemandResourceManager::localURL(const OnDemandResource& r) const {
    return resourcesFolderURL() / r.localFileName();
}

fs::path OnDemandResourceManager::targetURL(const std::string& localName) const {
    auto local = resourcesFolderURL() / localName;
    if (unarchiveCommand(local))
        return resourcesFolderURL() / deletingPathExtension(localName);
    return local;
}

fs::path OnDemandResourceManager::installedURL(const OnDemandResource& r) const {
    return targetURL(r.localFileName());
}

std::optional<fs::path> OnDemandResourceManager::url(const std::string& name,
                                                     const std::string& extension) const {
    if (!isPlainName(name))
        return std::nullopt;
    // The extension is given without its dot: "model" and "bin" look for "model.bin".
    auto file = name;
    if (!extension.empty())
        file += "." + extension;
    auto path = resourcesFolderURL() / file;
    if (!itemExists(path))
        return std::nullopt;
    return path;
}

std::shared_ptr<const UnarchiveCommand>
OnDemandResourceManager::unarchiveCommand(const fs::path& file) const {
    // The qualifier is needed: inside the class the plain name finds this member, which would call
    // itself without end.
    return Shared::unarchiveCommand(file);
}

// Gives the downloaded file only where it is itself the installed item. An archive yields nothing,
// because its installed form is the unpacked item, and so does a folder.
std::optional<fs::path> OnDemandResourceManager::installedCopyURL(const OnDemandResource& r) const {
    auto local = localURL(r);
    if (unarchiveCommand(local))
        return std::nullopt;
    std::error_code ec;
    if (fs::exists(local, ec) && !fs::is_directory(local, ec))
        return local;
    return std::nullopt;
}

void OnDemandResourceManager::recordInstalledVersion(const OnDemandResource& r) {
    auto path = manifestURL();
    std::map<std::string, std::optional<std::string>> entries;
    if (itemExists(path)) {
        auto read = readManifest(path);
        // Returning here leaves the unreadable manifest as it is, where writing would replace it
        // with this single entry. A manifest that does not exist yet is different: it starts empty
        // and is created below.
        if (!read)
            return; // unreadable: nothing recorded
        entries = std::move(*read);
    }
    entries[r.id] = r.version;
    writeManifest(path, entries);
}

// Sorts each resource by what is on disk and what the manifest says. Suppose A is critical and
// older than wanted, B is older but not critical, and C is missing and dormant. B goes into all, A
// into required, C nowhere, and the last loop appends A, giving all = {B, A} and required = {A}.
OnDemandResourceManager::OutOfDate OnDemandResourceManager::outOfDateResources() const {
    auto manifest = readManifest(manifestURL());
    std::vector<OnDemandResource> all, required;
    auto insert = [](std::vector<OnDemandResource>& set, const OnDemandResource& r) {
        for (const auto& x : set)
            if (x == r)
                return;
        set.push_back(r);
    };
    for (const auto& r : allResources()) {
        auto local = localURL(r);
        auto target = installedURL(r);
        if (itemExists(target)) {
            std::optional<std::string> recorded;
            if (manifest)
                if (auto it = manifest->find(r.id); it != manifest->end())
                    recorded = it->second;
            // Without a recorded version the copy cannot be compared, so it is fetched again but
            // never required, even for a critical resource. An unreadable manifest puts every
            // installed resource here.
            if (!recorded) {
                insert(all, r);
                continue;
            }
            auto have = SemanticVersion::parse(*recorded);
            auto want = SemanticVersion::parse(r.version);
            if (!have || !want) {
                insert(all, r);
            } else if (*have < *want) {
                insert(r.isCritical ? required : all, r);
            }
        } else if (!r.isDormant) {
            OnDemandResourcesModule::log(LogLevel::severe, "OnDemandResource " + r.id +
                                                               " is missing at path " + local.string() +
                                                               ". Mark it as critical aka required.");
            insert(required, r);
        }
    }
    for (const auto& r : required)
        insert(all, r);
    return {all, required};
}

std::int64_t OnDemandResourceManager::outOfDateResourcesSize() const {
    std::int64_t total = 0;
    // The list already contains the required resources, so nothing is counted twice. Sizes are the
    // declared ones, not those on disk. Each call repeats the manifest read and disk checks.
    for (const auto& r : outOfDateResources().all)
        total += r.size;
    return total;
}

std::int64_t OnDemandResourceManager::declaredResourcesSize() const {
    std::int64_t total = 0;
    for (const auto& r : allResources())
        total += r.size;
    return total;
}

// Works through all names even when some fail, and reports the outcome as counts instead of
// throwing.
OnDemandResourceManager::RemovalResult
OnDemandResourceManager::removeNamed(const std::vector<std::string>& names, bool checkCatalogue) {
    RemovalResult result;
    for (const auto& name : names) {
        bool known;
        {
            std::lock_guard lock(mutex_);
            known = catalogueNames_.count(name) > 0;
        }
        // Only file names of published resources, never a path or our own files.
        if (!isPlainName(name) || name == "manifest.plist" || name.front() == '.' ||
            (checkCatalogue && !known)) {
            ++result.failures;
            OnDemandResourcesModule::log(LogLevel::severe,
                                         "Failed to remove resource " + name +
                                             " because of error it is not a known resource name");
            continue;
        }
        auto local = resourcesFolderURL() / name;
        auto target = targetURL(name);
        // For a plain file both paths are the same, so once the first pass has deleted it the
        // second finds nothing and it counts once. For an archive they differ, and the archive and
        // its unpacked item are each removed and counted.
        for (const auto& path : {local, target}) {
            if (!itemExists(path))
                continue;
            std::error_code ec;
            fs::remove_all(path, ec);
            if (ec) {
                ++result.failures;
                OnDemandResourcesModule::log(LogLevel::severe, "Failed to remove resource " + name +
                                                                   " because of error " + ec.message());
            } else {
                ++result.removed;
            }
        }
    }
    OnDemandResourcesModule::log(LogLevel::debug,
                                 "Removed " + std::to_string(result.removed) +
                                     " resources (failures: " + std::to_string(result.failures) + ")");
    return result;
}

OnDemandResourceManager::RemovalResult
OnDemandResourceManager::removeResources(const std::vector<std::string>& names) {
    return removeNamed(names, true);
}

OnDemandResourceManager::RemovalResult OnDemandResourceManager::removeAllResources() {
    std::vector<std::string> names;
    for (const auto& r : allResources())
        names.push_back(r.localFileName());
    // The names come from the declared resources themselves, so the catalogue lookup is not
    // needed; the other name checks still apply.
    return removeNamed(names, false);
}

std::shared_ptr<OnDemandProgress> OnDemandResourceManager::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

} // namespace Shared
