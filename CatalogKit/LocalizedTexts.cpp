#include "CatalogKit/LocalizedTexts.h"

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {

namespace {
std::string lookUp(const CatalogKitBundle& bundle, const LocalizedTextDefinition& text) {
    return bundle.localizedText(text.key, text.fallback, text.comment);
}
} // namespace

const std::vector<LocalizedTextDefinition>& LightroomCatalogCreatorOptionsTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"MASTER_FOLDER_NAME", "LightroomCatalogCreatorOptions.FolderName.Masters",
         "The name of folder for masters in a LR export", ""},
        {"PREVIEW_FOLDER_NAME", "LightroomCatalogCreatorOptions.FolderName.Previews",
         "The name of folder for previews in a LR export", ""},
        {"VIDEO_FOLDER_NAME", "LightroomCatalogCreatorOptions.FolderName.Videos",
         "The name of folder for videos in a LR export", ""},
    };
    return texts;
}

LightroomCatalogCreatorOptionsTexts::LightroomCatalogCreatorOptionsTexts()
    : LightroomCatalogCreatorOptionsTexts(catalogKitBundle()) {}

LightroomCatalogCreatorOptionsTexts::LightroomCatalogCreatorOptionsTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    MASTER_FOLDER_NAME = lookUp(bundle, texts[0]);
    PREVIEW_FOLDER_NAME = lookUp(bundle, texts[1]);
    VIDEO_FOLDER_NAME = lookUp(bundle, texts[2]);
}

const std::vector<LocalizedTextDefinition>& LightroomCatalogCreatorTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"BRENDIX_IMPORT_FOLDER", "LR.Collection.BrendixImport",
         "The name of enclosing folder created by Brendix when exporting to Adobe Lightroom Classic", ""},
        {"BRENDIX_COLLECTION_SET", "LR.CollectionSet.Brendix",
         "The name of the LR collection set where all brendix generated collections will be put.", ""},
        {"ALBUM_COLLECTION_SET", "LR.CollectionSet.Albums",
         "The name of the LR collection set where all the albums will be put.", ""},
        {"PROJECTS_COLLECTION_SET", "LR.CollectionSet.Projects",
         "The name of the LR collection set where all projects will be put.", ""},
        {"ALL_ALBUMS_COLLECTION_SET", "LR.CollectionSet.AllAlbums",
         "The name of the LR collection set all the top level albums are put in Lightroom.", ""},
        {"ALL_PROJECTS_COLLECTION_SET", "LR.CollectionSet.AllProjects",
         "The name of the LR collection set where all top level projects will be put.", ""},
        {"BRENDIX_IMPORT_COLLECTION", "LR.Collection.BrendixImport",
         "The name of the LR collection where all masters imported using Brendix will be put.", ""},
        {"EXACT_CONVERSION_COLLECTION", "LR.Collection.ExactConversion",
         "The name of the LR collection where all versions that were converted without losses will be put.",
         ""},
        {"APPROX_CONVERSION_COLLECTION", "LR.Collection.ApproxConversion",
         "The name of the LR collection where all versions that were converted with some losses will be put.",
         ""},
        {"LOSSY_CONVERSION_COLLECTION", "LR.Collection.LossyConversion",
         "The name of the LR collection where all versions that were converted with more losses will be put.",
         ""},
        {"COMPLEX_STACKS_COLLECTION", "LR.Collection.ComplexStacks",
         "The name of the LR collection where all complex stacks will be put.", ""},
        {"VIDEOS_COLLECTION", "LR.Collection.Videos",
         "The name of the LR collection where all videos will be put.", ""},
        {"MIGRATED_PREVIEWS_COLLECTION", "LR.Collection.MigratedPreviews",
         "The name of the LR collection where all migrated previews will be put.", ""},
        {"START_MESSAGE", "LR.StartingExport", "Progress message when LR export starts.", ""},
        {"END_MESSAGE", "LR.ExportCompleted", "Progress message when LR export is finished.", ""},
        {"PREPARE_MASTERS_AND_VERSIONS_MESSAGE", "LR.PreparingMastersAndVersions",
         "Progress message in LR conversion indicating that masters and versions are being prepared.", ""},
        {"CONVERT_MASTERS_AND_VERSIONS_MESSAGE", "LR.ConvertingMastersAndVersions",
         "Progress message in LR conversion indicating that masters and versions are being converted.", ""},
        {"PROCESSING_STACKS_MESSAGE", "LR.ProcessingStacks",
         "Progress message in LR conversion indicating that stacks are being processed.", ""},
        {"PREPARING_VIDEOS_MESSAGE", "LR.PreparingVideos",
         "Progress message in LR conversion indicating that videos are being prepared.", ""},
        {"CONVERTING_VIDEOS_MESSAGE", "LR.ConvertingVideos",
         "Progress message in LR conversion indicating that videos are being converted.", ""},
        {"CONVERTING_COLLECTIONS_MESSAGE", "LR.ConvertingAllCollections",
         "Progress message in LR conversion indicating that collections are being converted.", ""},
        {"CONVERTING_PROJECTS_MESSAGE", "LR.ConvertingAllProjects",
         "Progress message in LR conversion indicating that projects are being converted.", ""},
    };
    return texts;
}

