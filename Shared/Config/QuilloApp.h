#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Shared/Modules/SharedModule.h"

namespace Shared {

// The application's description of itself and its shared constants.
struct QuilloApp {
    struct Version {
        int major = 1, minor = 0, patch = 0;
        friend bool operator==(const Version&, const Version&) = default;
    };

    // As a catalog application.
    static std::string name() { return "Quillo"; }
    static std::string bundleIdentifier() {
        return SharedModule::ActiveCompilationConditions::isAppStore ? "io.tavik.QuilloMAS"
                                                                     : "io.tavik.Quillo";
    }
    static Version version() { return Version{1, 0, 0}; }

    // Record database base names; files get the extension "sqlite".
    static inline const std::string appDatabaseName = "Quillo";
    static inline const std::string cacheDatabaseName = "QuilloCache";
    static inline const std::string signatureDatabaseName = "QuilloSignature";
    static inline const std::string aestheticsDatabaseName = "QuilloAesthetics";
    static inline const std::string userDataDatabaseName = "QuilloUserData";
    static inline const std::string facesDatabaseName = "QuilloFaces";
    static inline const std::string analyticStoreFileName = "search.db";

    // Hosts are build settings.
    struct URLs {
        static std::string webSiteHost();
        static std::string supportHost();
        static std::string storeHost();
        static std::string privacyPolicy() { return "https://" + webSiteHost() + "/privacy/"; }
        static std::string support() { return "https://" + supportHost() + "/"; }
        static std::string legalPage() {
            return SharedModule::ActiveCompilationConditions::isAppStore
                       ? "https://" + storeHost() + "/legal/internet-services/itunes/dev/stdeula/"
                       : privacyPolicy();
        }
    };

    struct Thumbnails {
        static constexpr double cacheJPEGQuality = 0.9;
    };
    struct Previews {
        static constexpr int videoSegmentTolerance = 20;
    };
    struct Hardware {
        static constexpr int minConcurrentAISubtasks = 2;
        static constexpr int defaultConcurrentAISubtasksOnIntel = 8;
        static constexpr int maxConcurrentAISubtasks = 16;
    };
    struct Panorama {
        static constexpr double aestheticScoreThreshold = 37.5;
    };
    // Settable at start-up, like the values below; read by the AI module's
    // configuration.
    struct Aesthetics {
        // Images whose longer side is shorter, in pixels, are flagged.
        static inline std::atomic<double> minimumImageDimension{256.0};
    };
    struct Faces {
        // Shown after a face name the recognition is unsure of.
        static inline const std::string uncertainNameSuffix = " ?";
        struct Video {
            static inline std::atomic<double> dbscanEpsilon{1.2};
        };
        // Settable at start-up; read when configurations are built.
        struct AutoNaming {
            static inline std::atomic<float> zeroWeightDistanceRatio{1.6f};
            static inline std::atomic<float> massThreshold{1.875f};
            static inline std::atomic<std::int64_t> neighbourLimit{1000};
        };
    };
};

} // namespace Shared
