#include <gtest/gtest.h>

#include "App/FrontEnd.h"
#include "Shared/Localization/SharedStrings.h"
#include "Shared/Localization/StringTables.h"

TEST(FrontEndStringTables, StartUpLoadsTheEnglishTextsOfTheModules) {
    Shared::StringTables::unloadAll();
    EXPECT_EQ(Shared::SharedStrings::localized("Faces.UntaggedLabel"), "Faces.UntaggedLabel");

    App::loadStringTables();

    EXPECT_EQ(Shared::SharedStrings::localized("Faces.UntaggedLabel"), "Untagged");
    // Keys whose English is the key itself stay as they are.
    EXPECT_EQ(Shared::SharedStrings::localized("Command failed with error:"), "Command failed with error:");
    Shared::StringTables::unloadAll();
}