LightroomCatalogCreatorTexts::LightroomCatalogCreatorTexts()
    : LightroomCatalogCreatorTexts(catalogKitBundle()) {}

LightroomCatalogCreatorTexts::LightroomCatalogCreatorTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    BRENDIX_IMPORT_FOLDER = lookUp(bundle, texts[0]);
    BRENDIX_COLLECTION_SET = lookUp(bundle, texts[1]);
    ALBUM_COLLECTION_SET = lookUp(bundle, texts[2]);
    PROJECTS_COLLECTION_SET = lookUp(bundle, texts[3]);
    ALL_ALBUMS_COLLECTION_SET = lookUp(bundle, texts[4]);
    ALL_PROJECTS_COLLECTION_SET = lookUp(bundle, texts[5]);
    BRENDIX_IMPORT_COLLECTION = lookUp(bundle, texts[6]);
    EXACT_CONVERSION_COLLECTION = lookUp(bundle, texts[7]);
    APPROX_CONVERSION_COLLECTION = lookUp(bundle, texts[8]);
    LOSSY_CONVERSION_COLLECTION = lookUp(bundle, texts[9]);
    COMPLEX_STACKS_COLLECTION = lookUp(bundle, texts[10]);
    VIDEOS_COLLECTION = lookUp(bundle, texts[11]);
    MIGRATED_PREVIEWS_COLLECTION = lookUp(bundle, texts[12]);
    START_MESSAGE = lookUp(bundle, texts[13]);
    END_MESSAGE = lookUp(bundle, texts[14]);
    PREPARE_MASTERS_AND_VERSIONS_MESSAGE = lookUp(bundle, texts[15]);
    CONVERT_MASTERS_AND_VERSIONS_MESSAGE = lookUp(bundle, texts[16]);
    PROCESSING_STACKS_MESSAGE = lookUp(bundle, texts[17]);
    PREPARING_VIDEOS_MESSAGE = lookUp(bundle, texts[18]);
    CONVERTING_VIDEOS_MESSAGE = lookUp(bundle, texts[19]);
    CONVERTING_COLLECTIONS_MESSAGE = lookUp(bundle, texts[20]);
    CONVERTING_PROJECTS_MESSAGE = lookUp(bundle, texts[21]);
}

const std::vector<LocalizedTextDefinition>& CaptureOneCatalogCreatorOptionsTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"MASTER_FOLDER_NAME", "CaptureOneCatalogCreatorOptions.FolderName.Masters",
         "The name of folder for masters in a CaptureOne export", ""},
        {"VIDEO_FOLDER_NAME", "CaptureOneCatalogCreatorOptions.FolderName.Videos",
         "The name of folder for videos in a CaptureOne export", ""},
        {"PREVIEW_FOLDER_NAME", "CaptureOneCatalogCreatorOptions.FolderName.Previews",
         "The name of folder for previews in a CaptureOne export", ""},
    };
    return texts;
}

CaptureOneCatalogCreatorOptionsTexts::CaptureOneCatalogCreatorOptionsTexts()
    : CaptureOneCatalogCreatorOptionsTexts(catalogKitBundle()) {}

CaptureOneCatalogCreatorOptionsTexts::CaptureOneCatalogCreatorOptionsTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    MASTER_FOLDER_NAME = lookUp(bundle, texts[0]);
    VIDEO_FOLDER_NAME = lookUp(bundle, texts[1]);
    PREVIEW_FOLDER_NAME = lookUp(bundle, texts[2]);
}

