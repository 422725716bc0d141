// The GL state around plug-in calls: every call leaves the default state
// hosts expect, and a host that does not keep the default state finds its own
// bindings kept around instance creation and removal, its input texture's
// parameters unchanged, and the same picture whatever state it leaves set for
// a frame.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GlTestSupport.h"
#include "SampleClip.h"

namespace {

using headless::FloatToBits;
using headless::Instance;

using HostStateGLTest = fxtest::TestingPluginSuite;

// Every binding a host may keep across a call, as the driver reports it.
std::string Bindings() {
    // Builds one line that names each binding with its driver-reported value, so a test can take
    // it before and after plug-in calls and compare the two strings as a whole.
    std::ostringstream out;
    // Reads one integer binding; a query of an unset binding gives 0, the value the string then
    // shows.
    const auto get = [](GLenum name) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    };
    out << "program " << get(GL_CURRENT_PROGRAM) << ", vertex array " << get(GL_VERTEX_ARRAY_BINDING)
        << ", array buffer " << get(GL_ARRAY_BUFFER_BINDING) << ", element buffer "
        << get(GL_ELEMENT_ARRAY_BUFFER_BINDING) << ", pack buffer " << get(GL_PIXEL_PACK_BUFFER_BINDING)
        << ", unpack buffer " << get(GL_PIXEL_UNPACK_BUFFER_BINDING) << ", draw framebuffer "
        << get(GL_DRAW_FRAMEBUFFER_BINDING) << ", read framebuffer " << get(GL_READ_FRAMEBUFFER_BINDING);
    // The four viewport values follow the bindings in the order x, y, width, height.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    out << ", viewport " << viewport[0] << " " << viewport[1] << " " << viewport[2] << " " << viewport[3];
    // GL_ACTIVE_TEXTURE reports an enum, so GL_TEXTURE3 prints as unit 3 after the subtraction.
    const GLint active = get(GL_ACTIVE_TEXTURE);
    out << ", active unit " << active - GL_TEXTURE0;
    // Reading unit bindings means switching the active unit; units 0 to 15 cover the eight units
    // the tests bind plus room for anything a plug-in binds above them.
    for (int unit = 0; unit < 16; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        out << ", unit " << unit << ": texture " << get(GL_TEXTURE_BINDING_2D) << " sampler "
            << get(GL_SAMPLER_BINDING);
    }
    // Puts the host's active unit back; without it every Bindings call would leave unit 15 active,
    // and the next snapshot would differ from the first for that reason alone.
    glActiveTexture(static_cast<GLenum>(active));
    return out.str();
}

// Allocates an RGBA8 texture, with undefined contents when `pixels` is null, and unbinds it so the
// helper leaves unit bindings as it found them.
GLuint Texture2D(GLsizei width, GLsizei height, const void* pixels = nullptr) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Binds GL_FRAMEBUFFER, which sets both draw and read bindings, then resets both to 0 so callers
// choose where each one points.
GLuint FramebufferOn(GLuint texture) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return framebuffer;
}

