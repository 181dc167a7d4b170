#pragma once

// Files the metadata tests make themselves: a JPEG written by libvips with
// EXIF, IPTC and XMP written through exiv2.

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include <filesystem>
#include <map>
#include <string>

namespace CatalogKitTest {

struct JPEGMetadata {
    std::map<std::string, std::string> exif; // "Exif.Photo.DateTimeOriginal" -> value
    std::map<std::string, std::string> iptc; // "Iptc.Application2.ObjectName" -> value
    std::string xmpPacket;                   // written whole when not empty
};

inline void writeJPEG(const std::filesystem::path& path, int width, int height, const JPEGMetadata& metadata) {
    auto image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3));
    image.jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    for (const auto& [key, value] : metadata.exif)
        exif[key] = value;
    Exiv2::IptcData iptc;
    for (const auto& [key, value] : metadata.iptc) {
        Exiv2::Iptcdatum datum{Exiv2::IptcKey(key)};
        datum.setValue(value);
        iptc.add(datum);
    }
    file->setExifData(exif);
    file->setIptcData(iptc);
    if (!metadata.xmpPacket.empty())
        file->setXmpPacket(metadata.xmpPacket);
    file->writeMetadata();
}

inline std::string xmpPacket(const std::string& attributes, const std::string& body = "") {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 5.6\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
           "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" " +
           attributes + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

} // namespace CatalogKitTest
