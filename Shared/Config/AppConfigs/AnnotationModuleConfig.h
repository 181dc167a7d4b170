#pragma once

#include <cstdint>
#include <memory>

namespace Shared {

// What the configuration needs of the annotation module: its configuration
// class, the shared default every new configuration starts from, and the
// installation of a configuration.
struct AnnotationModule {
    class Config {
    public:
        struct Faces {
            struct AutoNaming {
                float neighbourhoodRadius = 0.6f;
                float zeroWeightDistanceRatio = 1.6f;
                float massThreshold = 1.875f;
                std::int64_t neighbourLimit = 1000;
                friend bool operator==(const AutoNaming&, const AutoNaming&) = default;
            };
            AutoNaming autoNaming;
        };

        // Starts from defaultAutoNaming().
        Config();
        virtual ~Config() = default;

        static Faces::AutoNaming defaultAutoNaming();
        static void setDefaultAutoNaming(const Faces::AutoNaming& value);

        Faces faces;
    };

    // The configuration module's block: the application's automatic-naming values.
    class AppConfig : public Config {
    public:
        AppConfig();
        // Pushes the application's values into the shared default.
        static void applyAutoNamingDefaults();
    };

    // Installs config and makes its automatic-naming values the shared default.
    static void apply(std::shared_ptr<Config> config);
    static std::shared_ptr<Config> config();
};

} // namespace Shared
