#include "Persistence/Utils/QuilloVariables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <plist/plist.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/CorePersistenceModule.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

// The file's root dictionary, owned.
struct QuilloVariables::Dictionary {
    plist_t node = plist_new_dict();
    Dictionary() = default;
    explicit Dictionary(plist_t n) : node(n) {}
    ~Dictionary() { plist_free(node); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    plist_t item(std::string_view key) const { return plist_dict_get_item(node, std::string(key).c_str()); }
    // Takes the value.
    void set(std::string_view key, plist_t value) { plist_dict_set_item(node, std::string(key).c_str(), value); }
    void remove(std::string_view key) {
        if (item(key))
            plist_dict_remove_item(node, std::string(key).c_str());
    }
};

namespace {

constexpr const char* fileName = "System.plist";

// An unreadable file, or one whose root is no dictionary, reads as empty.
plist_t loadDictionary(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plist_t node = nullptr;
    if (!bytes.empty())
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
    if (node && plist_get_node_type(node) != PLIST_DICT) {
        plist_free(node);
        node = nullptr;
    }
    return node;
}

// Through a temporary file in the same folder, renamed over the old one;
// private to the user like everything else in the root folder.
bool writeAtomically(const std::filesystem::path& file, const std::string& bytes) {
    auto temporary = file.parent_path() / ("." + file.filename().string() + "." + Platform::UUID().uuidString());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    bool ok = written == bytes.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), file.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

QuilloVariables::QuilloVariables(std::optional<std::filesystem::path> rootURLForDataStorage)
    : root_(std::move(rootURLForDataStorage)) {
    plist_t loaded = root_ ? loadDictionary(fileURL()) : nullptr;
    variables_ = loaded ? std::make_unique<Dictionary>(loaded) : std::make_unique<Dictionary>();
}

QuilloVariables::~QuilloVariables() = default;

std::filesystem::path QuilloVariables::fileURL() const {
    return *root_ / fileName;
}

bool QuilloVariables::save() {
    std::lock_guard lock(mutex_);
    return saveLocked();
}

bool QuilloVariables::saveLocked() {
    if (!root_)
        return false;
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(variables_->node, &xml, &length);
    bool ok = xml && writeAtomically(fileURL(), std::string(xml, length));
    if (xml)
        plist_to_xml_free(xml);
    if (!ok)
        CorePersistence::logger()->logMessage(Platform::LogLevel::severe, "Could not write the System.plist file");
    return ok;
}

void QuilloVariables::setBool(bool value, std::string_view key) {
    std::lock_guard lock(mutex_);
    variables_->set(key, plist_new_bool(value ? 1 : 0));
    saveLocked();
}

void QuilloVariables::setDouble(double value, std::string_view key) {
    std::lock_guard lock(mutex_);
    variables_->set(key, plist_new_real(value));
    saveLocked();
}

void QuilloVariables::setString(const std::string& value, std::string_view key) {
    std::lock_guard lock(mutex_);
    variables_->set(key, plist_new_string(value.c_str()));
    saveLocked();
}

std::optional<bool> QuilloVariables::boolForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto item = variables_->item(key);
    if (!item || plist_get_node_type(item) != PLIST_BOOLEAN)
        return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(item, &value);
    return value != 0;
}

std::optional<double> QuilloVariables::doubleForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto item = variables_->item(key);
    if (!item || plist_get_node_type(item) != PLIST_REAL)
        return std::nullopt;
    double value = 0;
    plist_get_real_val(item, &value);
    return value;
}

