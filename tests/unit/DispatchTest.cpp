// The dispatcher's instance requests, answered for a stand-in effect that needs
// no GL: what a host gets back for strings, inputs and capabilities does not
// depend on the effect, only on this layer. The stand-in is registered in this
// test executable (the shipped library keeps its own registration).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/Dispatch.h"
#include "protocol/FfglAbi.h"
#include "protocol/PluginInstance.h"
#include "protocol/Registry.h"

namespace {

class StandIn : public protocol::PluginInstance {
public:
    StandIn() {
        Parameters().AddStandard("Hue", 0.0f, 0.0f, 1.0f);
        Parameters().AddStandard("Mask_Source", 0.78f, 0.0f, 1.0f);
        Parameters().SetDisplayName(1, "Mask Source");
    }
    bool InstantiateGL(const protocol::Viewport& viewport) override {
        RecordViewport(viewport);
        return true;
    }
    bool DeInstantiateGL() override { return true; }
    bool ProcessOpenGL(const ffgl::ProcessOpenGLStruct&) override { return true; }
};

uint32_t CreateStandIn(protocol::PluginInstance** slot) {
    *slot = new StandIn();
    return ffgl::kSuccess;
}

// The capability facts of the shipped plug-in (PluginEntry.cpp): one input,
// host time followed.
class DispatchTest : public testing::Test {
protected:
    void SetUp() override {
        protocol::PluginIdentity identity;
        identity.uniqueId = "TST0";
        identity.name = "Stand-in";
        identity.minInputs = 1;
        identity.maxInputs = 1;
        identity.supportsSetTime = true;
        identity.factory = &CreateStandIn;
        protocol::RegisterPlugin(identity);
        ffgl::FFGLViewportStruct viewport{0, 0, 16, 16};
        ffgl::FFMixed input{};
        input.PointerValue = &viewport;
        instance_ = Call(ffgl::kInstantiateGL, input).PointerValue;
        ASSERT_NE(instance_, nullptr);
        ASSERT_NE(reinterpret_cast<uintptr_t>(instance_), uintptr_t{ffgl::kFailure});
    }
    void TearDown() override {
        if (instance_ != nullptr) Call(ffgl::kDeinstantiateGL, ffgl::FFMixed{}, instance_);
        Call(ffgl::kDeinitialise, ffgl::FFMixed{});
    }

    static ffgl::FFMixed Call(uint32_t code, ffgl::FFMixed input, void* instance = nullptr) {
        return protocol::Dispatch(code, input, instance);
    }
    uint32_t CallValue(uint32_t code, uint32_t value) const {
        ffgl::FFMixed input{};
        input.UIntValue = value;
        return Call(code, input, instance_).UIntValue;
    }
    uint32_t CallPointer(uint32_t code, void* pointer) const {
        ffgl::FFMixed input{};
        input.PointerValue = pointer;
        return Call(code, input, instance_).UIntValue;
    }

    void* instance_ = nullptr;
};

TEST_F(DispatchTest, CapabilitiesReportedAndEnabled) {
    // A capability the plug-in does not offer must not be enabled: a host told
    // yes to top-left orientation would send flipped pictures.
    struct Case {
        uint32_t cap, reported;
        bool enables;
    };
    for (const Case c : {Case{ffgl::kCapSetTime, 1, true}, Case{ffgl::kCapMinInputFrames, 1, true},
                         Case{ffgl::kCapMaxInputFrames, 1, true}, Case{ffgl::kCapTopLeftTextureOrientation, 0, false},
                         Case{0, 0, false}, Case{12345, 0, false}}) {
        SCOPED_TRACE(c.cap);
        ffgl::FFMixed input{};
        input.UIntValue = c.cap;
        EXPECT_EQ(Call(ffgl::kGetPluginCaps, input).UIntValue, c.reported);
        EXPECT_EQ(CallValue(ffgl::kEnablePluginCap, c.cap), c.enables ? ffgl::kSuccess : ffgl::kFailure);
    }
}

TEST_F(DispatchTest, StringRequestsCopyAtMostMaxToWriteWithoutTerminator) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    ffgl::GetStringStruct request{1, buffer, 4};  // "Mask Source"
    EXPECT_EQ(CallPointer(ffgl::kGetParamDisplayName, &request), ffgl::kSuccess);
    EXPECT_EQ(std::string(buffer, 8), "Mask####");
    request.maxToWrite = 0;
    EXPECT_EQ(CallPointer(ffgl::kGetParamDisplayName, &request), ffgl::kFailure);
    request = {2, buffer, 4};
    EXPECT_EQ(CallPointer(ffgl::kGetParamDisplayName, &request), ffgl::kFailure);

    EXPECT_EQ(CallValue(ffgl::kGetInputStatus, 0), 1u);
    EXPECT_EQ(CallValue(ffgl::kGetInputStatus, 1), ffgl::kFailure);
    ffgl::FFMixed index{};
    index.UIntValue = 1;
    EXPECT_STREQ(static_cast<const char*>(Call(ffgl::kGetParameterDisplay, index, instance_).PointerValue), "0.780000");
    index.UIntValue = 2;
    EXPECT_EQ(Call(ffgl::kGetParameterDisplay, index, instance_).PointerValue, nullptr);
}

}  // namespace
