/*
 * The table is built on the first call and shared by later ones.
 */
#include "Shared/Localization/SharedEnglishStrings.h"

namespace Shared {

const StringTable& sharedEnglishStrings() {
    static const StringTable table = {
        {"Faces.UntaggedLabel", "Untagged"},
    };
    return table;
}

} // namespace Shared