const std::vector<LocalizedTextDefinition>& CaptureOneCatalogCreatorTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"BRENDIX_IMPORT_FOLDER", "CaptureOne.Collection.BrendixImport",
         "The name of enclosing folder created by Brendix when exporting to CaptureOne", ""},
        {"EXACT_CONVERSION_COLLECTION", "CaptureOne.Collection.ExactConversion",
         "The name of the CaptureOne collection where all versions that were converted without losses will "
         "be put.",
         ""},
        {"APPROX_CONVERSION_COLLECTION", "CaptureOne.Collection.ApproxConversion",
         "The name of the CaptureOne collection where all versions that were converted with some losses will "
         "be put.",
         ""},
        {"LOSSY_CONVERSION_COLLECTION", "CaptureOne.Collection.LossyConversion",
         "The name of the CaptureOne collection where all versions that were converted with more losses will "
         "be put.",
         ""},
    };
    return texts;
}

CaptureOneCatalogCreatorTexts::CaptureOneCatalogCreatorTexts()
    : CaptureOneCatalogCreatorTexts(catalogKitBundle()) {}

CaptureOneCatalogCreatorTexts::CaptureOneCatalogCreatorTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    BRENDIX_IMPORT_FOLDER = lookUp(bundle, texts[0]);
    EXACT_CONVERSION_COLLECTION = lookUp(bundle, texts[1]);
    APPROX_CONVERSION_COLLECTION = lookUp(bundle, texts[2]);
    LOSSY_CONVERSION_COLLECTION = lookUp(bundle, texts[3]);
}

const std::vector<LocalizedTextDefinition>& ConversionCoordinatorTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"PREPARING_DB_MESSAGE", "Converter.PreparingDB",
         "Progress message in generic conversion indicating that the database is being prepared.", ""},
        {"WRITING_DB_MESSAGE", "Converter.WritingDB",
         "Progress message in generic conversion indicating that the database is being written to disk.", ""},
        {"POST_TASKS_MESSAGE", "Converter.WrappingUpDB",
         "Progress message in generic conversion indicating that the database is being wrapped up.", ""},
        {"COPYING_FILES_MESSAGE", "Converter.CopyingFiles",
         "Progress message in generic conversion indicating the writing of files with 2 parameters %d/%d.",
         "Copying files %d/%d"},
    };
    return texts;
}

ConversionCoordinatorTexts::ConversionCoordinatorTexts() : ConversionCoordinatorTexts(catalogKitBundle()) {}

ConversionCoordinatorTexts::ConversionCoordinatorTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    PREPARING_DB_MESSAGE = lookUp(bundle, texts[0]);
    WRITING_DB_MESSAGE = lookUp(bundle, texts[1]);
    POST_TASKS_MESSAGE = lookUp(bundle, texts[2]);
    COPYING_FILES_MESSAGE = lookUp(bundle, texts[3]);
}

const std::vector<LocalizedTextDefinition>& FoldersCatalogCreatorTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"START_MESSAGE", "FolderExport.Starting", "Progress message when folder exports starts.", ""},
        {"END_MESSAGE", "FolderExport.Complete", "Progress message when folder exports is finished.", ""},
    };
    return texts;
}

FoldersCatalogCreatorTexts::FoldersCatalogCreatorTexts() : FoldersCatalogCreatorTexts(catalogKitBundle()) {}

FoldersCatalogCreatorTexts::FoldersCatalogCreatorTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    START_MESSAGE = lookUp(bundle, texts[0]);
    END_MESSAGE = lookUp(bundle, texts[1]);
}

const std::vector<LocalizedTextDefinition>& LuminarCatalogCreatorTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"BRENDIX_IMPORT_FOLDER", "Luminar.Collection.BrendixImport",
         "The name of enclosing folder created by Brendix when exporting to Luminar", ""},
        {"EXACT_CONVERSION_COLLECTION", "Luminar.Collection.ExactConversion",
         "The name of the Luminar collection where all versions that were converted without losses will be "
         "put.",
         ""},
        {"APPROX_CONVERSION_COLLECTION", "Luminar.Collection.ApproxConversion",
         "The name of the Luminar collection where all versions that were converted with some losses will be "
         "put.",
         ""},
        {"LOSSY_CONVERSION_COLLECTION", "Luminar.Collection.LossyConversion",
         "The name of the Luminar collection where all versions that were converted with more losses will be "
         "put.",
         ""},
        {"VERSIONS_COLLECTION", "Luminar.Collection.Versions",
         "The name of the Luminar collection where all versions will be stored in case of "
         "copyReferencedMasterFiles == false, and fileIsReferenced == true, version numero > 1",
         ""},
        {"MIGRATED_PREVIEWS_COLLECTION", "Luminar.Collection.MigratedPreviews",
         "The name of the Luminar collection where all migrated previews will be put.", ""},
    };
    return texts;
}