// A host that keeps its own bindings across instance creation and removal
// finds them as it left them; with its pixel-unpack buffer bound the plug-in's
// uploads still read the plug-in's memory (no error, instantiation succeeds).
TEST_F(HostStateGLTest, InstantiateAndDeinstantiateLeaveTheHostsBindings) {
    const GLuint program = fxtest::HostProgram();
    // Four buffers, later bound as element, array, pixel-pack and pixel-unpack buffers, one per
    // target so a mix-up between targets shows in the snapshot.
    GLuint vao = 0, buffers[4] = {};
    glGenVertexArrays(1, &vao);
    glGenBuffers(4, buffers);
    // Each buffer gets a real 4-byte store, so binding it as the unpack buffer gives uploads a
    // valid buffer to read from.
    const unsigned char bytes[4] = {1, 2, 3, 4};
    for (GLuint buffer : buffers) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof bytes, bytes, GL_STATIC_DRAW);
    }
    std::vector<GLuint> textures;
    // Eight textures, one for each of units 0 to 7.
    for (int unit = 0; unit < 8; ++unit) textures.push_back(Texture2D(4, 4));
    const GLuint drawTarget = Texture2D(64, 32), readTarget = Texture2D(64, 32);
    const GLuint drawFbo = FramebufferOn(drawTarget), readFbo = FramebufferOn(readTarget);
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);

    glUseProgram(program);
    glBindVertexArray(vao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[2]);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[3]);
    for (GLenum unit = 0; unit < 8; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
    }
    // glBindSampler takes a unit index, not a GL_TEXTUREn enum; a sampler on unit 2 checks that
    // the plug-in's sampling leaves host samplers alone.
    glBindSampler(2, sampler);
    // A non-zero active unit, so a plug-in that restores unit 0 instead of the host's unit changes
    // the snapshot.
    glActiveTexture(GL_TEXTURE3);
    // Different draw and read framebuffers, so restoring both from one saved name shows up.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    // An offset viewport that differs from the 0, 0, 40, 20 handed to instantiation, so a plug-in
    // that resets the viewport from its own size is caught.
    glViewport(3, 4, 40, 20);
    // Any error from the setup fails here, before the plug-in runs, so later error checks count
    // only the plug-in's calls.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::string host = Bindings();

    ffgl::FFGLViewportStruct viewport{0, 0, 40, 20};
    void* handle = library_->CallPointer(ffgl::kInstantiateGL, &viewport).PointerValue;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "instantiate";
    ASSERT_NE(handle, nullptr);
    // The plug-in's failure code arrives through the same pointer slot, so it is checked as a
    // pointer as well as null.
    ASSERT_NE(handle, reinterpret_cast<void*>(static_cast<uintptr_t>(ffgl::kFailure)));
    EXPECT_EQ(Bindings(), host) << "after instantiate";
    EXPECT_EQ(library_->CallValue(ffgl::kDeinstantiateGL, 0, handle), ffgl::kSuccess);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "de-instantiate";
    EXPECT_EQ(Bindings(), host) << "after de-instantiate";

    // Back to the default state for the next test.
    glUseProgram(0);
    // The element buffer binding is part of the vertex array, so binding vertex array 0 also
    // leaves no element buffer bound.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (GLenum unit = 0; unit < 8; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindSampler(2, 0);
    glActiveTexture(GL_TEXTURE0);
    // GL_FRAMEBUFFER resets draw and read bindings together.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteSamplers(1, &sampler);
    glDeleteFramebuffers(1, &drawFbo);
    glDeleteFramebuffers(1, &readFbo);
    // Each name is copied into `t` because glDeleteTextures needs an address.
    for (GLuint t : {drawTarget, readTarget}) glDeleteTextures(1, &t);
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteBuffers(4, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}

// The host's texture as it stores it: read back, then stored again in
// `format` with the same bytes (an sRGB format gets `decode` set on it).
void StoreInputAgain(GLuint texture, GLint format, GLint decode) {
    // Level 0 is the only level queried, read back and stored again.
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // The decode parameter is set only on the sRGB format.
    if (format == GL_SRGB8_ALPHA8) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, decode);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Hosts hand over textures with filters, wrap modes and storage of their own:
// every combination draws what a linear, clamped RGBA8 texture draws (an sRGB
// texture is worked on as stored, whatever its decode setting), and the host's
// texture keeps its parameters.
TEST_F(HostStateGLTest, TheHostTexturesParametersDoNotChangeThePicture) {
    constexpr uint32_t kW = 64, kH = 36;
    struct Parameters {
        GLint filter, wrap;
        GLint format = GL_RGBA8, decode = GL_DECODE_EXT;
    };
    // The first row is the linear, clamped RGBA8 case, and its output becomes the reference for
    // each look; the sRGB rows come last, so skipping them never skips the reference.
    const Parameters table[] = {{GL_LINEAR, GL_CLAMP_TO_EDGE},
                                {GL_NEAREST, GL_CLAMP_TO_EDGE},
                                {GL_LINEAR, GL_REPEAT},
                                {GL_NEAREST, GL_REPEAT},
                                {GL_LINEAR, GL_CLAMP_TO_EDGE, GL_SRGB8_ALPHA8, GL_DECODE_EXT},
                                {GL_NEAREST, GL_REPEAT, GL_SRGB8_ALPHA8, GL_SKIP_DECODE_EXT}};
    struct Look {
        const char* name;
        std::vector<fxtest::Setting> settings;
    };
    const Look looks[] = {
        {"default", {}},
        {"person, 3D, reveal", {{"Scope", 1}, {"Studio_3D", 1}, {"Motion_Mode", 1}, {"Inertia", 0}}},
        {"full frame, torn, on paper, half mix", {{"Scope", 0}, {"Background", 1}, {"Tear", 1}, {"Mix", 0.5f}}},
    };
    std::vector<uint8_t> picture;
    headless::RenderSampleFrame(0.5, kW, kH, picture);
    for (const Look& look : looks) {
        // A fresh reference per look, since the looks draw different pictures.
        std::vector<uint8_t> reference;
        for (const Parameters& p : table) {
            SCOPED_TRACE(std::string(look.name) + (p.filter == GL_NEAREST ? ", nearest" : ", linear") +
                         (p.wrap == GL_REPEAT ? ", repeat" : ", clamp") +
                         (p.format == GL_RGBA8             ? ""
                          : p.decode == GL_SKIP_DECODE_EXT ? ", sRGB without decoding"
                                                           : ", sRGB"));
            // Without the sRGB decode extension the sRGB rows cannot be set up, so they are
            // skipped rather than failed.
            if (p.format == GL_SRGB8_ALPHA8 && !GLEW_EXT_texture_sRGB_decode) continue;
            auto instance = Instantiate(kW, kH, look.settings);
            ASSERT_TRUE(instance);
            // Padding past the picture, so the wrap mode has something to reach.
            instance->SetInput(picture.data(), kW, kH, kW + 16, kH + 12);
            // The instance's input texture is the host texture whose parameters this row changes.
            const GLuint texture = instance->Input().id;
            // Only the sRGB rows store the texture again; the RGBA8 rows keep the texture SetInput
            // made.
            if (p.format != GL_RGBA8) StoreInputAgain(texture, p.format, p.decode);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, p.filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, p.filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p.wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p.wrap);
            glBindTexture(GL_TEXTURE_2D, 0);
            // Two frames, at 0.5 and 0.5 + 1/30 seconds, with the picture compared after the
            // second.
            for (int frame = 0; frame < 2; ++frame) {
                instance->SetTime(0.5 + frame / 30.0);
                ASSERT_TRUE(instance->Process());
            }
            const std::vector<uint8_t> out = instance->ReadPixels();
            // Set from the first row that runs, so that row compares equal to itself.
            if (reference.empty()) reference = out;
            // Bytes must match exactly; on a mismatch the dump names the file holding this row's
            // output.
            EXPECT_TRUE(out == reference) << "see " << fxtest::DumpImage("host_texture_parameters", out, kW, kH);

            // After the frames the texture must still hold the parameters this row set before
            // them.
            glBindTexture(GL_TEXTURE_2D, texture);
            std::vector<std::pair<GLenum, GLint>> kept = {{GL_TEXTURE_MIN_FILTER, p.filter},
                                                          {GL_TEXTURE_MAG_FILTER, p.filter},
                                                          {GL_TEXTURE_WRAP_S, p.wrap},
                                                          {GL_TEXTURE_WRAP_T, p.wrap}};
            // The decode setting is checked only where it was set, on the sRGB rows.
            if (p.format == GL_SRGB8_ALPHA8) kept.emplace_back(GL_TEXTURE_SRGB_DECODE_EXT, p.decode);
            for (auto [name, expected] : kept) {
                GLint value = 0;
                glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
                EXPECT_EQ(value, expected) << "texture parameter 0x" << std::hex << name;
            }
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
}

// States a host that draws its own interface may leave set: each blanked or
// broke the picture once. The frame sets what its draws depend on, draws the
// clean frame's picture, reports success and leaves the default state.
TEST_F(HostStateGLTest, LeftoverStatesDrawTheCleanPicture) {
    constexpr uint32_t kW = 48, kH = 27;
    // A 4-byte unpack buffer with no data: with it bound, a 48 x 27 RGBA8 upload of 5184 bytes
    // would read from the buffer instead of the plug-in's memory.
    GLuint unpack = 0;
    glGenBuffers(1, &unpack);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 4, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    struct Leftover {
        const char* name;
        void (*set)(GLuint unpack);
        void (*unset)();
    };
    // Each `unset` puts back only parameters beside the enables (scissor box, blend function, cull
    // face, depth and stencil function); the enables, polygon mode and unpack binding are left for
    // the plug-in to reset, and the check after each dirty frame sees them.
    const Leftover table[] = {
        {"scissor", [](GLuint) { glEnable(GL_SCISSOR_TEST), glScissor(0, 0, 4, 4); }, [] { glScissor(0, 0, kW, kH); }},
        {"blending", [](GLuint) { glEnable(GL_BLEND), glBlendFunc(GL_ZERO, GL_ZERO); },
         [] { glBlendFunc(GL_ONE, GL_ZERO); }},
        {"colour mask", [](GLuint) { glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE); }, [] {}},
        {"culling", [](GLuint) { glEnable(GL_CULL_FACE), glCullFace(GL_FRONT_AND_BACK); }, [] { glCullFace(GL_BACK); }},
        {"polygon mode", [](GLuint) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, [] {}},
        {"depth test", [](GLuint) { glEnable(GL_DEPTH_TEST), glDepthFunc(GL_NEVER); }, [] { glDepthFunc(GL_LESS); }},
        {"stencil test", [](GLuint) { glEnable(GL_STENCIL_TEST), glStencilFunc(GL_NEVER, 0, 0xFF); },
         [] { glStencilFunc(GL_ALWAYS, 0, 0xFF); }},
        {"unpack buffer", [](GLuint buffer) { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer); }, [] {}},
    };
    const std::vector<fxtest::Setting> look = {{"Scope", 1}, {"Studio_3D", 1}, {"Debris", 1}, {"Material", 4}};
    std::vector<uint8_t> picture;
    headless::RenderSampleFrame(0.5, kW, kH, picture);
    const GLint viewport[4] = {0, 0, static_cast<GLint>(kW), static_cast<GLint>(kH)};
    fxtest::SetEnvSwitch("FX_HOST_CLOCK");  // both instances see the same times
    for (const Leftover& leftover : table) {
        SCOPED_TRACE(leftover.name);
        // A fresh pair per row, so nothing a row leaves in an instance carries into the next.
        auto clean = Instantiate(kW, kH, look), dirty = Instantiate(kW, kH, look);
        ASSERT_TRUE(clean && dirty);
        for (Instance* in : {clean.get(), dirty.get()}) in->SetInput(picture.data(), kW, kH);
        for (int frame = 0; frame < 2; ++frame) {
            for (Instance* in : {clean.get(), dirty.get()}) in->SetTime(0.5 + frame / 30.0);
            // The clean instance runs first in the default state; the leftover is set only between
            // the two calls, so it reaches the dirty frame alone.
            ASSERT_TRUE(clean->Process());
            // Set again each frame, because the dirty frame itself must restore the default state
            // the leftover undoes.
            leftover.set(unpack);
            EXPECT_TRUE(dirty->Process());
            // Framebuffer 0 and the full frame are what the host left bound before the dirty
            // frame.
            EXPECT_EQ(fxtest::DefaultStateViolations(0, viewport), "");
        }
        // Parameters go back to their defaults once both frames are done, before the next row
        // starts.
        leftover.unset();
        const std::vector<uint8_t> out = dirty->ReadPixels();
        EXPECT_TRUE(out == clean->ReadPixels())
            << "see " << fxtest::DumpImage(std::string("leftover_") + leftover.name, out, kW, kH);
    }
    fxtest::ClearEnvSwitch("FX_HOST_CLOCK");
    glDeleteBuffers(1, &unpack);
}

