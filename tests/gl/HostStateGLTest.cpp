// What a host that does not keep the default state sees: its own bindings
// around instance creation and removal, its input texture's parameters, and
// the state it leaves set for a frame.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GlTestSupport.h"
#include "SampleClip.h"

namespace {

using headless::Instance;

using HostStateGLTest = fxtest::TestingPluginSuite;

GLuint LinkedProgram() {
    const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fs = "#version 410 core\nout vec4 c; void main() { c = vec4(1.0); }\n";
    const GLuint program = glCreateProgram();
    for (auto [stage, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        const GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// Every binding a host may keep across a call, as the driver reports it.
std::string Bindings() {
    std::ostringstream out;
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
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    out << ", viewport " << viewport[0] << " " << viewport[1] << " " << viewport[2] << " " << viewport[3];
    const GLint active = get(GL_ACTIVE_TEXTURE);
    out << ", active unit " << active - GL_TEXTURE0;
    for (int unit = 0; unit < 16; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        out << ", unit " << unit << ": texture " << get(GL_TEXTURE_BINDING_2D) << " sampler "
            << get(GL_SAMPLER_BINDING);
    }
    glActiveTexture(static_cast<GLenum>(active));
    return out.str();
}

GLuint Texture2D(GLsizei width, GLsizei height, const void* pixels = nullptr) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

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
    const GLuint program = LinkedProgram();
    GLuint vao = 0, buffers[4] = {};
    glGenVertexArrays(1, &vao);
    glGenBuffers(4, buffers);
    const unsigned char bytes[4] = {1, 2, 3, 4};
    for (GLuint buffer : buffers) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof bytes, bytes, GL_STATIC_DRAW);
    }
    std::vector<GLuint> textures;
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
    glBindSampler(2, sampler);
    glActiveTexture(GL_TEXTURE3);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    glViewport(3, 4, 40, 20);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::string host = Bindings();

    ffgl::FFGLViewportStruct viewport{0, 0, 40, 20};
    void* handle = library_->CallPointer(ffgl::kInstantiateGL, &viewport).PointerValue;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "instantiate";
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle, reinterpret_cast<void*>(static_cast<uintptr_t>(ffgl::kFailure)));
    EXPECT_EQ(Bindings(), host) << "after instantiate";
    EXPECT_EQ(library_->CallValue(ffgl::kDeinstantiateGL, 0, handle), ffgl::kSuccess);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "de-instantiate";
    EXPECT_EQ(Bindings(), host) << "after de-instantiate";

    // Back to the default state for the next test.
    glUseProgram(0);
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
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteSamplers(1, &sampler);
    glDeleteFramebuffers(1, &drawFbo);
    glDeleteFramebuffers(1, &readFbo);
    for (GLuint t : {drawTarget, readTarget}) glDeleteTextures(1, &t);
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteBuffers(4, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}

}  // namespace
