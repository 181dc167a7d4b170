#pragma once

namespace CatalogKit {

// The kinds of catalog read as files and folders.
enum class FSType { Finder, GooglePhoto, FinalCutPro, iMovie, AdobePremierePro };

} // namespace CatalogKit
