#include "Platform/Defaults/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "Platform/Folders/Folders.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Log/Log.h"

namespace Platform {

namespace {

// Data values are kept as {"$data": "<base64>"}: JSON has no byte strings.
constexpr const char* kDataTag = "$data";

bool isDataValue(const JSON& v) {
    return v.is_object() && v.size() == 1 && v.contains(kDataTag) && v[kDataTag].is_string();
}

void validateDomain(const std::string& name) {
    bool bad = name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
               name.find('\0') != std::string::npos;
    if (bad)
        throw UserDefaultsError(UserDefaultsError::Code::invalidDomain,
                                "\"" + name + "\" cannot name a user defaults domain.");
}

bool writeAll(int fd, const std::string& text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        ssize_t n = ::write(fd, text.data() + offset, text.size() - offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

std::string errnoText() {
    return std::strerror(errno);
}

} // namespace

struct UserDefaults::Observation::Entry {
    std::recursive_mutex mutex; // held while the observer runs, so cancel() waits for it
    Observer observer;
    std::optional<std::string> key; // empty: every key
    std::weak_ptr<Store> store;
};

class UserDefaults::Store : public std::enable_shared_from_this<Store> {
public:
    Store(std::string domain, std::filesystem::path folder)
        : domain_(std::move(domain)), folder_(std::move(folder)) {}

    const std::string& domain() const { return domain_; }
    std::filesystem::path file() const { return folder_ / (domain_ + ".json"); }

    std::optional<JSON> value(const std::string& key) {
        std::lock_guard lock(mutex_);
        ensureLoaded();
        return effective(key);
    }

    JSON merged() {
        std::lock_guard lock(mutex_);
        ensureLoaded();
        JSON all = registered_;
        for (auto& [k, v] : values_.items())
            all[k] = v;
        return all;
    }

    void registerDefaults(const JSON& defaults) {
        if (!defaults.is_object())
            throw UserDefaultsError(UserDefaultsError::Code::invalidValue,
                                    "Registered defaults must be a JSON object.");
        std::lock_guard lock(mutex_);
        for (auto& [k, v] : defaults.items())
            registered_[k] = v;
    }

    void set(const std::string& key, const std::optional<JSON>& value) {
        std::optional<JSON> after;
        {
            std::lock_guard lock(mutex_);
            ensureLoaded();
            auto it = values_.find(key);
            bool present = it != values_.end();
            if (!value) {
                if (!present)
                    return;
                values_.erase(it);
            } else {
                if (present && *it == *value)
                    return;
                values_[key] = *value;
            }
            changed_[key] = value;
            persist();
            after = effective(key);
        }
        notify(key, after);
    }

    bool synchronize() {
        std::lock_guard lock(mutex_);
        ensureLoaded();
        if (dirty_)
            persist();
        return !dirty_;
    }

    std::optional<std::string> loadProblem() {
        std::lock_guard lock(mutex_);
        ensureLoaded();
        return loadProblem_;
    }

    void addObserver(const std::shared_ptr<Observation::Entry>& entry) {
        std::lock_guard lock(observerMutex_);
        observers_.push_back(entry);
    }
    void removeObserver(const Observation::Entry* entry) {
        std::lock_guard lock(observerMutex_);
        std::erase_if(observers_, [&](auto& e) { return e.get() == entry; });
    }

private:
    std::optional<JSON> effective(const std::string& key) const {
        if (auto it = values_.find(key); it != values_.end())
            return std::optional<JSON>(std::in_place, *it);
        if (auto it = registered_.find(key); it != registered_.end())
            return std::optional<JSON>(std::in_place, *it);
        return std::nullopt;
    }

    enum class DiskState { missing, parsed, damaged };

    // Reads the domain's file. A damaged file is moved aside (kept for the
    // user, never written over) and reported.
    DiskState readDisk(JSON& into) {
        auto path = file();
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return DiskState::missing;
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string problem;
        try {
            auto parsed = JSON::parse(buffer.str());
            if (parsed.is_object()) {
                into = std::move(parsed);
                return DiskState::parsed;
            }
            problem = "the file does not hold a JSON object";
        } catch (const std::exception& e) {
            problem = e.what();
        }
        auto aside = path;
        aside += ".corrupt-" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
        std::error_code ec;
        std::filesystem::rename(path, aside, ec);
        if (ec) {
            // It stays where it is; writing would destroy it, so this domain stays in memory only.
            readOnly_ = true;
            loadProblem_ = "The user defaults file " + path.string() + " is damaged (" + problem +
                           ") and could not be moved aside: " + ec.message();
        } else {
            loadProblem_ = "The user defaults file " + path.string() + " is damaged (" + problem +
                           "); it was kept as " + aside.string();
        }
        Platform::Log::logger("UserDefaults")->error("{}", *loadProblem_);
        return DiskState::damaged;
    }

    void ensureLoaded() {
        if (loaded_)
            return;
        loaded_ = true;
        readDisk(values_);
    }

    // Under a lock on the folder, the file is read again and only the keys
    // changed here are applied to it, so other processes' changes to other
    // keys survive. Temporary file, fsync, rename, fsync of the folder: the
    // file is either the old or the new contents, never half of one.
    void persist() {
        dirty_ = true;
        if (readOnly_)
            return;
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        int dir = ec ? -1 : ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            Platform::Log::logger("UserDefaults")
                ->error("Could not create {}: {}", folder_.string(), ec ? ec.message() : errnoText());
            return;
        }
        ::flock(dir, LOCK_EX);
        JSON merged = JSON::object();
        if (readDisk(merged) == DiskState::damaged)
            merged = values_;
        if (readOnly_) {
            ::close(dir);
            return;
        }
        for (auto& [key, value] : changed_) {
            if (value)
                merged[key] = *value;
            else
                merged.erase(key);
        }
        auto path = file();
        std::string tmpl = path.string() + ".tmp-XXXXXX";
        int fd = ::mkstemp(tmpl.data());
        bool ok = fd >= 0;
        if (ok) {
            std::string text = merged.dump(2) + "\n";
            ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
            ok = (::close(fd) == 0) && ok;
            ok = ok && ::rename(tmpl.c_str(), path.c_str()) == 0;
            if (!ok)
                ::unlink(tmpl.c_str());
        }
        if (ok) {
            ::fsync(dir);
            values_ = std::move(merged);
            changed_.clear();
            dirty_ = false;
        } else {
            Platform::Log::logger("UserDefaults")
                ->error("Could not write {}: {}", path.string(), errnoText());
        }
        ::close(dir); // releases the lock
    }

    void notify(const std::string& key, const std::optional<JSON>& value) {
        std::vector<std::shared_ptr<Observation::Entry>> targets;
        {
            std::lock_guard lock(observerMutex_);
            for (auto& e : observers_)
                if (!e->key || *e->key == key)
                    targets.push_back(e);
        }
        for (auto& e : targets) {
            std::lock_guard lock(e->mutex);
            if (e->observer)
                e->observer(key, value);
        }
    }

    const std::string domain_;
    const std::filesystem::path folder_;
    std::mutex mutex_;
    bool loaded_ = false;
    bool dirty_ = false;
    bool readOnly_ = false;
    std::optional<std::string> loadProblem_;
    JSON values_ = JSON::object();
    std::map<std::string, std::optional<JSON>> changed_; // set or removed here since the last write
    JSON registered_ = JSON::object();
    std::mutex observerMutex_;
    std::vector<std::shared_ptr<Observation::Entry>> observers_;
};

namespace {

std::shared_ptr<UserDefaults::Store> sharedStore(const std::string& domain,
                                                 const std::filesystem::path& folder) {
    static std::mutex mutex;
    // Stores live until the process ends, so registered defaults outlive every handle.
    static std::map<std::pair<std::string, std::string>, std::shared_ptr<UserDefaults::Store>> stores;
    auto normal = std::filesystem::absolute(folder).lexically_normal().string();
    std::lock_guard lock(mutex);
    auto& slot = stores[{normal, domain}];
    if (!slot)
        slot = std::make_shared<UserDefaults::Store>(domain, normal);
    return slot;
}

std::optional<double> numberOf(const JSON& v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number())
        return v.get<double>();
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s.empty())
            return std::nullopt;
        char* end = nullptr;
        errno = 0;
        double d = std::strtod(s.c_str(), &end);
        if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(d))
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

} // namespace

