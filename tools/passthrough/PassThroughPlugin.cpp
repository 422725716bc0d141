// A near-free FFGL effect: it copies its input to the host's framebuffer with
// one framebuffer blit. The benchmark measures the renderer around it (decode,
// upload, read-back, encode) without an effect's own cost, and the renderer's
// tests use it where the collage would only make them slow.
//
// Two parameters for the renderer's tests. Fail_At_Frame: when above 0, the
// frame with that number (counted from 1 per instance) goes wrong, so the
// tests can see how the renderer unwinds in the middle of a clip. Fault, an
// option: how it goes wrong: the call returns failure, the plug-in crashes
// (a write through a null pointer), or it leaves a GL error behind.
#include <GL/glew.h>

#include <cstdio>
#include <cstring>

#include "protocol/FfglAbi.h"

namespace {

using ffgl::FFMixed;

// Name the host asks for, returned by kGetParameterName and copied into the host's buffer by
// kGetParamDisplayName.
constexpr const char* kFailAtFrameName = "Fail_At_Frame";
// Upper end of the range reported for Fail_At_Frame; kSetParameter also clamps incoming values to
// it.
constexpr float kFailAtFrameMax = 100000.0f;
constexpr const char* kFaultName = "Fault";
// The values match the option's element indices: element i reports the value i, so picking option
// i stores exactly i in Instance::fault.
enum Fault { kReturnFailure = 0, kCrash = 1, kGlError = 2 };
constexpr const char* kFaultLabels[] = {"Return Failure", "Crash", "GL Error"};
constexpr uint32_t kFaultCount = 3;

// Made by InstantiateGL and handed to the host as the instance pointer; kDeinstantiateGL frees it.
struct Instance {
    GLuint readFramebuffer = 0;
    uint32_t width = 0, height = 0;  // the viewport
    float failAtFrame = 0.0f;
    // Stored as the float the host sent. Only exact 0 and 1 are tested in ProcessOpenGL, so any
    // other value leads to the GL error path.
    float fault = kReturnFailure;
    // Incremented before the comparison, so the first processed frame is 1.
    uint32_t frames = 0;
    // Backing store for kGetParameterDisplay. The returned pointer stays valid until the next such
    // call on this instance.
    char display[32] = {};
};

// PointerValue is zeroed before UIntValue is set, so no other bits of the returned value are left
// indeterminate.
FFMixed Value(uint32_t value) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

FFMixed Pointer(const void* pointer) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}

const FFMixed kSuccess = Value(ffgl::kSuccess);
const FFMixed kFailure = Value(ffgl::kFailure);

// Float parameters travel as their bit patterns in a 32-bit field. For example, 1.0f becomes
// 0x3F800000. memcpy copies the bits without breaking aliasing rules.
uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const ffgl::PluginInfoStruct kInfo = {
    2, 1, {'V', 'y', 'P', 'T'}, {'P', 'a', 's', 's', ' ', 'T', 'h', 'r', 'o', 'u', 'g', 'h'}, ffgl::kEffect};
const ffgl::PluginExtendedInfoStruct kExtendedInfo = {
    1, 0, "Copies its input to the output.", "Built for the renderer's benchmark and tests.", 0, nullptr};

// Needs the host's context current. The plug-in loads its own GLEW pointers and rejects a context
// without glBlitFramebuffer, the one entry point above 1.1 that every frame uses.
FFMixed InstantiateGL(const ffgl::FFGLViewportStruct* viewport) {
    if (viewport == nullptr) return Value(ffgl::kFailure);
    glewExperimental = GL_TRUE;
    const GLenum loaded = glewInit();
    // Without an X server GLEW loads the core entry points and then reports the missing GLX display.
    if ((loaded != GLEW_OK && loaded != GLEW_ERROR_NO_GLX_DISPLAY) || glBlitFramebuffer == nullptr) {
        return Value(ffgl::kFailure);
    }
    // Errors raised while GLEW probes a core context are drained, so any error left after this
    // point is the plug-in's own.
    while (glGetError() != GL_NO_ERROR) {}
    auto* instance = new Instance;
    instance->width = viewport->width;
    instance->height = viewport->height;
    glGenFramebuffers(1, &instance->readFramebuffer);
    return Pointer(instance);
}

