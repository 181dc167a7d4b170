#pragma once

#include "Shared/Localization/StringTables.h"

namespace Shared {

// The shared module's English table. Keys whose English text is the key
// itself ("Command failed with error:", "QuilloDocumentation.pdf") are not
// listed.
const StringTable& sharedEnglishStrings();

} // namespace Shared
