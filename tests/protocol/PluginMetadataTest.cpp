// The shipped library as a host sees it before any GL instance exists:
// identity, capabilities, the parameter list and bad requests, asked through
// its exported entry point. No GL context is made: a host may ask all of this
// before it has one.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HeadlessHost.h"
#include "debris/MaterialTable.h"
#include "pipeline/ParameterTable.h"
#include "plugin/CollageParameters.h"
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

// What a host should see for `row`: the table's values, with the collage's
// scope kind ("Full Frame") choosing Scope's default and the material table
// the Material labels.
struct Expected {
    float defaultValue;
    std::vector<std::string> labels;
};
Expected ExpectedFor(const params::Row& row) {
    Expected e{row.defaultValue, std::vector<std::string>(row.labels, row.labels + row.labelCount)};
    const std::string_view name = row.name;
    if (name == params::kScope) e.defaultValue = 0.0f;
    if (name == params::kMaterial) e.labels = debris::MaterialOptionLabels();
    return e;
}

TEST(PluginMetadataTest, TheTablesParametersBeforeAnyGlInstance) {
    // A fresh load: the host asks before INITIALISE and before any GL instance.
    auto library = LoadOrFail(FX_PLUGIN_PATH);
    const std::vector<headless::ParameterInfo> params = library->Parameters();
    // The set is fixed: hosts save a composition's values by parameter index,
    // so a parameter added or moved changes what every saved composition means.
    EXPECT_EQ(params.size(), 22u);

    std::vector<params::Row> rows(std::begin(collage::kParameters), std::end(collage::kParameters));
    rows.insert(rows.end(), std::begin(params::kFramework), std::end(params::kFramework));
    ASSERT_EQ(params.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const params::Row& row = rows[i];
        const Expected expected = ExpectedFor(row);
        const headless::ParameterInfo& p = params[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(p.index, i);
        EXPECT_EQ(p.name, row.name);
        const bool option = row.kind == protocol::ParameterKind::Option;
        EXPECT_EQ(p.type, option ? ffgl::kTypeOption : ffgl::kTypeStandard);
        EXPECT_FLOAT_EQ(p.defaultValue, expected.defaultValue);
        if (!option) {
            EXPECT_FLOAT_EQ(p.min, row.min);
            EXPECT_FLOAT_EQ(p.max, row.max);
        }
        EXPECT_EQ(p.labels, expected.labels);
        for (size_t e = 0; e < p.labelValues.size(); ++e) EXPECT_FLOAT_EQ(p.labelValues[e], static_cast<float>(e));
        // A host that honours visibility hides a parameter that answers 0.
        EXPECT_EQ(library->CallValue(ffgl::kGetParameterVisibility, static_cast<uint32_t>(i)), 1u);
    }
}

TEST(PluginMetadataTest, BadRequestsAnswerFailureAndNeverCrash) {
    auto library = LoadOrFail(FX_PLUGIN_PATH);
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 52u, 999u})
        EXPECT_EQ(library->CallValue(code), ffgl::kFailure) << "code " << code;
    const auto pastTheLast = static_cast<uint32_t>(collage::kParameterCount);
    EXPECT_EQ(library->CallValue(ffgl::kGetParameterDefault, pastTheLast), ffgl::kFailure);
    EXPECT_EQ(library->CallValue(ffgl::kGetParameterType, pastTheLast), ffgl::kFailure);
    EXPECT_EQ(library->Call(ffgl::kGetParameterName, ffgl::FFMixed{pastTheLast}).PointerValue, nullptr);
    ffgl::GetRangeStruct range{pastTheLast, {0, 0}};
    EXPECT_EQ(library->CallPointer(ffgl::kGetRange, &range).UIntValue, ffgl::kFailure);
    EXPECT_EQ(library->CallPointer(ffgl::kGetRange, nullptr).UIntValue, ffgl::kFailure);
    ffgl::ParameterElementRef element{15, 12};
    EXPECT_EQ(library->CallPointer(ffgl::kGetParameterElementName, &element).PointerValue, nullptr);
    // Requests that need an instance fail with a null one.
    for (uint32_t code : {7u, 8u, 9u, 16u, 17u, 19u, 20u, 23u, 37u, 38u, 46u, 49u, 51u})
        EXPECT_EQ(library->CallValue(code, 0, nullptr), ffgl::kFailure) << "code " << code;
}

}  // namespace
