#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Platform {

// A uniform type identifier from a fixed table: the types this system names,
// with their file-name extensions and the types they conform to. Types the
// table does not hold have no value; a bare identifier text conforms only to
// itself (see conformsTo).
class UTType {
public:
    // The type with this identifier (compared exactly), when the table has it.
    static std::optional<UTType> typeWithIdentifier(const std::string& identifier);
    // The type whose extensions hold `filenameExtension` (without the dot,
    // compared case-insensitively); the first such type of the table.
    static std::optional<UTType> typeWithFilenameExtension(const std::string& filenameExtension);

    const std::string& identifier() const { return identifier_; }
    // The first extension of the type; none for abstract types.
    std::optional<std::string> preferredFilenameExtension() const;
    const std::vector<std::string>& filenameExtensions() const;
    // The types this one conforms to directly.
    const std::vector<std::string>& supertypeIdentifiers() const;

    // True when this type is `other` or conforms to it through its supertypes.
    bool conforms(const UTType& other) const { return conformsTo(identifier_, other.identifier_); }
    // The same on identifier texts: an identifier the table does not hold
    // conforms only to itself.
    static bool conformsTo(const std::string& identifier, const std::string& conformsToIdentifier);

    bool operator==(const UTType& other) const { return identifier_ == other.identifier_; }

    // The types the system names by constant.
    static UTType item();
    static UTType data();
    static UTType content();
    static UTType folder();
    static UTType package();
    static UTType fileURL();
    static UTType text();
    static UTType plainText();
    static UTType image();
    static UTType rawImage();
    static UTType jpeg();
    static UTType png();
    static UTType tiff();
    static UTType heic();
    static UTType heif();
    static UTType pdf();
    static UTType audiovisualContent();
    static UTType movie();
    static UTType video();
    static UTType audio();
    static UTType mpeg4Movie();
    static UTType quickTimeMovie();

private:
    explicit UTType(std::string identifier, std::size_t row)
        : identifier_(std::move(identifier)), row_(row) {}
    static UTType known(const char* identifier);

    std::string identifier_;
    std::size_t row_;
};

} // namespace Platform
