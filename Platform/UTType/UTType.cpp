/*
 * Answers questions about type identifiers from the rows of UTTypeTable. A UTType holds its
 * identifier and the index of its row, so its accessors read the table directly, while lookups by
 * identifier or extension scan it from the start. Conformance is a depth-limited walk up the
 * supertypes, each found again by its identifier. The named constants go through the same lookup
 * and throw if their row is absent.
 */
#include "Platform/UTType/UTType.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "Platform/UTType/UTTypeTable.h"

namespace Platform {
namespace {

// A linear scan with exact, case-sensitive comparison. The index it returns is what a UTType
// stores, so it relies on the table's rows keeping their order.
std::optional<std::size_t> rowOf(const std::string& identifier) {
    auto rows = UTTypeTable::rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].identifier == identifier)
            return i;
    return std::nullopt;
}

std::string lowercased(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The table is a small acyclic graph; a depth bound keeps a mistaken row
// from looping.
bool reaches(std::size_t row, const std::string& target, int depth) {
    const auto& entry = UTTypeTable::rows()[row];
    if (entry.identifier == target)
        return true;
    // Tested after the comparison, so a type exactly at the bound still counts. Starting from 16,
    // the walk finds a target up to 16 steps above the first row.
    if (depth == 0)
        return false;
    // A supertype that has no row of its own is skipped, so it is neither matched nor followed.
    // Branches are tried in the order listed, and the first that reaches the target ends the
    // search.
    for (const auto& parent : entry.supertypes)
        if (auto parentRow = rowOf(parent); parentRow && reaches(*parentRow, target, depth - 1))
            return true;
    return false;
}

} // namespace

std::optional<UTType> UTType::typeWithIdentifier(const std::string& identifier) {
    if (auto row = rowOf(identifier))
        return UTType(identifier, *row);
    return std::nullopt;
}

std::optional<UTType> UTType::typeWithFilenameExtension(const std::string& filenameExtension) {
    // Only the argument is lowercased, so "JPG" is looked up as "jpg" and the table's extensions
    // must be in lowercase to be found.
    auto wanted = lowercased(filenameExtension);
    if (wanted.empty())
        return std::nullopt;
    auto rows = UTTypeTable::rows();
    // When several types list the same extension, the earlier row wins, so the order of the rows
    // is part of the result.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::ranges::find(rows[i].extensions, wanted) != rows[i].extensions.end())
            return UTType(rows[i].identifier, i);
    return std::nullopt;
}

std::optional<std::string> UTType::preferredFilenameExtension() const {
    const auto& extensions = filenameExtensions();
    if (extensions.empty())
        return std::nullopt;
    // The order of extensions within a row matters: the first is the preferred one.
    return extensions.front();
}

const std::vector<std::string>& UTType::filenameExtensions() const {
    // Returns a reference into the table's row, not a copy held by this object.
    return UTTypeTable::rows()[row_].extensions;
}

const std::vector<std::string>& UTType::supertypeIdentifiers() const {
    return UTTypeTable::rows()[row_].supertypes;
}

bool UTType::conformsTo(const std::string& identifier, const std::string& conformsToIdentifier) {
    // Answered before the table is consulted, which is how an identifier without a row still
    // conforms to itself.
    if (identifier == conformsToIdentifier)
        return true;
    auto row = rowOf(identifier);
    return row && reaches(*row, conformsToIdentifier, 16);
}

// For identifiers fixed in the code. A missing row is then a mistake in the program and not bad
// input, hence a logic_error where typeWithIdentifier() would return nullopt.
UTType UTType::known(const char* identifier) {
    auto type = typeWithIdentifier(identifier);
    if (!type)
        throw std::logic_error(std::string("the type table lacks ") + identifier);
    return *type;
}

// This and the constants below scan the table on each call and keep nothing, so code that needs
// one in a tight loop can hold on to the value.
UTType UTType::item() {
    return known("public.item");
}
UTType UTType::data() {
    return known("public.data");
}
UTType UTType::content() {
    return known("public.content");
}
UTType UTType::folder() {
    return known("public.folder");
}
UTType UTType::package() {
    return known("com.apple.package");
}
UTType UTType::fileURL() {
    return known("public.file-url");
}
UTType UTType::text() {
    return known("public.text");
}
UTType UTType::plainText() {
    return known("public.plain-text");
}
UTType UTType::image() {
    return known("public.image");
}
// The identifier text, not the method's name, is what must match a row, and the two can differ, as
// here.
UTType UTType::rawImage() {
    return known("public.camera-raw-image");
}
UTType UTType::jpeg() {
    return known("public.jpeg");
}
UTType UTType::png() {
    return known("public.png");
}
UTType UTType::tiff() {
    return known("public.tiff");
}
UTType UTType::heic() {
    return known("public.heic");
}
UTType UTType::heif() {
    return known("public.heif");
}
UTType UTType::pdf() {
    return known("com.adobe.pdf");
}
UTType UTType::audiovisualContent() {
    return known("public.audiovisual-content");
}
UTType UTType::movie() {
    return known("public.movie");
}
UTType UTType::video() {
    return known("public.video");
}
UTType UTType::audio() {
    return known("public.audio");
}
UTType UTType::mpeg4Movie() {
    return known("public.mpeg-4");
}
UTType UTType::quickTimeMovie() {
    return known("com.apple.quicktime-movie");
}

} // namespace Platform
