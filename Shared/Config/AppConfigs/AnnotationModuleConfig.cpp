/*
 * Keeps two shared values behind one mutex: the automatic-naming defaults that a new Config
 * copies, and the installed Config. The mutex is not recursive and Config's constructor takes it,
 * so no Config may be created while it is held.
 */
#include "Shared/Config/AppConfigs/AnnotationModuleConfig.h"

#include <mutex>

#include "Shared/Config/AppConfig.h"

namespace Shared {
namespace {

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}
AnnotationModule::Config::Faces::AutoNaming& sharedDefault() {
    static AnnotationModule::Config::Faces::AutoNaming value;
    return value;
}
std::shared_ptr<AnnotationModule::Config>& installed() {
    static std::shared_ptr<AnnotationModule::Config> config;
    return config;
}

AnnotationModule::Config::Faces::AutoNaming applicationValues() {
    auto v = applicationAutoNamingValues();
    // Filled by position, so the order must match the fields of AutoNaming; two swapped floats
    // would still compile.
    return {v.neighbourhoodRadius, v.zeroWeightDistanceRatio, v.massThreshold, v.neighbourLimit};
}

} // namespace

AnnotationModule::Config::Config() {
    faces.autoNaming = defaultAutoNaming();
}

AnnotationModule::Config::Faces::AutoNaming AnnotationModule::Config::defaultAutoNaming() {
    std::lock_guard lock(stateMutex());
    return sharedDefault();
}

void AnnotationModule::Config::setDefaultAutoNaming(const Faces::AutoNaming& value) {
    std::lock_guard lock(stateMutex());
    sharedDefault() = value;
}

AnnotationModule::AppConfig::AppConfig() {
    // The base constructor has already copied the shared default; this replaces it in this object
    // only.
    faces.autoNaming = applicationValues();
}

void AnnotationModule::AppConfig::applyAutoNamingDefaults() {
    Config::setDefaultAutoNaming(applicationValues());
}

void AnnotationModule::apply(std::shared_ptr<Config> config) {
    std::lock_guard lock(stateMutex());
    // A null config uninstalls the current one but keeps the last defaults. The write is direct
    // because setDefaultAutoNaming would lock the mutex a second time.
    if (config)
        sharedDefault() = config->faces.autoNaming;
    installed() = std::move(config);
}

std::shared_ptr<AnnotationModule::Config> AnnotationModule::config() {
    std::lock_guard lock(stateMutex());
    return installed();
}

} // namespace Shared