LuminarCatalogCreatorTexts::LuminarCatalogCreatorTexts() : LuminarCatalogCreatorTexts(catalogKitBundle()) {}

LuminarCatalogCreatorTexts::LuminarCatalogCreatorTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    BRENDIX_IMPORT_FOLDER = lookUp(bundle, texts[0]);
    EXACT_CONVERSION_COLLECTION = lookUp(bundle, texts[1]);
    APPROX_CONVERSION_COLLECTION = lookUp(bundle, texts[2]);
    LOSSY_CONVERSION_COLLECTION = lookUp(bundle, texts[3]);
    VERSIONS_COLLECTION = lookUp(bundle, texts[4]);
    MIGRATED_PREVIEWS_COLLECTION = lookUp(bundle, texts[5]);
}

const std::vector<LocalizedTextDefinition>& LuminarCatalogCreatorOptionsTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"MASTER_FOLDER_NAME", "LuminarCatalogCreatorOptions.FolderName.Masters",
         "The name of folder for masters in a Luminar export", ""},
        {"VIDEO_FOLDER_NAME", "LuminarCatalogCreatorOptions.FolderName.Videos",
         "The name of folder for videos in a Luminar export", ""},
        {"PREVIEW_FOLDER_NAME", "LuminarCatalogCreatorOptions.FolderName.Previews",
         "The name of folder for previews in a Luminar export", ""},
    };
    return texts;
}

LuminarCatalogCreatorOptionsTexts::LuminarCatalogCreatorOptionsTexts()
    : LuminarCatalogCreatorOptionsTexts(catalogKitBundle()) {}

LuminarCatalogCreatorOptionsTexts::LuminarCatalogCreatorOptionsTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    MASTER_FOLDER_NAME = lookUp(bundle, texts[0]);
    VIDEO_FOLDER_NAME = lookUp(bundle, texts[1]);
    PREVIEW_FOLDER_NAME = lookUp(bundle, texts[2]);
}

const std::vector<LocalizedTextDefinition>& NewApplePhotosCatalogCreatorOptionsTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"MASTER_FOLDER_NAME", "ApplePhotosCreatorOptions.FolderName.Masters",
         "The name of folder for masters in a NewApplePhotos export", ""},
        {"VIDEO_FOLDER_NAME", "ApplePhotosCreatorOptions.FolderName.Videos",
         "The name of folder for videos in a NewApplePhotos export", ""},
        {"PREVIEW_FOLDER_NAME", "ApplePhotosCreatorOptions.FolderName.Previews",
         "The name of folder for previews in a NewApplePhotos export", ""},
    };
    return texts;
}

NewApplePhotosCatalogCreatorOptionsTexts::NewApplePhotosCatalogCreatorOptionsTexts()
    : NewApplePhotosCatalogCreatorOptionsTexts(catalogKitBundle()) {}

NewApplePhotosCatalogCreatorOptionsTexts::NewApplePhotosCatalogCreatorOptionsTexts(
    const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    MASTER_FOLDER_NAME = lookUp(bundle, texts[0]);
    VIDEO_FOLDER_NAME = lookUp(bundle, texts[1]);
    PREVIEW_FOLDER_NAME = lookUp(bundle, texts[2]);
}

const std::vector<LocalizedTextDefinition>& NewApplePhotosCatalogCreatorTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"BRENDIX_IMPORT_FOLDER", "ApplePhotos.Collection.BrendixImport",
         "The name of enclosing folder created by Brendix when exporting to NewApplePhotos", ""},
        {"EXACT_CONVERSION_COLLECTION", "ApplePhotos.Collection.ExactConversion",
         "The name of the NewApplePhotos collection where all versions that were converted without losses "
         "will be put.",
         ""},
        {"APPROX_CONVERSION_COLLECTION", "ApplePhotos.Collection.ApproxConversion",
         "The name of the NewApplePhotos collection where all versions that were converted with some losses "
         "will be put.",
         ""},
        {"LOSSY_CONVERSION_COLLECTION", "ApplePhotos.Collection.LossyConversion",
         "The name of the NewApplePhotos collection where all versions that were converted with more losses "
         "will be put.",
         ""},
    };
    return texts;
}