// Runs every call type on one instance and checks the default state after each, with the host's
// framebuffer bound throughout.
TEST_F(HostStateGLTest, EveryCallLeavesTheDefaultGlState) {
    // Raw calls, so the check runs right after the plug-in returns, with the
    // host's framebuffer and viewport as the host set them.
    const ffgl::FFGLViewportStruct viewport{0, 0, 48, 27};
    // A host framebuffer of the frame's size, left bound, so the plug-in must restore this name
    // rather than framebuffer 0.
    GLuint hostFbo = 0, hostTex = 0;
    glGenTextures(1, &hostTex);
    glBindTexture(GL_TEXTURE_2D, hostTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 48, 27, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &hostFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hostTex, 0);
    glViewport(0, 0, 48, 27);
    const GLint expectedViewport[4] = {0, 0, 48, 27};

    ffgl::FFGLViewportStruct v = viewport;
    // A copy of the viewport is passed, since the call takes a non-const pointer.
    void* handle = library_->CallPointer(ffgl::kInstantiateGL, &v).PointerValue;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(fxtest::DefaultStateViolations(hostFbo, expectedViewport), "") << "after instantiate";

    GLuint input = 0;
    glGenTextures(1, &input);
    glBindTexture(GL_TEXTURE_2D, input);
    // The picture fills the whole 64 x 32 texture, while the texture struct at 587 declares a 48 x
    // 27 picture inside that 64 x 32 store.
    const auto picture = fxtest::SolidPicture(64, 32, 0.7f, 0.2f, 0.1f, 0.8f);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    ffgl::FFGLTextureStruct texture{48, 27, 64, 32, input};
    ffgl::FFGLTextureStruct* inputs[1] = {&texture};
    ffgl::ProcessOpenGLStruct frame{1, inputs, hostFbo};

    // Every path through the frame: direct, scaled, with the person scope, the
    // reveal and the 3D look, and with debris.
    struct IndexedSetting {
        uint32_t index;
        float value;
    };
    // Index 21 is set three times, the last back to 0; each setting is followed by one frame, so
    // each one is checked after a full frame.
    const IndexedSetting settings[] = {{21, 1}, {21, 3}, {18, 1}, {7, 1}, {11, 1}, {15, 4}, {21, 0}};
    for (const IndexedSetting& setting : settings) {
        ffgl::SetParameterStruct set{};
        set.ParameterNumber = setting.index;
        // Parameter values travel as the bits of a float inside UIntValue.
        set.NewParameterValue.UIntValue = FloatToBits(setting.value);
        EXPECT_EQ(library_->CallPointer(ffgl::kSetParameter, &set, handle).UIntValue, ffgl::kSuccess);
        EXPECT_EQ(library_->CallPointer(ffgl::kProcessOpenGL, &frame, handle).UIntValue, ffgl::kSuccess);
        EXPECT_EQ(fxtest::DefaultStateViolations(hostFbo, expectedViewport), "")
            << "after a frame with parameter " << setting.index << " = " << setting.value;
    }
    // After resizing to 40 x 40 the expected viewport stays 48 x 27, so the plug-in must leave the
    // host's viewport as the host set it.
    ffgl::FFGLViewportStruct resized{0, 0, 40, 40};
    EXPECT_EQ(library_->CallPointer(ffgl::kResize, &resized, handle).UIntValue, ffgl::kSuccess);
    EXPECT_EQ(fxtest::DefaultStateViolations(hostFbo, expectedViewport), "") << "after resize";
    EXPECT_EQ(library_->CallValue(ffgl::kDeinstantiateGL, 0, handle), ffgl::kSuccess);
    EXPECT_EQ(fxtest::DefaultStateViolations(hostFbo, expectedViewport), "") << "after de-instantiate";

    // The host framebuffer is unbound before deletion, so the next test starts on framebuffer 0.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &hostFbo);
    glDeleteTextures(1, &hostTex);
    glDeleteTextures(1, &input);
}