UserDefaults UserDefaults::standard() {
    return UserDefaults(standardDomain);
}

std::filesystem::path UserDefaults::defaultFolder() {
    if (auto config = BaseFolders().configHome())
        return *config / "quillo";
    return std::filesystem::temp_directory_path() / "quillo-config";
}

UserDefaults::UserDefaults(const std::string& suiteName) : UserDefaults(suiteName, defaultFolder()) {}

UserDefaults::UserDefaults(const std::string& suiteName, const std::filesystem::path& folder) {
    validateDomain(suiteName);
    store_ = sharedStore(suiteName, folder);
}

const std::string& UserDefaults::domain() const {
    return store_->domain();
}
std::filesystem::path UserDefaults::fileURL() const {
    return store_->file();
}

void UserDefaults::registerDefaults(const JSON& defaults) {
    store_->registerDefaults(defaults);
}

std::optional<JSON> UserDefaults::object(const std::string& key) const {
    return store_->value(key);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    if (!v)
        return std::nullopt;
    if (v->is_string())
        return v->get<std::string>();
    if (v->is_number_integer())
        return std::to_string(v->get<std::int64_t>());
    if (v->is_number())
        return v->dump();
    if (v->is_boolean())
        return v->get<bool>() ? "1" : "0";
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (auto& item : *v) {
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<JSON> UserDefaults::array(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->is_array())
        return std::nullopt;
    return v;
}

std::optional<JSON> UserDefaults::dictionary(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->is_object() || isDataValue(*v))
        return std::nullopt;
    return v;
}

