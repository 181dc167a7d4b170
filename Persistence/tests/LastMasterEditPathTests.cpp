#include <gtest/gtest.h>

#include "Persistence/Models/App/Master/LastMasterEdit.h"

using namespace Persistence;

namespace {

PathLocationInfo location(const std::optional<std::string>& volumeURL, const std::string& relativePath) {
    PathLocationInfo info{PathLocation(1, relativePath), std::nullopt};
    if (volumeURL)
        info.volume = Volume(1, "V", "Disk", *volumeURL, Volume::BackupType::Unknown, false);
    return info;
}

} // namespace

TEST(LastMasterEditValues, TheFullPathComesFromTheLocationAndItsVolume) {
    LastMasterEdit edit;
    edit.masterPath = "IMG_1.CR2";
    edit.updateFullPath(location("file:///Volumes/Disk/", "Photos/2021"));
    EXPECT_EQ(edit.fullPath, "/Volumes/Disk/Photos/2021/IMG_1.CR2");
    edit.updateFullPath(location("file:///media/My%20Disk", ""));
    EXPECT_EQ(edit.fullPath, "/media/My Disk/IMG_1.CR2");

    // Without a volume the path is the master path; without a master path there is none.
    edit.updateFullPath(location(std::nullopt, "Photos"));
    EXPECT_EQ(edit.fullPath, "IMG_1.CR2");
    edit.masterPath.reset();
    edit.updateFullPath(location("file:///Volumes/Disk/", "Photos"));
    EXPECT_EQ(edit.fullPath, std::nullopt);
    edit.updateFullPath(location(std::nullopt, "Photos"));
    EXPECT_EQ(edit.fullPath, std::nullopt);

    LastMasterEdit other = edit;
    other.fullPath = "/elsewhere/IMG_1.CR2";
    EXPECT_TRUE(edit.fullPathDiffers(other));
    EXPECT_EQ(edit, other);
}
