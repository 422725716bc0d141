// The debris material table as the rest of the effect uses it: which row an
// option value selects, the option's labels, and what sets each material apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "debris/DebrisSystem.h"
#include "debris/MaterialTable.h"

namespace {

using debris::MaterialRow;
using debris::SelectMaterialRow;

using debris::Material;

// One option value, the default material passed with it, and the row index expected back.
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

TEST(MaterialTableTest, SelectsRowFromOptionValue) {
    for (const auto& c : kRowCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectMaterialRow(c.materialValue, static_cast<debris::Material>(c.defaultMaterial)), c.expectRow);
    }
}

// Passing LeafPaper as the default shows that Auto resolves to it and that the enumerator names
// the row labelled Leaf Paper.
TEST(MaterialTableTest, CollageAutoIsLeafPaper) {
    EXPECT_STREQ(MaterialRow(SelectMaterialRow(debris::kMaterialOptionAuto, debris::Material::LeafPaper)).label,
                 "Leaf Paper");
    EXPECT_STREQ(MaterialRow(debris::Material::LeafPaper).label, "Leaf Paper");
}

TEST(MaterialTableTest, OptionLabelsSelectTheirRows) {
    const std::vector<std::string> labels = debris::MaterialOptionLabels();
    // None and Auto come before one label per material, hence the two extra entries.
    ASSERT_EQ(labels.size(), debris::kMaterialCount + 2u);
    EXPECT_EQ(labels[0], "None");
    EXPECT_EQ(labels[1], "Auto");
    for (int row = 0; row < debris::kMaterialCount; ++row) {
        const auto material = static_cast<Material>(row);
        const float optionValue = debris::MaterialOptionValue(material);
        SCOPED_TRACE(MaterialRow(material).label);
        // The option value a material maps to must be its index in the label list.
        EXPECT_EQ(labels[static_cast<size_t>(optionValue)], MaterialRow(material).label);
        // A preset's value never takes the Auto path, so the default passed here must not change
        // the row.
        EXPECT_EQ(SelectMaterialRow(optionValue, Material::Fragment), row);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), labels[static_cast<size_t>(optionValue)]), 1)
            << "a label names one row only";
    }
}

TEST(MaterialTableTest, RowIndexIsClamped) {
    // Comparing addresses checks that an out-of-range index returns the very first or last row,
    // not merely an equal one.
    EXPECT_EQ(&MaterialRow(-1), &MaterialRow(0));
    EXPECT_EQ(&MaterialRow(10), &MaterialRow(9));
}

TEST(MaterialTableTest, RowsAreSane) {
    // Every row must give the simulation a usable size range, life and drag time.
    for (int row = 0; row < debris::kMaterialCount; ++row) {
        const auto& m = MaterialRow(row);
        SCOPED_TRACE(m.label);
        EXPECT_LT(m.mSizeMin, m.mSizeMax);
        EXPECT_GT(m.mLife, 0.0f);
        EXPECT_GT(m.mTau, 0.0f);
    }
}

// What sets a material apart belongs to that material and no other, so a row
// moved in the table, or an enumerator naming the wrong row, shows here.
TEST(MaterialTableTest, EachTraitBelongsToItsMaterialsOnly) {
    using Preset = debris::MaterialPreset;
    // A trait is a test over a preset's fields, paired with the exact set of materials expected to
    // pass it.
    struct Trait {
        const char* name;
        bool (*has)(const Preset&);
        std::vector<Material> materials;
    };
    const Trait traits[] = {
        {"flutters", [](const Preset& m) { return m.mFlutA > 0.0f && m.mFlutW > 0.0f; }, {Material::LeafPaper}},
        {"rises", [](const Preset& m) { return m.mG < 0.0f; }, {Material::GasFire}},
        {"floats without gravity", [](const Preset& m) { return m.mG == 0.0f; }, {Material::Light}},
        {"expands", [](const Preset& m) { return m.mExpand > 0.0f; }, {Material::GasFire}},
        {"never collides", [](const Preset& m) { return m.mCollide == 0.0f; }, {Material::Light}},
        {"snaps to a grid", [](const Preset& m) { return m.mQuant > 0.0f; }, {Material::Digital}},
        {"drips", [](const Preset& m) { return m.mDrip > 0.0f; }, {Material::Water, Material::Viscous}},
        {"glows additively",
         [](const Preset& m) { return m.mAdditive > 0.0f; },
         {Material::GasFire, Material::Light, Material::Sparks}},
        {"twinkles", [](const Preset& m) { return m.mTwinkle > 0.0f; }, {Material::Light, Material::Sparks}},
        {"finest grains, spawned fastest",
         [](const Preset& m) {
             for (int row = 0; row < debris::kMaterialCount; ++row) {
                 const Preset& other = MaterialRow(row);
                 // True only when every other row has a strictly larger mSizeMax and a strictly
                 // lower mSpawn; a tie on either fails.
                 if (&other != &m && (other.mSizeMax <= m.mSizeMax || other.mSpawn >= m.mSpawn)) return false;
             }
             return true;
         },
         {Material::SandDust}},
    };
    for (const Trait& trait : traits) {
        SCOPED_TRACE(trait.name);
        for (int row = 0; row < debris::kMaterialCount; ++row) {
            // Material(row) takes an enumerator's value to be its row index, and a row must pass
            // the trait exactly when its material is listed.
            const bool expected = std::count(trait.materials.begin(), trait.materials.end(), Material(row)) > 0;
            EXPECT_EQ(trait.has(MaterialRow(row)), expected) << MaterialRow(row).label;
        }
    }
}

// Every row's shape has a tile program; the two liquids share the drop, and
// the other materials that exist today each draw their own.
TEST(MaterialTableTest, EveryShapeHasATileProgramAndOnlyTheLiquidsShareOne) {
    // Each shape index must lie in 0 to kShapeCount − 1 so that it can pick a tile program.
    for (int a = 0; a < debris::kMaterialCount; ++a) {
        EXPECT_GE(MaterialRow(a).mShape, 0) << MaterialRow(a).label;
        EXPECT_LT(MaterialRow(a).mShape, debris::kShapeCount) << MaterialRow(a).label;
        for (int b = a + 1; b < debris::kMaterialCount; ++b) {
            // Because b always follows a, the one shared pair is accepted only with Water's row
            // before Viscous's.
            const bool liquids = Material(a) == Material::Water && Material(b) == Material::Viscous;
            EXPECT_EQ(MaterialRow(a).mShape == MaterialRow(b).mShape, liquids)
                << MaterialRow(a).label << " and " << MaterialRow(b).label;
        }
    }
}

}  // namespace
