#include <gtest/gtest.h>

#include <utility>

#include "pipeline/FXBase.h"
#include "pipeline/FrameSettings.h"
#include "pipeline/ParameterTable.h"

namespace {

using fields::MaskMode;

// The parameters exactly as the framework registers them for an effect that
// leaves the motion controls to it.
class FrameSettingsTest : public ::testing::Test {
protected:
    struct Effect : FXBase {
        Effect() {
            ConfigureEffect("void main() { fragColor = vec4(0.0); }\n", Make3D::On, debris::Material::LeafPaper,
                            ScopeKind::Person);
        }
    };
    void Set(const char* name, float value) {
        ASSERT_TRUE(store().Set(static_cast<uint32_t>(store().Find(name)), value));
    }
    protocol::ParameterStore& store() { return effect_.Parameters(); }
    pipeline::FrameSettings Read() { return pipeline::ReadFrameSettings(effect_.Parameters()); }
    Effect effect_;
};

// Each value lands in its own member: setting one parameter moves that member
// and no other.
TEST_F(FrameSettingsTest, EachParameterLandsInItsOwnSetting) {
    for (const params::Row& row : params::kFramework) {
        if (row.setting == nullptr) continue;
        SCOPED_TRACE(row.name);
        const pipeline::FrameSettings before = Read();
        const float value = row.kind == protocol::ParameterKind::Option ? 1.0f : 0.37f;
        Set(row.name, value);
        const pipeline::FrameSettings after = Read();
        EXPECT_FLOAT_EQ(after.*row.setting, value);
        EXPECT_NE(before.*row.setting, value);
        for (const params::Row& other : params::kFramework) {
            if (other.setting != nullptr && other.setting != row.setting) {
                EXPECT_EQ(after.*other.setting, before.*other.setting) << other.name;
            }
        }
        Set(row.name, before.*row.setting);
    }
    EXPECT_TRUE(Read().hasRenderScale);
}

TEST_F(FrameSettingsTest, ScopeAndMaskSourceGiveTheMaskMode) {
    struct Case {
        float scope, maskSource;
        bool personScope;
        MaskMode mode;
    };
    const Case cases[] = {
        {1, 0, true, MaskMode::Alpha},
        {1, 1, true, MaskMode::LumaKey},
        {1, 1.4f, true, MaskMode::LumaKey},
        {1, 0.49999997f, true, MaskMode::LumaKey},  // the float sum rounds to 1, as the shaders add
        {1, 1.6f, true, MaskMode::WholePicture},    // int(1.6 + 0.5) is 2, as the shaders read it
        {1, -0.7f, true, MaskMode::Alpha},          // int(-0.2) is 0
        {1, -1.0f, true, MaskMode::Alpha},
        {0, 0, false, MaskMode::WholePicture},
        {0, 1, false, MaskMode::WholePicture},  // "Full Frame" overrides the source
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scope << " " << c.maskSource);
        Set(params::kScope, c.scope);
        Set(params::kMaskSource, c.maskSource);
        const pipeline::FrameSettings s = Read();
        EXPECT_EQ(s.personScope, c.personScope);
        EXPECT_EQ(s.maskMode, c.mode);
    }
}

TEST_F(FrameSettingsTest, RevealNeedsMotionModeAndMotionAboveOff) {
    Set(params::kMotionMode, 1.0f);
    Set(params::kMotion, 1.0f);
    EXPECT_TRUE(Read().revealRequested);
    Set(params::kMotion, pipeline::kOffThreshold);
    EXPECT_FALSE(Read().revealRequested);
    Set(params::kMotion, 1.0f);
    Set(params::kMotionMode, 0.0f);
    EXPECT_FALSE(Read().revealRequested);
}

TEST_F(FrameSettingsTest, DebrisNeedsAMaterialAndAnAmountAboveOff) {
    Set(params::kMaterial, 4.0f);
    Set(params::kDebris, 0.5f);
    EXPECT_TRUE(Read().DebrisOn());
    Set(params::kDebris, pipeline::kOffThreshold);
    EXPECT_FALSE(Read().DebrisOn());
    Set(params::kDebris, 0.5f);
    Set(params::kMaterial, 0.0f);
    EXPECT_FALSE(Read().DebrisOn());
    Set(params::kMaterial, -1.0f);  // kept as sent: not "None", so the default material
    EXPECT_TRUE(Read().DebrisOn());
}

// A store without the framework's parameters reads as a fresh instance does:
// every fallback is the default the parameter is registered with.
TEST_F(FrameSettingsTest, AnEmptyStoreReadsAsTheRegisteredDefaults) {
    const pipeline::FrameSettings fresh = Read();
    const pipeline::FrameSettings empty = pipeline::ReadFrameSettings(protocol::ParameterStore());
    for (const params::Row& row : params::kFramework) {
        if (row.setting != nullptr) {
            EXPECT_EQ(empty.*row.setting, fresh.*row.setting) << row.name;
        }
    }
    EXPECT_EQ(empty.personScope, fresh.personScope);  // this effect's scope kind is "Person"
    EXPECT_EQ(empty.maskMode, fresh.maskMode);
    EXPECT_EQ(empty.revealRequested, fresh.revealRequested);
    EXPECT_EQ(empty.DebrisOn(), fresh.DebrisOn());
    EXPECT_FALSE(empty.hasRenderScale);
    EXPECT_TRUE(fresh.hasRenderScale);
}

}  // namespace