std::optional<std::string> QuilloVariables::stringForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto item = variables_->item(key);
    if (!item || plist_get_node_type(item) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(item, &value);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

void QuilloVariables::removeValue(std::string_view key) {
    std::lock_guard lock(mutex_);
    variables_->remove(key);
    saveLocked();
}

void QuilloVariables::requestRebuildCacheAtLaunch() {
    setBool(true, QuilloVariablesKeys::rebuildCacheAtLaunch);
}

bool QuilloVariables::rebuildCacheAtLaunch() {
    return boolForKey(QuilloVariablesKeys::rebuildCacheAtLaunch).value_or(false);
}

void QuilloVariables::clearRebuildCacheAtLaunch() {
    removeValue(QuilloVariablesKeys::rebuildCacheAtLaunch);
}

void QuilloVariables::setUpdateCacheForSourcesAtLaunch(const std::vector<std::optional<std::int64_t>>& sourceIds) {
    std::lock_guard lock(mutex_);
    plist_t array = plist_new_array();
    for (const auto& id : sourceIds)
        if (id)
            plist_array_append_item(array, plist_new_uint(static_cast<std::uint64_t>(*id)));
    variables_->set(QuilloVariablesKeys::updateCacheForSourcesAtLaunch, array);
    saveLocked();
}

std::vector<std::int64_t> QuilloVariables::updateCacheForSourcesAtLaunch() {
    std::lock_guard lock(mutex_);
    auto array = variables_->item(QuilloVariablesKeys::updateCacheForSourcesAtLaunch);
    if (!array || plist_get_node_type(array) != PLIST_ARRAY)
        return {};
    std::vector<std::int64_t> ids;
    for (std::uint32_t i = 0, n = plist_array_get_size(array); i < n; ++i) {
        auto item = plist_array_get_item(array, i);
        if (!item || plist_get_node_type(item) != PLIST_UINT)
            return {};
        std::uint64_t value = 0;
        plist_get_uint_val(item, &value);
        ids.push_back(static_cast<std::int64_t>(value));
    }
    return ids;
}

void QuilloVariables::clearUpdateCacheForSourcesAtLaunch() {
    removeValue(QuilloVariablesKeys::updateCacheForSourcesAtLaunch);
}

namespace {

const char* subtypeText(SourceSubType subType) {
    switch (subType) {
    case SourceSubType::UserSource:
        return "user";
    case SourceSubType::Workfolder:
        return "work folder";
    case SourceSubType::HiddenManagedSource:
        return "hidden";
    }
    return "user";
}

const char* statusText(SourceStatus status) {
    switch (status) {
    case SourceStatus::inactive:
        return "inactive";
    case SourceStatus::active:
        return "active";
    case SourceStatus::processing:
        return "processing";
    case SourceStatus::deleted:
        return "deleted";
    case SourceStatus::cancelled:
        return "cancelled";
    }
    return "inactive";
}

void setText(plist_t dict, const char* key, const std::string& value) {
    plist_dict_set_item(dict, key, plist_new_string(value.c_str()));
}

void setInteger(plist_t dict, const char* key, std::int64_t value) {
    plist_dict_set_item(dict, key, plist_new_uint(static_cast<std::uint64_t>(value)));
}

plist_t sourceDictionary(const Source& source) {
    plist_t dict = plist_new_dict();
    setInteger(dict, "id", *source.id);
    setText(dict, "name", source.name);
    setText(dict, "type", SourceTypes::catalogType(source.type).name());
    setText(dict, "subtype", subtypeText(source.sourceSubType));
    setText(dict, "customName", source.displayName());
    setText(dict, "url", source.url);
    setText(dict, "externalId", source.externalId());
    setText(dict, "internalUUID", source.internalUuid());
    if (source.volumeId)
        setInteger(dict, "volume", *source.volumeId);
    setText(dict, "status", statusText(source.status));
    setText(dict, "lastIngestionDate",
            source.lastIngestionDate ? Platform::iso8601String(*source.lastIngestionDate, true) : "-");
    return dict;
}

plist_t volumeDictionary(const Volume& volume) {
    plist_t dict = plist_new_dict();
    setInteger(dict, "id", *volume.id);
    setText(dict, "name", volume.name);
    setText(dict, "url", volume.url);
    setText(dict, "uuid", volume.uuid);
    setInteger(dict, "backupType", static_cast<std::int64_t>(volume.backupType));
    plist_dict_set_item(dict, "isDemo", plist_new_bool(volume.isDemo.value_or(false) ? 1 : 0));
    return dict;
}

} // namespace

void QuilloVariables::setSources(const std::vector<Source>& sources) {
    std::lock_guard lock(mutex_);
    plist_t array = plist_new_array();
    for (const auto& source : sources)
        if (source.id)
            plist_array_append_item(array, sourceDictionary(source));
    variables_->set(QuilloVariablesKeys::sources, array);
}

void QuilloVariables::setVolumes(const std::vector<Volume>& volumes) {
    std::lock_guard lock(mutex_);
    plist_t array = plist_new_array();
    for (const auto& volume : volumes)
        if (volume.id)
            plist_array_append_item(array, volumeDictionary(volume));
    variables_->set(QuilloVariablesKeys::volumes, array);
}

void QuilloVariables::setDemoSetup(bool value) {
    setBool(value, QuilloVariablesKeys::demoSetup);
}

bool QuilloVariables::isDemoSetup() {
    bool value = boolForKey(QuilloVariablesKeys::demoSetup).value_or(false);
    std::cout << "[Demo] : " << (value ? "true" : "false") << std::endl;
    return value;
}

void QuilloLaunchVariables::setUpdateCacheForSourcesAtLaunch(const std::vector<std::int64_t>& sourceIds) {
    variables_->setUpdateCacheForSourcesAtLaunch(
        std::vector<std::optional<std::int64_t>>(sourceIds.begin(), sourceIds.end()));
}

void performLaunchCheck(const std::optional<std::filesystem::path>& rootURLForDataStorage) {
    QuilloVariables variables(rootURLForDataStorage);
    if (!variables.rebuildCacheAtLaunch() || !rootURLForDataStorage)
        return;
    variables.clearRebuildCacheAtLaunch();
    CorePersistence::GRDBConnectionFactory(*rootURLForDataStorage, "QuilloCache", std::nullopt, "sqlite")
        .deleteDatabaseFiles();
}

} // namespace Persistence