FFMixed ProcessOpenGL(Instance& instance, const ffgl::ProcessOpenGLStruct* frame) {
    // The frame is rejected before it is counted, so a rejected call does not move the failure
    // frame.
    if (frame == nullptr || frame->numInputTextures < 1 || frame->inputTextures[0] == nullptr) return kFailure;
    ++instance.frames;
    // With Fail_At_Frame at 3, the third processed frame fails, and so does every frame after it,
    // because the test is >=.
    if (instance.failAtFrame > 0.0f && static_cast<float>(instance.frames) >= instance.failAtFrame) {
        if (instance.fault == kCrash) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        if (instance.fault == kReturnFailure) return kFailure;
        // The GL error path does not return: it still blits and reports success, so the host must
        // notice the pending error on its own.
        glEnable(0xFFFF);  // no such capability: GL_INVALID_ENUM
    }
    const ffgl::FFGLTextureStruct& input = *frame->inputTextures[0];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, instance.readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.Handle, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame->HostFBO);
    // A same-size copy takes exact texels. Any other size is scaled to the viewport with linear
    // filtering.
    const bool sameSize = input.Width == instance.width && input.Height == instance.height;
    glBlitFramebuffer(0, 0, static_cast<GLint>(input.Width), static_cast<GLint>(input.Height), 0, 0,
                      static_cast<GLint>(instance.width), static_cast<GLint>(instance.height), GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    // Detached again, so the host may delete its texture at any time.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Both targets end bound to the host's framebuffer, so nothing of the plug-in's stays bound
    // after the call.
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    return kSuccess;
}

