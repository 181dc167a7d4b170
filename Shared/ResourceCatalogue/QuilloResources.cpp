/*
 * Turns the resource list of the header into download descriptors. The list expands into a
 * constant table, and an entry's number is its index there. On first request descriptor has build
 * combine the row with a base location, taken from the user's zone setting or, for fixed rows,
 * from the Europe host, and keeps the result. The relay tool is handled apart, as its archive
 * depends on the processor.
 */
#include "Shared/ResourceCatalogue/QuilloResources.h"

#include <sys/utsname.h>

#include "Shared/Localization/SharedStrings.h"
#include "Shared/Modules/SharedModule.h"

namespace Shared {
namespace {

// The fields follow the macro's columns after the constant, because kRows fills them by position.
struct Row {
    const char* id;
    const char* name;
    const char* location;
    const char* version;
    std::int64_t size;
    bool critical;
    bool fixed;
};

constexpr Row kRows[] = {
#define QUILLO_RESOURCE_ROW(constant, id, name, location, version, size, critical, fixed)                    \
    {id, name, location, version, size, critical, fixed},
    QUILLO_RESOURCE_CATALOGUE(QUILLO_RESOURCE_ROW)
#undef QUILLO_RESOURCE_ROW
};

// Appends a relative path to a base ending in "/", one component at a time.
std::string appendingPath(std::string base, std::string_view path) {
    while (!path.empty()) {
        auto slash = path.find('/');
        auto component = path.substr(0, slash);
        if (!component.empty()) {
            if (base.empty() || base.back() != '/')
                base += '/';
            base += component;
        }
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return base;
}

std::string withoutTrailingSlash(std::string text) {
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string rawValue(QuilloResourcesServer server) {
    switch (server) {
    case QuilloResourcesServer::S3_EUR:
        return "EUR";
    case QuilloResourcesServer::S3_USA:
        return "US";
    case QuilloResourcesServer::DO_FALLBACK:
        return "DO";
    }
    // Reached only by a value outside the enumerators, which is treated as Europe.
    return "EUR";
}

QuilloResourcesServer quilloResourcesServer(std::string_view raw) {
    if (raw == "US")
        return QuilloResourcesServer::S3_USA;
    if (raw == "DO")
        return QuilloResourcesServer::DO_FALLBACK;
    return QuilloResourcesServer::S3_EUR;
}

std::string baseLocation(QuilloResourcesServer server) {
    switch (server) {
    case QuilloResourcesServer::S3_EUR:
        return QUILLO_RESOURCES_EUR_BASE;
    case QuilloResourcesServer::S3_USA:
        return QUILLO_RESOURCES_US_BASE;
    case QuilloResourcesServer::DO_FALLBACK:
        return QUILLO_RESOURCES_DO_BASE;
    }
    return QUILLO_RESOURCES_EUR_BASE;
}

std::string QuilloResourceCatalogue::serverUrl() const {
    auto setting = [this] {
        // A missing setting, or one that is not a string, counts as the default zone.
        auto value = defaults_.object(kPreferredResourcesServerKey);
        return value && value->is_string() ? value->get<std::string>()
                                           : std::string(kPreferredResourcesServerDefault);
    };
    SharedModule::logger()->logLazy(Platform::LogLevel::info,
                                    [&] { return "Using resources Server in zone: " + setting(); });
    return baseLocation(quilloResourcesServer(setting()));
}

OnDemandResource QuilloResourceCatalogue::build(Entry entry) const {
    const auto& row = kRows[static_cast<std::size_t>(entry)];
    // Fixed locations begin with "/", so the base gives up its own slash to avoid a double one.
    // Such rows never read the zone setting.
    std::string url = row.fixed ? withoutTrailingSlash(QUILLO_RESOURCES_EUR_BASE) + row.location
                                : appendingPath(serverUrl(), row.location);
    // The row names only a folder; the localized file name completes it, giving
    // ".../documentation/v200/QuilloDocumentation.pdf" when the name is not translated. The
    // language is settled at the first build, as the descriptor is kept.
    if (entry == Entry::documentation)
        url = appendingPath(url, SharedStrings::localized("QuilloDocumentation.pdf",
                                                          "Name of the localized documentation PDF"));
    return OnDemandResource(row.id, row.name, url, row.version, row.size, row.critical);
}

// The lock covers both the check and the build, so threads that ask together share one descriptor.
// A filled slot is never replaced, which keeps the returned reference valid for the catalogue's
// lifetime, but also means that a later change of zone does not reach it. Entry::count makes at()
// throw.
const OnDemandResource& QuilloResourceCatalogue::descriptor(Entry entry) {
    std::lock_guard guard(mutex_);
    auto& slot = built_.at(static_cast<std::size_t>(entry));
    if (!slot)
        slot = build(entry);
    return *slot;
}

OnDemandResource QuilloResourceCatalogue::relayServerTool() const {
    // Release archives exist for both processor families; take this machine's.
    const std::string amd64 = "frp_0.67.0_linux_amd64.tar.gz";
    const std::string arm64 = "frp_0.67.0_linux_arm64.tar.gz";
    utsname machine{};
    // If uname fails or names another machine type, the amd64 archive is chosen.
    bool isArm = uname(&machine) == 0 && std::string_view(machine.machine).starts_with("aarch64");
    auto url = std::string(QUILLO_RELAY_RELEASES_BASE) + "v0.67.0/" + (isArm ? arm64 : amd64);
    return OnDemandResource("io.tavik.network.frps", "frps", url, "0.67.0", 128114267, true);
}

QuilloResourceCatalogue& QuilloResources::catalogue() {
    // Created on the first call, with initialization that the language guards against concurrent
    // callers, and kept until the program ends.
    static QuilloResourceCatalogue instance(Platform::UserDefaults::standard());
    return instance;
}

} // namespace Shared
