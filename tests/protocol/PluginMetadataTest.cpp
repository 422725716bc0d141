// The shipped library as a host sees it before any GL instance exists:
// identity, capabilities, the parameter list and bad requests, asked through
// its exported entry point. No GL context is made: a host may ask all of this
// before it has one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessHost.h"
#include "protocol/FfglAbi.h"

namespace {

std::unique_ptr<headless::PluginLibrary> LoadOrFail(const char* path) {
    std::string error;
    auto library = headless::PluginLibrary::Load(path, error);
    EXPECT_TRUE(library) << error;
    return library;
}

TEST(PluginMetadataTest, IdentityAndExtendedInfo) {
    auto library = LoadOrFail(FX_PLUGIN_PATH);
    const headless::PluginInfo info = library->Info();
    EXPECT_EQ(info.apiMajor, 2u);
    EXPECT_EQ(info.apiMinor, 1u);
    EXPECT_EQ(info.uniqueId, "VQ7C");
    EXPECT_EQ(info.name, "Vyri Collage");
    EXPECT_EQ(info.type, ffgl::kEffect);
    EXPECT_EQ(info.versionMajor, 1u);
    EXPECT_EQ(info.versionMinor, 0u);
    EXPECT_EQ(info.description, "");
    EXPECT_EQ(info.about, "");
    const auto* extended = static_cast<const ffgl::PluginExtendedInfoStruct*>(
        library->Call(ffgl::kGetExtendedInfo, ffgl::FFMixed{}).PointerValue);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

TEST(PluginMetadataTest, Capabilities) {
    auto library = LoadOrFail(FX_PLUGIN_PATH);
    struct Case {
        uint32_t cap, expect;
    };
    for (const Case c :
         {Case{ffgl::kCapSetTime, 1}, Case{ffgl::kCapMinInputFrames, 1}, Case{ffgl::kCapMaxInputFrames, 1},
          Case{ffgl::kCapTopLeftTextureOrientation, 0}, Case{0, 0}, Case{12345, 0}}) {
        SCOPED_TRACE(c.cap);
        EXPECT_EQ(library->CallValue(ffgl::kGetPluginCaps, c.cap), c.expect);
    }
}

struct ParamRow {
    const char* name;
    const char* display;
    uint32_t type;
    float def, min, max;
    std::vector<std::string> labels;
};

const std::vector<ParamRow>& ExpectedParameters() {
    static const std::vector<ParamRow> rows = {
        {"Hue", "Hue", 10, 0, 0, 1, {}},
        {"Paper", "Paper", 10, 0.6f, 0, 1, {}},
        {"Tear", "Tear", 10, 0.5f, 0, 1, {}},
        {"Scale", "Scale", 10, 0.78f, 0.3f, 1, {}},
        {"Background", "Background", 10, 0, 0, 1, {}},
        {"Volume_3D", "Volume 3D", 10, 0, 0, 1, {}},
        {"Mix", "Mix", 10, 1, 0, 1, {}},
        {"Motion_Mode", "Motion Mode", 11, 0, 0, 1, {"No Motion", "Motion"}},
        {"Motion", "Motion", 10, 1, 0, 1, {}},
        {"Motion_Sens", "Motion Sens", 10, 0.6f, 0, 1, {}},
        {"Motion_Decay", "Motion Decay", 10, 0.92f, 0, 0.99f, {}},
        {"Studio_3D", "Studio 3D", 10, 0, 0, 1, {}},
        {"Debris", "Debris", 10, 0.35f, 0, 1, {}},
        {"Collide", "Collide", 10, 1, 0, 1, {}},
        {"Ground", "Ground", 10, 1, 0, 1, {}},
        {"Material",
         "Material",
         11,
         0,
         0,
         11,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", 10, 0.8f, 0, 1, {}},
        {"Inertia", "Inertia", 10, 1, 0, 2, {}},
        {"Scope", "Scope", 11, 0, 0, 1, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", 11, 0, 0, 1, {"Alpha (VyrAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", 10, 0.12f, 0, 1, {}},
        {"Render_Scale", "Render Scale", 11, 0, 0, 3, {"Auto", "Full", "75%", "50%"}},
    };
    return rows;
}

TEST(PluginMetadataTest, TheTwentyTwoParametersBeforeAnyGlInstance) {
    // A fresh load: the host asks before INITIALISE and before any GL instance.
    auto library = LoadOrFail(FX_PLUGIN_PATH);
    const std::vector<headless::ParameterInfo> params = library->Parameters();
    const auto& expected = ExpectedParameters();
    ASSERT_EQ(params.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ParamRow& row = expected[i];
        const headless::ParameterInfo& p = params[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(p.index, i);
        EXPECT_EQ(p.name, row.name);
        EXPECT_EQ(p.type, row.type);
        EXPECT_FLOAT_EQ(p.defaultValue, row.def);
        if (row.type == ffgl::kTypeStandard) {
            EXPECT_FLOAT_EQ(p.min, row.min);
            EXPECT_FLOAT_EQ(p.max, row.max);
        }
        EXPECT_EQ(p.labels, row.labels);
        for (size_t e = 0; e < p.labelValues.size(); ++e) EXPECT_FLOAT_EQ(p.labelValues[e], static_cast<float>(e));
        // A host that honours visibility hides a parameter that answers 0.
        EXPECT_EQ(library->CallValue(ffgl::kGetParameterVisibility, static_cast<uint32_t>(i)), 1u);
    }
}

TEST(PluginMetadataTest, BadRequestsAnswerFailureAndNeverCrash) {
    auto library = LoadOrFail(FX_PLUGIN_PATH);
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 52u, 999u})
        EXPECT_EQ(library->CallValue(code), ffgl::kFailure) << "code " << code;
    EXPECT_EQ(library->CallValue(ffgl::kGetParameterDefault, 22), ffgl::kFailure);
    EXPECT_EQ(library->CallValue(ffgl::kGetParameterType, 22), ffgl::kFailure);
    EXPECT_EQ(library->Call(ffgl::kGetParameterName, ffgl::FFMixed{22}).PointerValue, nullptr);
    ffgl::GetRangeStruct range{22, {0, 0}};
    EXPECT_EQ(library->CallPointer(ffgl::kGetRange, &range).UIntValue, ffgl::kFailure);
    EXPECT_EQ(library->CallPointer(ffgl::kGetRange, nullptr).UIntValue, ffgl::kFailure);
    ffgl::ParameterElementRef element{15, 12};
    EXPECT_EQ(library->CallPointer(ffgl::kGetParameterElementName, &element).PointerValue, nullptr);
    // Requests that need an instance fail with a null one.
    for (uint32_t code : {7u, 8u, 9u, 16u, 17u, 19u, 20u, 23u, 37u, 38u, 46u, 49u, 51u})
        EXPECT_EQ(library->CallValue(code, 0, nullptr), ffgl::kFailure) << "code " << code;
}

}  // namespace