// The first switch answers the codes that need no instance. Anything else falls through to the
// second, which requires the pointer from kInstantiateGL.
FFMixed Dispatch(uint32_t code, FFMixed input, Instance* instance) {
    switch (code) {
        case ffgl::kGetInfo: return Pointer(&kInfo);
        case ffgl::kGetExtendedInfo: return Pointer(&kExtendedInfo);
        case ffgl::kInitialiseV2:
        case ffgl::kDeinitialise: return kSuccess;
        case ffgl::kGetPluginCaps:
            switch (input.UIntValue) {
                case ffgl::kCapSetTime:
                case ffgl::kCapMinInputFrames:
                // Reports one input exactly and time support. Every other capability is refused.
                case ffgl::kCapMaxInputFrames: return Value(1);
                default: return Value(0);
            }
        case ffgl::kGetNumParameters: return Value(2);
        case ffgl::kGetParameterName:
            return input.UIntValue == 0   ? Pointer(kFailAtFrameName)
                   : input.UIntValue == 1 ? Pointer(kFaultName)
                                          : Pointer(nullptr);
        // Both defaults are 0: failure injection is off, and the fault is Return Failure.
        case ffgl::kGetParameterDefault: return input.UIntValue <= 1 ? Value(FloatBits(0.0f)) : kFailure;
        case ffgl::kGetParameterType:
            return input.UIntValue == 0   ? Value(ffgl::kTypeStandard)
                   : input.UIntValue == 1 ? Value(ffgl::kTypeOption)
                                          : kFailure;
        case ffgl::kGetRange: {
            auto* range = static_cast<ffgl::GetRangeStruct*>(input.PointerValue);
            if (range == nullptr || range->parameterNumber > 1) return kFailure;
            range->range.min = 0.0f;
            // Fault's range ends at kFaultCount - 1, which is 2, the last option index.
            range->range.max = range->parameterNumber == 0 ? kFailAtFrameMax : kFaultCount - 1;
            return kSuccess;
        }
        case ffgl::kGetParamDisplayName: {
            auto* request = static_cast<ffgl::GetStringStruct*>(input.PointerValue);
            if (request == nullptr || request->parameterNumber > 1 || request->maxToWrite == 0) return kFailure;
            // At most maxToWrite bytes are copied into the host's buffer.
            std::strncpy(request->address, request->parameterNumber == 0 ? kFailAtFrameName : kFaultName,
                         request->maxToWrite);
            return kSuccess;
        }
        case ffgl::kGetNumParameterElements: return input.UIntValue == 1 ? Value(kFaultCount) : kFailure;
        case ffgl::kGetParameterElementName: {
            const auto* ref = static_cast<const ffgl::ParameterElementRef*>(input.PointerValue);
            if (ref == nullptr || ref->ParameterNumber != 1 || ref->ElementNumber >= kFaultCount) return kFailure;
            return Pointer(kFaultLabels[ref->ElementNumber]);
        }
        case ffgl::kGetParameterElementValue: {
            const auto* ref = static_cast<const ffgl::ParameterElementRef*>(input.PointerValue);
            if (ref == nullptr || ref->ParameterNumber != 1 || ref->ElementNumber >= kFaultCount) return kFailure;
            // The element value is the element's index as a float bit pattern, matching the Fault
            // enum.
            return Value(FloatBits(static_cast<float>(ref->ElementNumber)));
        }
        case ffgl::kInstantiateGL:
            return InstantiateGL(static_cast<const ffgl::FFGLViewportStruct*>(input.PointerValue));
        default: break;
    }
    if (instance == nullptr) return kFailure;
    switch (code) {
        case ffgl::kSetParameter: {
            const auto* request = static_cast<const ffgl::SetParameterStruct*>(input.PointerValue);
            if (request == nullptr || request->ParameterNumber > 1) return kFailure;
            const float value = BitsFloat(request->NewParameterValue.UIntValue);
            if (request->ParameterNumber == 1) {
                // Out-of-range values are pinned to the ends: 5.0 becomes 2 (GL Error), and -1
                // becomes 0.
                instance->fault = value < 0.0f ? 0.0f : value > kFaultCount - 1 ? kFaultCount - 1 : value;
                return kSuccess;
            }
            // A negative value clamps to 0, which switches failure injection off.
            instance->failAtFrame = value < 0.0f ? 0.0f : value > kFailAtFrameMax ? kFailAtFrameMax : value;
            return kSuccess;
        }
        case ffgl::kGetParameter:
            return input.UIntValue == 0   ? Value(FloatBits(instance->failAtFrame))
                   : input.UIntValue == 1 ? Value(FloatBits(instance->fault))
                                          : kFailure;
        case ffgl::kGetParameterDisplay:
            if (input.UIntValue > 1) return kFailure;
            // Values are shown rounded to whole numbers, so 2.0 reads "2".
            std::snprintf(instance->display, sizeof instance->display, "%.0f",
                          input.UIntValue == 0 ? instance->failAtFrame : instance->fault);
            return Pointer(instance->display);
        case ffgl::kProcessOpenGL:
            return ProcessOpenGL(*instance, static_cast<const ffgl::ProcessOpenGLStruct*>(input.PointerValue));
        case ffgl::kResize: {
            const auto* viewport = static_cast<const ffgl::FFGLViewportStruct*>(input.PointerValue);
            if (viewport == nullptr) return kFailure;
            instance->width = viewport->width;
            instance->height = viewport->height;
            return kSuccess;
        }
        case ffgl::kDeinstantiateGL:
            // The framebuffer is deleted while the host's context is still current. The instance
            // pointer is invalid once this returns.
            glDeleteFramebuffers(1, &instance->readFramebuffer);
            delete instance;
            return kSuccess;
        case ffgl::kSetTime:
        case ffgl::kSetBeatInfo:
        case ffgl::kSetHostInfo:
        case ffgl::kConnect:
        case ffgl::kDisconnect: return kSuccess;
        default: return kFailure;
    }
}

}  // namespace

extern "C" {

// The single exported entry point. Every host request is routed through Dispatch with the handle
// that InstantiateGL returned.
__attribute__((visibility("default"))) FFMixed plugMain(uint32_t code, FFMixed input, void* instance) {
    return Dispatch(code, input, static_cast<Instance*>(instance));
}

// Accepted so that hosts which install a logger find the symbol. Log messages are discarded.
__attribute__((visibility("default"))) void SetLogCallback(ffgl::LogCallback) {}

}  // extern "C"