NewApplePhotosCatalogCreatorTexts::NewApplePhotosCatalogCreatorTexts()
    : NewApplePhotosCatalogCreatorTexts(catalogKitBundle()) {}

NewApplePhotosCatalogCreatorTexts::NewApplePhotosCatalogCreatorTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    BRENDIX_IMPORT_FOLDER = lookUp(bundle, texts[0]);
    EXACT_CONVERSION_COLLECTION = lookUp(bundle, texts[1]);
    APPROX_CONVERSION_COLLECTION = lookUp(bundle, texts[2]);
    LOSSY_CONVERSION_COLLECTION = lookUp(bundle, texts[3]);
}

const std::vector<LocalizedTextDefinition>& CatalogCreator_TemplateOptionsTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"MASTER_FOLDER_NAME", "CatalogCreator_TemplateOptions.FolderName.Masters",
         "The name of folder for masters in a <<<Replace>>> export", ""},
        {"VIDEO_FOLDER_NAME", "CatalogCreator_TemplateOptions.FolderName.Videos",
         "The name of folder for videos in a <<<Replace>>> export", ""},
        {"PREVIEW_FOLDER_NAME", "CatalogCreator_TemplateOptions.FolderName.Previews",
         "The name of folder for previews in a <<<Replace>>> export", ""},
    };
    return texts;
}

CatalogCreator_TemplateOptionsTexts::CatalogCreator_TemplateOptionsTexts()
    : CatalogCreator_TemplateOptionsTexts(catalogKitBundle()) {}

CatalogCreator_TemplateOptionsTexts::CatalogCreator_TemplateOptionsTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    MASTER_FOLDER_NAME = lookUp(bundle, texts[0]);
    VIDEO_FOLDER_NAME = lookUp(bundle, texts[1]);
    PREVIEW_FOLDER_NAME = lookUp(bundle, texts[2]);
}

const std::vector<LocalizedTextDefinition>& CatalogCreator_TemplateTexts::definitions() {
    static const std::vector<LocalizedTextDefinition> texts{
        {"BRENDIX_IMPORT_FOLDER", "<<<Replace>>>.Collection.BrendixImport",
         "The name of enclosing folder created by Brendix when exporting to <<<Replace>>>", ""},
        {"EXACT_CONVERSION_COLLECTION", "<<<Replace>>>.Collection.ExactConversion",
         "The name of the <<<Replace>>> collection where all versions that were converted without losses "
         "will be put.",
         ""},
        {"APPROX_CONVERSION_COLLECTION", "<<<Replace>>>.Collection.ApproxConversion",
         "The name of the <<<Replace>>> collection where all versions that were converted with some losses "
         "will be put.",
         ""},
        {"LOSSY_CONVERSION_COLLECTION", "<<<Replace>>>.Collection.LossyConversion",
         "The name of the <<<Replace>>> collection where all versions that were converted with more losses "
         "will be put.",
         ""},
    };
    return texts;
}

CatalogCreator_TemplateTexts::CatalogCreator_TemplateTexts()
    : CatalogCreator_TemplateTexts(catalogKitBundle()) {}

CatalogCreator_TemplateTexts::CatalogCreator_TemplateTexts(const CatalogKitBundle& bundle) {
    const auto& texts = definitions();
    BRENDIX_IMPORT_FOLDER = lookUp(bundle, texts[0]);
    EXACT_CONVERSION_COLLECTION = lookUp(bundle, texts[1]);
    APPROX_CONVERSION_COLLECTION = lookUp(bundle, texts[2]);
    LOSSY_CONVERSION_COLLECTION = lookUp(bundle, texts[3]);
}

std::string copyingFilesMessage(const std::string& format, long long position, long long count) {
    // Filled by hand rather than by printf, so that a translated text can
    // never bring a format of its own.
    std::string text;
    int filled = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (filled < 2 && format.compare(i, 2, "%d") == 0) {
            text += std::to_string(filled == 0 ? position : count);
            ++filled;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

} // namespace CatalogKit
