/*
 * Checks on one plain and one grouped Progress value that the step setters write only to a group
 * part that exists, and that equality ignores the label and step data.
 */
#include "Pipeline/TaskManagement/Activity.h"
#include <gtest/gtest.h>

using namespace Pipeline;

TEST(PipelineGroupProgress, SettersChangeOnlyGroupValuesAndKeepEquality) {
    Progress plain{"p", "plain", std::nullopt, 4, 1, std::nullopt};
    // There is no group part to hold a step, so this call leaves group empty.
    plain.setActiveStep(2, "step", 3);
    plain.set("renamed", std::string("icon"), PrintType::stepNumber);
    EXPECT_FALSE(plain.group);
    EXPECT_EQ(plain.label, "renamed");
    EXPECT_EQ(plain.iconName, "icon");

    Progress group{"g", "group", std::nullopt, 10, 3, GroupProgressFields{}};
    auto before = group;
    group.setActiveStep(1, "second", 4);
    group.set("batch", std::nullopt, PrintType::indeterminate);
    ASSERT_TRUE(group.group);
    EXPECT_EQ(group.group->activeStepIndex, 1);
    EXPECT_EQ(group.group->activeStepLabel, "second");
    EXPECT_EQ(group.group->stepsCount, 4);
    EXPECT_EQ(group.group->printType, PrintType::indeterminate);
    EXPECT_EQ(group.label, "batch");
    EXPECT_FALSE(group.iconName);
    // Equality looks at the id and the counts only.
    EXPECT_EQ(group, before);
    // The count goes from 3 to 4, which equality does see.
    group.setCompletedUnitCount(4);
    EXPECT_FALSE(group == before);
}
