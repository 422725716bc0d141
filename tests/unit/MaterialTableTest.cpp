#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "debris/MaterialTable.h"

namespace {

using debris::MaterialRow;
using debris::SelectMaterialRow;

// The `Material` option's labels after "None" and "Auto", in option order.
constexpr const char* kPresetLabels[debris::kMaterialCount] = {
    "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital",
};

struct RowCase {
    const char* name;
    float materialValue;
    int defaultMaterial;
    int expectRow;
};
constexpr RowCase kRowCases[] = {
    {"Auto is the default material", 1.0f, 2, 2},
    {"Auto with another default", 1.0f, 7, 7},
    {"Auto clamps a negative default", 1.0f, -3, 0},
    {"Auto clamps a large default", 1.0f, 12, 9},
    {"first preset", 2.0f, 5, 0},
    {"last preset", 11.0f, 5, 9},
    {"past the last label", 14.0f, 5, 9},
    {"rounds down below the half", 3.49f, 0, 1},
    {"half rounds away from zero", 3.5f, 0, 2},
    {"just under Auto's half rounds to Auto", 1.49f, 4, 4},
    {"huge value", 1e30f, 0, 9},
    {"NaN falls back to the default", std::nanf(""), 3, 3},
};

TEST(MaterialTable, SelectsRowFromOptionValue) {
    for (const auto& c : kRowCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectMaterialRow(c.materialValue, static_cast<debris::Material>(c.defaultMaterial)), c.expectRow);
    }
}

TEST(MaterialTable, CollageAutoIsLeafPaper) {
    EXPECT_STREQ(MaterialRow(SelectMaterialRow(debris::kMaterialOptionAuto, debris::Material::LeafPaper)).label,
                 "Leaf Paper");
    EXPECT_STREQ(MaterialRow(debris::Material::LeafPaper).label, "Leaf Paper");
}

TEST(MaterialTable, OptionLabelsSelectTheirRows) {
    const std::vector<std::string> labels = debris::MaterialOptionLabels();
    ASSERT_EQ(labels.size(), debris::kMaterialCount + 2u);
    EXPECT_EQ(labels[0], "None");
    EXPECT_EQ(labels[1], "Auto");
    for (int row = 0; row < debris::kMaterialCount; ++row) {
        SCOPED_TRACE(kPresetLabels[row]);
        const auto material = static_cast<debris::Material>(row);
        const float optionValue = debris::MaterialOptionValue(material);
        EXPECT_EQ(labels[static_cast<size_t>(optionValue)], kPresetLabels[row]);
        EXPECT_EQ(SelectMaterialRow(optionValue, debris::Material::Fragment), row);
        EXPECT_STREQ(MaterialRow(material).label, kPresetLabels[row]);
    }
}

TEST(MaterialTable, RowIndexIsClamped) {
    EXPECT_EQ(&MaterialRow(-1), &MaterialRow(0));
    EXPECT_EQ(&MaterialRow(10), &MaterialRow(9));
}

TEST(MaterialTable, RowsAreSane) {
    // Guards the transcription of the table: every row must give the
    // simulation a usable size range, life and drag time.
    for (int row = 0; row < debris::kMaterialCount; ++row) {
        const auto& m = MaterialRow(row);
        SCOPED_TRACE(m.label);
        EXPECT_LT(m.mSizeMin, m.mSizeMax);
        EXPECT_GT(m.mLife, 0.0f);
        EXPECT_GT(m.mTau, 0.0f);
        EXPECT_EQ(m.mShape, row < 4 ? row : row - 1);  // Water and Viscous share the drop shape
    }
}

TEST(MaterialTable, DistinctivePresetValues) {
    const auto& leaf = MaterialRow(2);
    EXPECT_FLOAT_EQ(leaf.mFlutA, 0.28f);  // the only preset that flutters
    EXPECT_FLOAT_EQ(leaf.mFlutW, 5.0f);
    EXPECT_FLOAT_EQ(leaf.mTau, 0.09f);

    const auto& gas = MaterialRow(5);
    EXPECT_FLOAT_EQ(gas.mG, -0.9f);  // rises
    EXPECT_FLOAT_EQ(gas.mExpand, 2.2f);
    EXPECT_FLOAT_EQ(gas.mAdditive, 0.5f);

    const auto& light = MaterialRow(6);
    EXPECT_FLOAT_EQ(light.mCollide, 0.0f);  // never collides, whatever `Collide` says
    EXPECT_FLOAT_EQ(light.mG, 0.0f);        // light-piece gravity rule

    EXPECT_FLOAT_EQ(MaterialRow(3).mDrip, 1.0f);  // Water drips
    EXPECT_FLOAT_EQ(MaterialRow(3).mSizeBy, -1.0f);
    EXPECT_FLOAT_EQ(MaterialRow(8).mSpawn, 3.0f);  // Sand Dust
    EXPECT_FLOAT_EQ(MaterialRow(8).mSizeMin, 0.003f);
    EXPECT_FLOAT_EQ(MaterialRow(9).mQuant, 1.0f);  // Digital snaps to a grid
    for (int row = 0; row < debris::kMaterialCount - 1; ++row) {
        EXPECT_FLOAT_EQ(MaterialRow(row).mQuant, 0.0f) << MaterialRow(row).label;
    }
}

}  // namespace
