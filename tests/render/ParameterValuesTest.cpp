// --set and --key parsing against a parameter table shaped like the
// plug-in's, keyframe values over time, and the --list-params table. No plug-in and no GL: the table is built here.
#include <gtest/gtest.h>

#include "Keyframes.h"
#include "ParameterValues.h"
#include "RenderError.h"

namespace {

using headless::ParameterInfo;

// Builds a standard parameter; the display name is the name with underscores turned into spaces,
// e.g. "Motion_Decay" gives "Motion Decay", which the "motion decay = 0.5" case resolves.
ParameterInfo Standard(uint32_t index, const char* name, float def, float min, float max) {
    ParameterInfo p;
    p.index = index;
    p.name = name;
    p.displayName = name;
    for (char& c : p.displayName) c = c == '_' ? ' ' : c;
    p.type = ffgl::kTypeStandard;
    p.defaultValue = def;
    p.min = min;
    p.max = max;
    return p;
}

ParameterInfo Option(uint32_t index, const char* name, std::vector<std::string> labels, float def) {
    // An option's range is 0 to 1 here; its values come from labelValues, which number the labels
    // 0, 1, 2 in order.
    ParameterInfo p = Standard(index, name, def, 0.0f, 1.0f);
    p.type = ffgl::kTypeOption;
    for (size_t i = 0; i < labels.size(); ++i) p.labelValues.push_back(static_cast<float>(i));
    // The labels are moved only after their count has filled labelValues.
    p.labels = std::move(labels);
    return p;
}

const std::vector<ParameterInfo>& Table() {
    // Built once on first call; each entry's index equals its position, 0 to 5, mixing three
    // standard and three option parameters.
    static const std::vector<ParameterInfo> table = {
        Standard(0, "Hue", 0.0f, 0.0f, 1.0f),
        Standard(1, "Scale", 0.78f, 0.3f, 1.0f),
        Standard(2, "Motion_Decay", 0.92f, 0.0f, 0.99f),
        Option(3, "Material",
               {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
                "Sand Dust", "Digital"},
               0.0f),
        Option(4, "Mask_Source", {"Alpha (VyrAlpha)", "Luma Key"}, 0.0f),
        Option(5, "Render_Scale", {"Auto", "Full", "75%", "50%"}, 0.0f),
    };
    return table;
}

struct GoodCase {
    const char* setting;
    uint32_t index;
    float value;
};

TEST(ParameterValuesTest, AcceptsNamesNumbersAndLabels) {
    constexpr GoodCase kCases[] = {
        {"Hue=0.25", 0, 0.25f},
        {"Scale=0.3", 1, 0.3f},            // the minimum itself
        {"Motion_Decay=0.99", 2, 0.99f},   // a maximum that is not exact in binary
        {"motion decay = 0.5", 2, 0.5f},   // display name, any case, spaces around
        {"Material=Leaf Paper", 3, 4.0f},  // label with a space
        {"Material=leaf paper", 3, 4.0f},  // labels ignore case
        {"Material=11", 3, 11.0f},         // option by number
        {"Mask_Source=Alpha (VyrAlpha)", 4, 0.0f},
        {"Render_Scale=75%", 5, 2.0f},
        {"Hue=1e-1", 0, 0.1f},
    };
    for (const GoodCase& c : kCases) {
        SCOPED_TRACE(c.setting);
        const auto resolved = render::ResolveAssignments({c.setting}, Table());
        ASSERT_EQ(resolved.size(), 1u);
        EXPECT_EQ(resolved[0].index, c.index);
        EXPECT_EQ(resolved[0].value, c.value);
    }
}

struct BadCase {
    const char* setting;
    std::vector<const char*> messageHas;  // what the user needs to fix it
};

TEST(ParameterValuesTest, RejectsWithTheValidChoices) {
    const BadCase kCases[] = {
        {"Colour=1", {"unknown parameter \"Colour\"", "Hue", "Scale", "Motion_Decay", "Material", "Render_Scale"}},
        {"Hue=1.5", {"out of range", "0 to 1"}},
        {"Scale=0.2", {"out of range", "0.3 to 1"}},
        {"Motion_Decay=1", {"0 to 0.99"}},
        {"Hue=abc", {"number from 0 to 1", "\"abc\""}},
        {"Hue=nan", {"number from 0 to 1"}},
        {"Hue=", {"number from 0 to 1"}},
        {"Material=Leaf", {"no option \"Leaf\"", "4 \"Leaf Paper\"", "11 \"Digital\""}},
        {"Material=12", {"no option \"12\""}},    // one past the last label
        {"Material=1.5", {"no option \"1.5\""}},  // between two labels
        {"Hue", {"NAME=VALUE"}},
    };
    for (const BadCase& c : kCases) {
        SCOPED_TRACE(c.setting);
        try {
            render::ResolveAssignments({c.setting}, Table());
            ADD_FAILURE() << "accepted";
        } catch (const render::RenderError& e) {
            // Every rejection carries kExitUsage, and its message must hold each listed fragment.
            EXPECT_EQ(e.Code(), render::kExitUsage);
            for (const char* part : c.messageHas) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
    }
}

TEST(ParameterValuesTest, TableShowsEveryParameterWithDefaultsAndLabels) {
    const std::string table = render::FormatParameterTable(Table());
    // A header and one row per parameter.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7);
    EXPECT_NE(table.find("0.78"), std::string::npos);
    // 0.78f must print as 0.78, not as the longer form its binary value would give at a fixed
    // precision.
    EXPECT_EQ(table.find("0.779999"), std::string::npos) << "floats print at their own precision";
    EXPECT_NE(table.find("0 \"None\""), std::string::npos) << "option defaults name their label";
    EXPECT_NE(table.find("10 \"Sand Dust\""), std::string::npos);
    EXPECT_NE(table.find("2 \"75%\""), std::string::npos);
    EXPECT_NE(table.find("0.3 .. 1"), std::string::npos);
    EXPECT_NE(table.find("standard  linear"), std::string::npos);
    EXPECT_NE(table.find("option    steps"), std::string::npos);
}

// A standard parameter blends between keys, an option holds each key's
// value until the next; both hold their first and last values outside.
TEST(ParameterValuesTest, KeyframesBlendOrStepBetweenKeysAndHoldOutside) {
    // Hue keys are 1 s:0.2 and 3 s:0.6, with a space after the comma; Material keys are 0.5
    // s:Water (5) and 2 s:Sparks (9). At 2.5 s hue is 0.2 + 0.4 * 0.75 = 0.5; at 1.999 s it is
    // 0.3998, while Material still holds 5.
    const auto tracks = render::ResolveKeyframes({"Hue=1:0.2, 3:0.6", "Material=0.5:Water,2:Sparks"}, Table(), {});
    ASSERT_EQ(tracks.size(), 2u);
    const render::ParameterTrack& hue = tracks[0];
    const render::ParameterTrack& material = tracks[1];
    EXPECT_EQ(hue.index, 0u);
    EXPECT_FALSE(hue.steps);
    EXPECT_TRUE(material.steps);
    const struct {
        double timeSec;
        float hue, material;
    } kTimes[] = {
        {0.0, 0.2f, 5.0f},                          // before the first keys
        {1.0, 0.2f, 5.0f},                          // on Hue's first key
        {2.0, 0.4f, 9.0f},                          // half way; on Material's second key
        {2.5, 0.5f, 9.0f}, {1.999, 0.3998f, 5.0f},  // an option holds up to its next key
        {3.0, 0.6f, 9.0f},                          // the last key
        {1e6, 0.6f, 9.0f},                          // long after
    };
    for (const auto& t : kTimes) {
        SCOPED_TRACE(t.timeSec);
        EXPECT_NEAR(hue.ValueAt(t.timeSec), t.hue, 1e-6);
        EXPECT_EQ(material.ValueAt(t.timeSec), t.material);
    }
    const auto single = render::ResolveKeyframes({"Scale=4:0.5"}, Table(), {});
    // A single key at 4 s still gives its value at 0 s, before that key.
    EXPECT_EQ(single[0].ValueAt(0.0), 0.5f) << "one key is a constant";
}

TEST(ParameterValuesTest, KeyframesRejectWithTheOptionNamed) {
    const render::ParameterAssignment decaySet{2, 0.5f};  // --set Motion_Decay=0.5
    const BadCase kCases[] = {
        {"Hue", {"--key \"Hue\"", "NAME=TIME:VALUE"}},
        {"Hue=", {"TIME:VALUE"}},
        {"Hue=0:0,", {"TIME:VALUE"}},
        {"Hue=1:0,1:1", {"must increase"}},
        {"Hue=x:0", {"seconds from 0", "\"x\""}},
        {"Hue=inf:0", {"seconds from 0"}},
        {"Scale=0:0.1", {"out of range", "0.3 to 1"}},
        {"Material=0:Leaf", {"no option \"Leaf\""}},
        {"Colour=0:1", {"--key \"Colour=0:1\"", "unknown parameter"}},
        {"Motion_Decay=0:0.1,1:0.2", {"also given a fixed value with --set"}},
    };
    for (const BadCase& c : kCases) {
        SCOPED_TRACE(c.setting);
        try {
            render::ResolveKeyframes({c.setting}, Table(), {decaySet});
            ADD_FAILURE() << "accepted";
        } catch (const render::RenderError& e) {
            EXPECT_EQ(e.Code(), render::kExitUsage);
            for (const char* part : c.messageHas) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
    }
    // Names match without regard to case, so "Scale" and "scale" are one parameter given twice.
    EXPECT_THROW(render::ResolveKeyframes({"Scale=0:0.5", "scale=1:0.6"}, Table(), {}), render::RenderError)
        << "two --key for one parameter";
}

}  // namespace
