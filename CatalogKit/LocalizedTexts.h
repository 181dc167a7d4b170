#pragma once

#include <string>
#include <vector>

namespace CatalogKit {

class CatalogKitBundle;

// One localised text of an owner: its field, key, translator comment and
// fallback (empty: the key itself).
struct LocalizedTextDefinition {
    const char* field;
    const char* key;
    const char* comment;
    const char* fallback;
};

// The texts that the catalog writers and the conversion coordinator hold as
// constant fields, looked up once when the owner is made.

struct LightroomCatalogCreatorOptionsTexts {
    LightroomCatalogCreatorOptionsTexts();
    explicit LightroomCatalogCreatorOptionsTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string MASTER_FOLDER_NAME;
    std::string PREVIEW_FOLDER_NAME;
    std::string VIDEO_FOLDER_NAME;
};

struct LightroomCatalogCreatorTexts {
    LightroomCatalogCreatorTexts();
    explicit LightroomCatalogCreatorTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string BRENDIX_IMPORT_FOLDER;
    std::string BRENDIX_COLLECTION_SET;
    std::string ALBUM_COLLECTION_SET;
    std::string PROJECTS_COLLECTION_SET;
    std::string ALL_ALBUMS_COLLECTION_SET;
    std::string ALL_PROJECTS_COLLECTION_SET;
    std::string BRENDIX_IMPORT_COLLECTION;
    std::string EXACT_CONVERSION_COLLECTION;
    std::string APPROX_CONVERSION_COLLECTION;
    std::string LOSSY_CONVERSION_COLLECTION;
    std::string COMPLEX_STACKS_COLLECTION;
    std::string VIDEOS_COLLECTION;
    std::string MIGRATED_PREVIEWS_COLLECTION;
    std::string START_MESSAGE;
    std::string END_MESSAGE;
    std::string PREPARE_MASTERS_AND_VERSIONS_MESSAGE;
    std::string CONVERT_MASTERS_AND_VERSIONS_MESSAGE;
    std::string PROCESSING_STACKS_MESSAGE;
    std::string PREPARING_VIDEOS_MESSAGE;
    std::string CONVERTING_VIDEOS_MESSAGE;
    std::string CONVERTING_COLLECTIONS_MESSAGE;
    std::string CONVERTING_PROJECTS_MESSAGE;
};

struct CaptureOneCatalogCreatorOptionsTexts {
    CaptureOneCatalogCreatorOptionsTexts();
    explicit CaptureOneCatalogCreatorOptionsTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string MASTER_FOLDER_NAME;
    std::string VIDEO_FOLDER_NAME;
    std::string PREVIEW_FOLDER_NAME;
};

struct CaptureOneCatalogCreatorTexts {
    CaptureOneCatalogCreatorTexts();
    explicit CaptureOneCatalogCreatorTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string BRENDIX_IMPORT_FOLDER;
    std::string EXACT_CONVERSION_COLLECTION;
    std::string APPROX_CONVERSION_COLLECTION;
    std::string LOSSY_CONVERSION_COLLECTION;
};

struct ConversionCoordinatorTexts {
    ConversionCoordinatorTexts();
    explicit ConversionCoordinatorTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string PREPARING_DB_MESSAGE;
    std::string WRITING_DB_MESSAGE;
    std::string POST_TASKS_MESSAGE;
    std::string COPYING_FILES_MESSAGE;
};

struct FoldersCatalogCreatorTexts {
    FoldersCatalogCreatorTexts();
    explicit FoldersCatalogCreatorTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string START_MESSAGE;
    std::string END_MESSAGE;
};

struct LuminarCatalogCreatorTexts {
    LuminarCatalogCreatorTexts();
    explicit LuminarCatalogCreatorTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string BRENDIX_IMPORT_FOLDER;
    std::string EXACT_CONVERSION_COLLECTION;
    std::string APPROX_CONVERSION_COLLECTION;
    std::string LOSSY_CONVERSION_COLLECTION;
    std::string VERSIONS_COLLECTION;
    std::string MIGRATED_PREVIEWS_COLLECTION;
};

struct LuminarCatalogCreatorOptionsTexts {
    LuminarCatalogCreatorOptionsTexts();
    explicit LuminarCatalogCreatorOptionsTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string MASTER_FOLDER_NAME;
    std::string VIDEO_FOLDER_NAME;
    std::string PREVIEW_FOLDER_NAME;
};

struct NewApplePhotosCatalogCreatorOptionsTexts {
    NewApplePhotosCatalogCreatorOptionsTexts();
    explicit NewApplePhotosCatalogCreatorOptionsTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string MASTER_FOLDER_NAME;
    std::string VIDEO_FOLDER_NAME;
    std::string PREVIEW_FOLDER_NAME;
};

struct NewApplePhotosCatalogCreatorTexts {
    NewApplePhotosCatalogCreatorTexts();
    explicit NewApplePhotosCatalogCreatorTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string BRENDIX_IMPORT_FOLDER;
    std::string EXACT_CONVERSION_COLLECTION;
    std::string APPROX_CONVERSION_COLLECTION;
    std::string LOSSY_CONVERSION_COLLECTION;
};

struct CatalogCreator_TemplateOptionsTexts {
    CatalogCreator_TemplateOptionsTexts();
    explicit CatalogCreator_TemplateOptionsTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string MASTER_FOLDER_NAME;
    std::string VIDEO_FOLDER_NAME;
    std::string PREVIEW_FOLDER_NAME;
};

struct CatalogCreator_TemplateTexts {
    CatalogCreator_TemplateTexts();
    explicit CatalogCreator_TemplateTexts(const CatalogKitBundle& bundle);
    static const std::vector<LocalizedTextDefinition>& definitions();

    std::string BRENDIX_IMPORT_FOLDER;
    std::string EXACT_CONVERSION_COLLECTION;
    std::string APPROX_CONVERSION_COLLECTION;
    std::string LOSSY_CONVERSION_COLLECTION;
};

// The coordinator's copy message with the 1-based position of the file being
// copied and the number of copies in its two "%d" places.
std::string copyingFilesMessage(const std::string& format, long long position, long long count);

} // namespace CatalogKit