// The plug-in keeps its own record of the bindings during a frame; a host
// that hands a frame over with a program, a vertex array, an array buffer, an
// active unit other than 0 and textures on the units still gets the same
// picture and the default state back.
TEST_F(HostStateGLTest, AFrameHandedOverInAnotherStateDrawsTheSameAndLeavesTheDefault) {
    constexpr uint32_t kW = 48, kH = 27;
    // Two instances with the same setting: one sees only the default state, the other the host's
    // leftovers.
    auto clean = Instantiate(kW, kH, {{"Scope", 1}}), dirty = Instantiate(kW, kH, {{"Scope", 1}});
    ASSERT_TRUE(clean && dirty);

    // The host's own objects.
    const GLuint program = fxtest::HostProgram();
    GLuint vao = 0, buffer = 0, texture = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    glGenTextures(1, &texture);
    // One red texel bound on units 0 to 7; any host texture sampled in place of the plug-in's own
    // would bring red into the picture.
    const unsigned char red[4] = {255, 0, 0, 255};
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glBindTexture(GL_TEXTURE_2D, 0);

    std::vector<uint8_t> picture;
    const GLint viewport[4] = {0, 0, static_cast<GLint>(kW), static_cast<GLint>(kH)};
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        // Times step by one sample frame, so the four frames run through consecutive frames of the
        // clip.
        const double t = 0.5 + frame / headless::kSampleFramesPerSec;
        headless::RenderSampleFrame(t, kW, kH, picture);
        for (Instance* in : {clean.get(), dirty.get()}) {
            in->SetInput(picture.data(), kW, kH);
            in->SetTime(t);
        }
        // The clean frame runs before the host state is set, so only the dirty frame sees it.
        ASSERT_TRUE(clean->Process());
        // Bound again each frame, because the previous dirty frame returned the context to the
        // default state.
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        for (GLenum unit = 0; unit < 8; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, texture);
        }
        glActiveTexture(GL_TEXTURE3);
        ASSERT_TRUE(dirty->Process());
        // The state check comes before the pixel comparison, and both happen every frame, so a
        // frame that drifts in either is named by its trace.
        EXPECT_EQ(fxtest::DefaultStateViolations(0, viewport), "");
        EXPECT_TRUE(dirty->ReadPixels() == clean->ReadPixels());
    }
    // The host's objects are deleted here while the instances stay alive; the suite's teardown
    // then checks for a clean error state.
    glDeleteProgram(program);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    glDeleteTextures(1, &texture);
}

}  // namespace
