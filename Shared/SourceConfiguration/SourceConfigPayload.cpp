/*
 * Holds a source's settings as a JSON object of key and value plus a schema version, and turns
 * them to and from stored text. Loading parses the text, then runs the migrations, and reports
 * damage instead of throwing; writing throws when something cannot be encoded. The typed readers
 * look a key up and fall back to a default when the value is absent, suppressed or of the wrong
 * kind, while the setters all end in one function that stores or erases. Folder rules, sync
 * schedules and dates are kept as text inside string values.
 */
#include "Shared/SourceConfiguration/SourceConfigPayload.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "Shared/Modules/SharedModule.h"
#include "Shared/SourceConfiguration/GlobalDefaults.h"

namespace Shared {
namespace {

using Platform::JSON;

// The type is tested first because taking a string reference from another kind of value is an
// error.
bool isSentinel(const JSON& value) {
    return value.is_string() && value.get_ref<const std::string&>() == SourceConfigSentinel::suppressed;
}

// Drops the fraction toward zero, so -2.7 gives -2, and answers 0 for NaN.
std::int64_t integerPart(double number) {
    if (std::isnan(number))
        return 0;
    double t = std::trunc(number);
    // Converting a double beyond the 64-bit range is undefined, so the limits are applied before
    // the cast. The bound lies a little under 2^63, about 9.223e18, and infinity is caught here
    // too.
    if (t >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

// Booleans count as 1 and 0 and 2.9 as 2. Strings, null, lists and objects give none, which leaves
// the choice of a default to the caller.
std::optional<std::int64_t> numberAsInteger(const JSON& value) {
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (value.is_number_float())
        return integerPart(value.get<double>());
    return std::nullopt;
}

// Only finite numbers have a JSON form.
bool representable(const JSON& value) {
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    // One bad number at any depth is enough to fail the whole value.
    if (value.is_structured())
        for (const auto& child : value)
            if (!representable(child))
                return false;
    return true;
}

} // namespace

// Anything but an object is replaced by an empty one, so the lookups by key have an object to work
// on.
SourceConfigPayload::SourceConfigPayload(std::int64_t version, JSON values)
    : schemaVersion(version), values_(values.is_object() ? std::move(values) : JSON::object()) {}

// The failure text is dropped here; a caller that must tell damaged text from absent text needs
// parse or load.
SourceConfigPayload::SourceConfigPayload(const std::optional<std::string>& json)
    : SourceConfigPayload(parse(json).payload) {}

// Absent text is not a failure. Every failure still comes with a usable payload, so callers must
// look at the failure and not at the payload to notice damage.
SourceConfigParseOutcome SourceConfigPayload::parse(const std::optional<std::string>& json) {
    if (!json)
        return {SourceConfigPayload(), std::nullopt};
    JSON document;
    try {
        document = JSON::parse(*json);
    } catch (const std::exception& error) {
        return {SourceConfigPayload(), std::string("not JSON: ") + error.what()};
    }
    if (!document.is_object() && !document.is_array())
        return {SourceConfigPayload(), std::string("the top level is not a JSON object")};
    // An array leaves here because the lookups by key below need an object.
    if (document.is_array())
        return {SourceConfigPayload(0, JSON::object()), std::string("the top level is an array")};

    std::int64_t version = 0;
    // A missing or non-numeric version reads as 0, the text "3" included, so such a document is
    // treated as older than any positive version.
    if (auto it = document.find("schemaVersion"); it != document.end())
        version = numberAsInteger(*it).value_or(0);
    auto values = document.find("values");
    // Missing values are accepted as an empty set, while values of the wrong kind are a failure.
    // Both keep the version that was read.
    if (values == document.end())
        return {SourceConfigPayload(version, JSON::object()), std::nullopt};
    if (!values->is_object())
        return {SourceConfigPayload(version, JSON::object()), std::string("\"values\" is not a JSON object")};
    return {SourceConfigPayload(version, *values), std::nullopt};
}

// The flag in the result is true when the payload no longer corresponds to the stored text:
// defaults made for absent text, or a version raised by the migrations.
SourceConfigLoadResult SourceConfigPayload::load(const std::optional<std::string>& storedText,
                                                 const std::vector<SourceConfigMigrationPtr>& migrations) {
    if (!storedText)
        return {defaultPayload(), true, std::nullopt};
    auto outcome = parse(storedText);
    // Damaged text skips the migrations and leaves the flag false, so the result does not announce
    // a change to the stored text.
    if (outcome.failure) {
        SharedModule::logger()->error(
            "[SourceConfigPayload] The stored configuration cannot be read and is kept as it is: {}",
            *outcome.failure);
        return {std::move(outcome.payload), false, outcome.failure};
    }
    auto [upgraded, raised] =
        SourceConfigMigrationRunner::run(std::move(outcome.payload), migrations, currentSchemaVersion);
    return {std::move(upgraded), raised, std::nullopt};
}

// Writes every global default out explicitly. The folder exclusion, sync and origin keys stay
// absent, so their readers answer with their own fallbacks.
SourceConfigPayload SourceConfigPayload::defaultPayload() {
    namespace K = SourceConfigKey;
    namespace D = GlobalDefaults;
    SourceConfigPayload payload;
    payload.setString(std::string(D::mediaScope), K::mediaScope);
    payload.setBool(D::computeNima, K::photoComputeNima);
    payload.setBool(D::detectFaces, K::photoDetectFaces);
    payload.setBool(D::detectStyles, K::photoDetectStyles);
    payload.setBool(D::detectDefects, K::photoDetectDefects);
    payload.setBool(D::computeSaliency, K::photoComputeSaliency);
    payload.setBool(D::computeColorHarmony, K::photoComputeColorHarmony);
    payload.setBool(D::computeColorScores, K::photoComputeColorScores);
    payload.setBool(D::useKeywordDetection, K::photoUseKeywordDetection);
    payload.setBool(D::useTwoColorsPalette, K::photoUseTwoColorsPalette);
    payload.setBool(D::computeClip, K::photoComputeClip);
    payload.setBool(D::transcriptAudio, K::photoTranscriptAudio);
    payload.setBool(D::videoDetectFaces, K::videoDetectFaces);
    payload.setBool(D::videoComputeClip, K::videoComputeClip);
    payload.setBool(D::shouldCreateSummary, K::videoShouldCreateSummary);
    payload.setBool(D::shouldGenerateWebAssets, K::videoShouldGenerateWebAssets);
    payload.setString(std::string(D::frameSampling), K::videoFrameSampling);
    payload.setString(std::string(D::proxyResolution), K::videoProxyResolution);
    payload.setString(std::string(D::summaryFormat), K::videoSummaryFormat);
    payload.setString(std::string(D::summaryPreset), K::videoSummaryPreset);
    return payload;
}

std::string SourceConfigPayload::jsonString() const {
    if (!representable(values_))
        throw SourceConfigPayloadError(SourceConfigPayloadError::Code::encodingFailed,
                                       "a number has no JSON form");
    // Text that is not UTF-8 makes the dump throw; the catch turns this into the same error as a
    // number without a JSON form, so callers handle one type.
    try {
        JSON document = JSON::object();
        document["schemaVersion"] = schemaVersion;
        document["values"] = values_;
        return document.dump();
    } catch (const std::exception& error) {
        throw SourceConfigPayloadError(SourceConfigPayloadError::Code::encodingFailed, error.what());
    }
}

// The pointer leads into the stored values and must not be kept across a change to the payload. A
// suppressed key is still found; only an absent one gives null.
const JSON* SourceConfigPayload::find(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &*it;
}

// The suppression mark is a string, so the type test already rejects it. Numbers are not
// converted: a stored 1 gives the default.
bool SourceConfigPayload::boolForKey(std::string_view key, bool defaultValue) const {
    auto v = find(key);
    return v && v->is_boolean() ? v->get<bool>() : defaultValue;
}

// A stored empty string is returned as it is; only an absent, suppressed or non-string value gives
// the default.
std::string SourceConfigPayload::stringForKey(std::string_view key, std::string_view defaultValue) const {
    auto v = find(key);
    if (v && v->is_string() && !isSentinel(*v))
        return v->get<std::string>();
    return std::string(defaultValue);
}

// More lenient than the boolean and string readers: true reads as 1 and 3.9 as 3.
std::int64_t SourceConfigPayload::intForKey(std::string_view key, std::int64_t defaultValue) const {
    auto v = find(key);
    if (!v || isSentinel(*v))
        return defaultValue;
    return numberAsInteger(*v).value_or(defaultValue);
}

double SourceConfigPayload::doubleForKey(std::string_view key, double defaultValue) const {
    auto v = find(key);
    if (!v || isSentinel(*v))
        return defaultValue;
    if (v->is_boolean())
        return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number())
        return v->get<double>();
    return defaultValue;
}

bool SourceConfigPayload::isSuppressed(std::string_view key) const {
    auto v = find(key);
    return v && isSentinel(*v);
}

// True for a suppressed key as well, though its readers answer the default.
bool SourceConfigPayload::hasValue(std::string_view key) const {
    return find(key) != nullptr;
}

// The typed setters, suppress and removeValue all end here. No value means the key is erased, not
// stored as null, so a later hasValue is false.
void SourceConfigPayload::setJSON(const std::optional<JSON>& value, std::string_view key) {
    if (!values_.is_object())
        values_ = JSON::object();
    if (value)
        values_[std::string(key)] = *value;
    else
        values_.erase(std::string(key));
}

void SourceConfigPayload::setString(const std::optional<std::string>& value, std::string_view key) {
    setJSON(value ? std::optional<JSON>(*value) : std::nullopt, key);
}
void SourceConfigPayload::setBool(std::optional<bool> value, std::string_view key) {
    setJSON(value ? std::optional<JSON>(*value) : std::nullopt, key);
}
void SourceConfigPayload::setInt(std::optional<std::int64_t> value, std::string_view key) {
    setJSON(value ? std::optional<JSON>(*value) : std::nullopt, key);
}
void SourceConfigPayload::setDouble(std::optional<double> value, std::string_view key) {
    setJSON(value ? std::optional<JSON>(*value) : std::nullopt, key);
}
// Overwrites the earlier value, which cannot be brought back. Unlike removal, the key stays
// present and counts as a difference when payloads are compared.
void SourceConfigPayload::suppress(std::string_view key) {
    setString(std::string(SourceConfigSentinel::suppressed), key);
}
void SourceConfigPayload::removeValue(std::string_view key) {
    setJSON(std::nullopt, key);
}

std::map<std::string, JSON> SourceConfigPayload::normalizedValues() const {
    std::map<std::string, JSON> entries;
    for (auto it = values_.begin(); it != values_.end(); ++it)
        entries.emplace(it.key(), it.value());
    return entries;
}

// The rules are a JSON list stored as text within a string value, hence the second parse. One
// unreadable rule discards the whole list, but the enabled flag is read separately and survives.
std::pair<bool, std::vector<FolderExclusionRule>> SourceConfigPayload::folderExclusionRules() const {
    bool enabled = boolForKey(SourceConfigKey::importExcludeFoldersEnabled, false);
    auto text = stringForKey(SourceConfigKey::importExcludeFoldersRules, "");
    std::vector<FolderExclusionRule> rules;
    if (!text.empty()) {
        try {
            rules = JSON::parse(text).get<std::vector<FolderExclusionRule>>();
        } catch (...) {
            rules.clear(); // damaged stored rules read as none
        }
    }
    return {enabled, std::move(rules)};
}

// Both keys are always written, and an empty list is stored as "[]", not removed.
void SourceConfigPayload::setFolderExclusion(bool enabled, const std::vector<FolderExclusionRule>& rules) {
    setBool(enabled, SourceConfigKey::importExcludeFoldersEnabled);
    std::string text = "[]";
    try {
        text = JSON(rules).dump();
    } catch (...) {
        // Only text that is not UTF-8 fails to encode; such rules are stored as none.
    }
    setString(text, SourceConfigKey::importExcludeFoldersRules);
}

SourceSyncSettings SourceConfigPayload::syncSettings() const {
    const auto& d = SourceSyncSettings::defaultSettings();
    SourceSyncSettings s;
    s.mode = valueForKey(SourceConfigKey::syncMode, d.mode, &sourceSyncModeFromString);
    s.checkOnForeground = boolForKey(SourceConfigKey::syncCheckOnForeground, d.checkOnForeground);
    s.checkOnLaunch = boolForKey(SourceConfigKey::syncCheckOnLaunch, d.checkOnLaunch);
    s.autoDelay = valueForKey(SourceConfigKey::syncAutoDelay, d.autoDelay, &sourceSyncAutoDelayFromString);
    // Schedules are nested JSON text like the folder rules, and damage to them leaves the other
    // sync settings as read.
    auto text = stringForKey(SourceConfigKey::syncSchedules, "");
    if (!text.empty()) {
        try {
            s.schedules = JSON::parse(text).get<std::vector<SyncSchedule>>();
        } catch (...) {
            s.schedules.clear(); // damaged stored schedules read as none
        }
    }
    return s;
}

void SourceConfigPayload::setSyncSettings(const SourceSyncSettings& settings) {
    setValue<SourceSyncMode>(settings.mode, SourceConfigKey::syncMode);
    setBool(settings.checkOnForeground, SourceConfigKey::syncCheckOnForeground);
    setBool(settings.checkOnLaunch, SourceConfigKey::syncCheckOnLaunch);
    setValue<SourceSyncAutoDelay>(settings.autoDelay, SourceConfigKey::syncAutoDelay);
    // An empty list removes the key; the reader sees absent text as no schedules, so nothing is
    // lost.
    if (settings.schedules.empty()) {
        removeValue(SourceConfigKey::syncSchedules);
        return;
    }
    std::string text = "[]";
    try {
        text = JSON(settings.schedules).dump(); // members sorted
    } catch (...) {
        // Only text that is not UTF-8 fails to encode; such schedules are stored as none.
    }
    setString(text, SourceConfigKey::syncSchedules);
}

std::optional<std::string> SourceConfigPayload::originPresetId() const {
    auto text = stringForKey(SourceConfigKey::originPresetId, "");
    if (text.empty())
        return std::nullopt;
    return text;
}

// An empty id is erased like an absent one, which matches the reader, where both give none.
void SourceConfigPayload::setOriginPresetId(const std::optional<std::string>& presetId) {
    setString(presetId && !presetId->empty() ? presetId : std::nullopt, SourceConfigKey::originPresetId);
}

// None can mean absent, suppressed or unreadable text; the three cannot be told apart here.
std::optional<Platform::Date> SourceConfigPayload::originDate() const {
    auto text = stringForKey(SourceConfigKey::originDate, "");
    if (text.empty())
        return std::nullopt;
    return dateFromInternetDateTime(text);
}

// The text holds whole seconds, so a fraction in the date does not survive storing and reading
// back.
void SourceConfigPayload::setOriginDate(const std::optional<Platform::Date>& date) {
    setString(date ? std::optional<std::string>(internetDateTimeString(*date)) : std::nullopt,
              SourceConfigKey::originDate);
}

std::string SourceConfigPayload::videoFrameSampling() const {
    return stringForKey(SourceConfigKey::videoFrameSampling, GlobalDefaults::frameSampling);
}

bool SourceConfigPayload::isFrameSamplingEnabled() const {
    auto s = videoFrameSampling();
    // An absent key reads as "auto" and counts as enabled, whereas a stored empty string counts as
    // off. Suppressing the key also leaves sampling on, because the reader then answers the
    // default.
    return !(s == "thumbnailOnly" || s == "none" || s.empty());
}

std::string SourceConfigPayload::videoProxyResolution() const {
    return stringForKey(SourceConfigKey::videoProxyResolution, GlobalDefaults::proxyResolution);
}

bool SourceConfigPayload::isVideoProxyEnabled() const {
    auto s = videoProxyResolution();
    // Here too only "none" or a stored empty string switches off; an absent or suppressed key
    // reads as "w1280".
    return !(s == "none" || s.empty());
}

// The literal defaults of this and the next two readers repeat those in GlobalDefaults, so the two
// places must be changed together.
bool SourceConfigPayload::shouldGenerateWebAssets() const {
    return boolForKey(SourceConfigKey::videoShouldGenerateWebAssets, true);
}
bool SourceConfigPayload::videoComputeClip() const {
    return boolForKey(SourceConfigKey::videoComputeClip, true);
}
bool SourceConfigPayload::photoTranscriptAudio() const {
    return boolForKey(SourceConfigKey::photoTranscriptAudio, false);
}

// Symmetric in its two payloads: {a:1, b:2} against {b:3, c:4} gives a, b and c. The schema
// versions are not compared.
std::set<std::string> SourceConfigPayload::changedKeys(const SourceConfigPayload& other) const {
    std::set<std::string> changed;
    auto mine = normalizedValues();
    auto theirs = other.normalizedValues();
    for (const auto& [key, value] : mine) {
        auto it = theirs.find(key);
        if (it == theirs.end() || !(it->second == value))
            changed.insert(key);
    }
    // Shared keys were compared in the first pass, so only keys missing on this side are added.
    for (const auto& [key, value] : theirs)
        if (!mine.count(key))
            changed.insert(key);
    return changed;
}

// A suppressed key and an absent one make payloads unequal, even though readers answer the same
// default for both.
bool operator==(const SourceConfigPayload& a, const SourceConfigPayload& b) {
    return a.schemaVersion == b.schemaVersion && a.changedKeys(b).empty();
}

std::string internetDateTimeString(Platform::Date date) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps dates before 1970 right: half a second before the
    // epoch becomes second -1, written as 1969-12-31T23:59:59Z.
    auto seconds = floor<std::chrono::seconds>(date);
    // Rounding the day down as well keeps the remaining time from 0 to 86399 seconds; second -1 is
    // day -1 plus 86399.
    auto days = floor<std::chrono::days>(seconds);
    year_month_day ymd{days};
    hh_mm_ss hms{seconds - days};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

std::optional<Platform::Date> dateFromInternetDateTime(std::string_view t) {
    using namespace std::chrono;
    // Reads a fixed-width number and refuses signs, spaces and ranges that run past the end, so
    // "07" gives 7 and "+7" none.
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        if (at + count > t.size())
            return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return std::nullopt;
            value = value * 10 + (t[i] - '0');
        }
        return value;
    };
    // The length is tested first so that the fixed positions exist; 20 characters is the shortest
    // form, ending in "Z".
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
        t[16] != ':')
        return std::nullopt;
    auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
         s = digits(17, 2);
    // Second 60 is let through for leap seconds and carries over in the sum below, so 23:59:60
    // becomes 00:00:00 of the next day.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60)
        return std::nullopt;
    year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // Catches what the digit tests cannot, such as month 13 or 29 February in a year that is not a
    // leap year.
    if (!ymd.ok())
        return std::nullopt;
    int offsetMinutes = 0;
    auto zone = t.substr(19);
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        // These positions count from the start of the whole text, where the sign stands at 19 and
        // the colon at 22.
        auto oh = digits(20, 2), om = digits(23, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives -330.
        offsetMinutes = (*oh * 60 + *om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt; // fractional seconds or no designator
    }
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00 at +02:00 is 10:00
    // UTC.
    auto instant =
        sys_days(ymd) + hours(*h) + minutes(*mi) + std::chrono::seconds(*s) - minutes(offsetMinutes);
    return time_point_cast<Platform::Date::duration>(instant);
}

} // namespace Shared
