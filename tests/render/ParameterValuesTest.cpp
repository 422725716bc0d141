// --set parsing against a parameter table shaped like the plug-in's, and the
// --list-params table. No plug-in and no GL: the table is built here.
#include <gtest/gtest.h>

#include "ParameterValues.h"
#include "RenderError.h"

namespace {

using headless::ParameterInfo;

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
    ParameterInfo p = Standard(index, name, def, 0.0f, 1.0f);
    p.type = ffgl::kTypeOption;
    for (size_t i = 0; i < labels.size(); ++i) p.labelValues.push_back(static_cast<float>(i));
    p.labels = std::move(labels);
    return p;
}

const std::vector<ParameterInfo>& Table() {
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

TEST(ParameterValues, AcceptsNamesNumbersAndLabels) {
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

TEST(ParameterValues, RejectsWithTheValidChoices) {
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
            EXPECT_EQ(e.Code(), render::kExitUsage);
            for (const char* part : c.messageHas) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
    }
}

TEST(ParameterValues, TableShowsEveryParameterWithDefaultsAndLabels) {
    const std::string table = render::FormatParameterTable(Table());
    // A header and one row per parameter.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7);
    EXPECT_NE(table.find("0.78"), std::string::npos);
    EXPECT_EQ(table.find("0.779999"), std::string::npos) << "floats print at their own precision";
    EXPECT_NE(table.find("0 \"None\""), std::string::npos) << "option defaults name their label";
    EXPECT_NE(table.find("10 \"Sand Dust\""), std::string::npos);
    EXPECT_NE(table.find("2 \"75%\""), std::string::npos);
    EXPECT_NE(table.find("0.3 .. 1"), std::string::npos);
}

}  // namespace