std::optional<Data> UserDefaults::data(const std::string& key) const {
    auto v = object(key);
    if (!v || !isDataValue(*v))
        return std::nullopt;
    try {
        return base64Decoded((*v)[kDataTag].get<std::string>());
    } catch (const std::exception&) {
        return std::nullopt; // damaged stored data reads as absent
    }
}

std::optional<std::int64_t> UserDefaults::integerIfPresent(const std::string& key) const {
    auto v = object(key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    auto d = numberOf(*v);
    if (!d || *d >= 9.2e18 || *d <= -9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

std::optional<double> UserDefaults::doubleIfPresent(const std::string& key) const {
    auto v = object(key);
    if (!v)
        return std::nullopt;
    return numberOf(*v);
}

std::optional<bool> UserDefaults::booleanIfPresent(const std::string& key) const {
    auto v = object(key);
    if (!v)
        return std::nullopt;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_string()) {
        auto s = v->get<std::string>();
        for (auto& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (s == "yes" || s == "true")
            return true;
        if (s == "no" || s == "false")
            return false;
    }
    auto d = numberOf(*v);
    if (!d)
        return std::nullopt;
    return *d != 0.0;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    return integerIfPresent(key).value_or(0);
}
double UserDefaults::doubleValue(const std::string& key) const {
    return doubleIfPresent(key).value_or(0.0);
}
bool UserDefaults::boolean(const std::string& key) const {
    return booleanIfPresent(key).value_or(false);
}

void UserDefaults::set(const JSON& value, const std::string& key) {
    if (value.is_null())
        store_->set(key, std::nullopt);
    else
        store_->set(key, std::optional<JSON>(std::in_place, value));
}

void UserDefaults::set(const Data& value, const std::string& key) {
    store_->set(key, std::optional<JSON>(std::in_place, JSON{{kDataTag, base64Encoded(value)}}));
}

void UserDefaults::removeObject(const std::string& key) {
    store_->set(key, std::nullopt);
}

JSON UserDefaults::dictionaryRepresentation() const {
    return store_->merged();
}

bool UserDefaults::synchronize() {
    return store_->synchronize();
}

std::optional<std::string> UserDefaults::loadProblem() const {
    return store_->loadProblem();
}

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        cancel();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

UserDefaults::Observation::~Observation() {
    cancel();
}

void UserDefaults::Observation::cancel() {
    if (!entry_)
        return;
    {
        std::lock_guard lock(entry_->mutex);
        entry_->observer = nullptr;
    }
    if (auto store = entry_->store.lock())
        store->removeObserver(entry_.get());
    entry_.reset();
}

UserDefaults::Observation UserDefaults::observe(const std::string& key, Observer observer) {
    Observation observation;
    observation.entry_ = std::make_shared<Observation::Entry>();
    observation.entry_->observer = std::move(observer);
    observation.entry_->key = key;
    observation.entry_->store = store_;
    store_->addObserver(observation.entry_);
    return observation;
}

UserDefaults::Observation UserDefaults::observeAll(Observer observer) {
    Observation observation;
    observation.entry_ = std::make_shared<Observation::Entry>();
    observation.entry_->observer = std::move(observer);
    observation.entry_->store = store_;
    store_->addObserver(observation.entry_);
    return observation;
}

} // namespace Platform
