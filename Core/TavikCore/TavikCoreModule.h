#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/QuilloError.h"
#include "Platform/Log/Logger.h"

namespace Core {

// The Core module's logging set-up and version banner.
class TavikCoreModule {
public:
    TavikCoreModule() = delete;

    // Once per process: a host logger is only referenced weakly; without one,
    // the module's own logger gets a destination at `logLevel` and logs the banner.
    static void setup(Platform::LogLevel logLevel, const std::shared_ptr<Platform::Logger>& logger = nullptr);

    static std::string versionBanner();
    // The banner for a given information dictionary of the code bundle.
    static std::string versionBanner(const nlohmann::json& codeBundleInfo);

    // The module logger created on first use ("TavikCoreLogger"); it has no
    // destination until a set-up without a host logger adds one.
    static std::shared_ptr<Platform::Logger> defaultLogger();

    // Forgets the set-up so tests can run it again.
    static void resetForTesting();

private:
    static void _setupLogger(Platform::LogLevel logLevel);
};

// The logger every Core operation writes to: the host's while it lives, else the module's own.
std::shared_ptr<Platform::Logger> coreLogger();

// The module's resource bundle "Core_Core.bundle".
class ResourceBundle {
public:
    explicit ResourceBundle(std::filesystem::path root);
    const std::filesystem::path& bundlePath() const { return root_; }
    // A resource file inside the bundle, or empty when it does not exist.
    std::filesystem::path url(const std::string& name, const std::string& extension,
                              const std::string& subdirectory = {}) const;
    // Looks `key` up in the default table; the key itself when missing.
    std::string localizedString(const std::string& key) const;

private:
    std::filesystem::path root_;
    // The default table's text entries; other values are skipped.
    std::map<std::string, std::string> strings_;
};

const ResourceBundle& coreResourceBundle();
// The places searched for the bundle, in order.
std::vector<std::filesystem::path> coreResourceBundleCandidates();

// A module text looked up by its English text (key and default value).
std::string localizedCoreString(const std::string& english, const char* comment);

// The module's error type.
class CoreError : public Platform::QuilloError {
public:
    enum class Code { MLError };
    static CoreError MLError(const std::string& reason) { return CoreError(Code::MLError, reason); }
    Code code() const { return code_; }
    const std::string& reason() const { return reason_; }

private:
    CoreError(Code code, const std::string& reason)
        : QuilloError("MLError: " + reason), code_(code), reason_(reason) {}
    Code code_;
    std::string reason_;
};

// Identifies the object a trace interval is about.
class SignpostObjectIdWrapper {
public:
    explicit SignpostObjectIdWrapper(std::string objectId) : objectId(std::move(objectId)) {}
    std::string objectId;
};

} // namespace Core
