/*
 * Supplies the host names that the header's link builders join into https addresses; a build can
 * override each with a quoted string literal, without scheme or slashes.
 */
#include "Shared/Config/QuilloApp.h"

#ifndef QUILLO_WEBSITE_HOST
#define QUILLO_WEBSITE_HOST "www.tavik.io"
#endif
#ifndef QUILLO_SUPPORT_HOST
#define QUILLO_SUPPORT_HOST "support.tavik.io"
#endif
#ifndef QUILLO_STORE_HOST
#define QUILLO_STORE_HOST "www.apple.com"
#endif

namespace Shared {

std::string QuilloApp::URLs::webSiteHost() {
    return QUILLO_WEBSITE_HOST;
}
std::string QuilloApp::URLs::supportHost() {
    return QUILLO_SUPPORT_HOST;
}
std::string QuilloApp::URLs::storeHost() {
    return QUILLO_STORE_HOST;
}

} // namespace Shared
