// The configure step's parameter half and switches, without GL: effects are
// constructed exactly as the plug-in constructs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/FXBase.h"
#include "pipeline/ParameterTable.h"

// The in-process window into the configuration.
struct FxTestAccess {
    // Returns the assembled full-program text that every define check in this file searches with
    // find, reaching the member of FXBase directly instead of going through any accessor.
    static const std::string& FullProgramCode(const FXBase& fx) { return fx.mainSources_.code[pipeline::kFullProgram]; }
};

namespace {

// The default body never mentions inertia, so an effect built with it keeps the generic inertia
// switch on, as the first test expects.
const char kBody[] = "void main() { fragColor = srcPM(fxUV / maxUV); }\n";

// Own parameters are added before ConfigureEffect runs, so they sit first in the store and the
// framework parameters follow them; the order and index checks below depend on that sequence.
class TestEffect : public FXBase {
public:
    // make3D and scopeKind arrive as plain ints and are cast to the enums, so tests can pass
    // values outside the named ones, such as 256 or -1; each own parameter is standard with
    // default 0.5 over 0 to 1.
    TestEffect(std::vector<std::string> ownParameters, int make3D, int scopeKind, const char* body = kBody) {
        for (const std::string& name : ownParameters) Parameters().AddStandard(name, 0.5f, 0.0f, 1.0f);
        ConfigureEffect(body, static_cast<Make3D>(make3D), debris::Material::LeafPaper,
                        static_cast<ScopeKind>(scopeKind));
    }
    const std::string& Code() const { return FxTestAccess::FullProgramCode(*this); }
};

// Collects names in store order, so comparing with an expected vector checks both which parameters
// exist and their order.
std::vector<std::string> Names(const protocol::ParameterStore& store) {
    std::vector<std::string> names;
    for (const auto& p : store.All()) names.push_back(p.name);
    return names;
}

// One own parameter, then every row of params::kFramework in table order; make3D 1 turns on
// FX_MAKE_3D, and with no Motion_Sens the motion reveal switch is on as well.
TEST(ConfigureEffectTest, RegistersTheCommonParametersInOrder) {
    TestEffect effect({"A"}, 1, 2);
    std::vector<std::string> expected = {"A"};
    for (const params::Row& row : params::kFramework) expected.push_back(row.name);
    EXPECT_EQ(Names(effect.Parameters()), expected);
    EXPECT_EQ(effect.Parameters().At(effect.Parameters().Find("Motion_Mode"))->displayName, "Motion Mode");
    EXPECT_EQ(effect.Parameters().At(effect.Parameters().Find("Render_Scale"))->displayName, "Render Scale");
    EXPECT_NE(effect.Code().find("#define FX_MOTION_REVEAL 1\n"), std::string::npos);
    EXPECT_NE(effect.Code().find("#define FX_MAKE_3D 1\n"), std::string::npos);
    EXPECT_NE(effect.Code().find("#define FX_GENERIC_INERTIA 1\n"), std::string::npos);
}

// Studio_3D lands at index 7, directly after the seven own parameters, so once the motion controls
// are dropped nothing else is registered between them.
TEST(ConfigureEffectTest, AnEffectWithItsOwnMotionSensGetsNoMotionControls) {
    TestEffect effect({"P0", "P1", "P2", "P3", "P4", "P5", "Motion_Sens"}, 1, 2);
    const protocol::ParameterStore& store = effect.Parameters();
    EXPECT_EQ(store.Find("Motion_Mode"), -1);
    EXPECT_EQ(store.Find("Motion"), -1);
    EXPECT_EQ(store.Find("Motion_Decay"), -1);
    EXPECT_EQ(store.Find("Studio_3D"), 7);
    EXPECT_NE(effect.Code().find("#define FX_MOTION_REVEAL 0\n"), std::string::npos);
}

// A longer name that merely starts with Motion_Sens does not count: Motion_Mode is registered at
// index 1, right after the own parameter, while make3D 0 leaves out Studio_3D.
TEST(ConfigureEffectTest, OnlyTheExactNameMotionSensCounts) {
    TestEffect effect({"Motion_Sensitivity"}, 0, 2);
    EXPECT_EQ(effect.Parameters().Find("Motion_Mode"), 1);
    EXPECT_EQ(effect.Parameters().Find("Studio_3D"), -1);
    EXPECT_NE(effect.Code().find("#define FX_MAKE_3D 0\n"), std::string::npos);
}

TEST(ConfigureEffectTest, OnlyTheLowByteOfTheMake3DFlagCounts) {
    // 256 has an empty low byte: neither the parameter nor the shader switch,
    // so the program never reads a uniform that was not registered.
    TestEffect effect({}, 256, 2);
    // Find returns -1 for a name that was never registered.
    EXPECT_EQ(effect.Parameters().Find("Studio_3D"), -1);
    EXPECT_NE(effect.Code().find("#define FX_MAKE_3D 0\n"), std::string::npos);
}

// The defaults that the Scope and Mask_Source parameters are expected to get for one scope kind.
struct ScopeKindCase {
    int scopeKind;
    float scope, maskSource;
};
// Kinds 0, 7 and -1 all expect scope 1 and mask source 0, so values outside the named kinds get
// the same defaults as 0; only kind 1 sets mask source 1 and only kind 2 sets scope 0.
constexpr ScopeKindCase kScopeKinds[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {7, 1, 0}, {-1, 1, 0}};

TEST(ConfigureEffectTest, ScopeKindDecidesTheScopeAndMaskSourceDefaults) {
    for (const auto& c : kScopeKinds) {
        SCOPED_TRACE(c.scopeKind);
        TestEffect effect({}, 1, c.scopeKind);
        const protocol::ParameterStore& store = effect.Parameters();
        EXPECT_FLOAT_EQ(store.At(store.Find("Scope"))->defaultValue, c.scope);
        EXPECT_FLOAT_EQ(store.At(store.Find("Mask_Source"))->defaultValue, c.maskSource);
    }
}

// The word inertia inside a GLSL comment is enough to switch the generic inertia off, since the
// check reads the text and not the code.
TEST(ConfigureEffectTest, ABodyMentioningInertiaDoesItsOwn) {
    TestEffect effect({}, 1, 2, "// inertia handled below\nvoid main() { fragColor = vec4(0.0); }\n");
    EXPECT_NE(effect.Code().find("#define FX_GENERIC_INERTIA 0\n"), std::string::npos);
}

}  // namespace
