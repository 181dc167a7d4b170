#pragma once

#include "CatalogKit/Catalogs/CatalogType.h"

namespace Shared {

// The catalog kinds are the catalog kit's.
using CatalogType = CatalogKit::CatalogType;

} // namespace Shared
