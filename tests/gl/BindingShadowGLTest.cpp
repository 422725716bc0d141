// The binding shadow of a call against the driver: in the testing builds every
// state guard compares the two when it closes, so a binding made behind the
// shadow stops the run instead of sending a later setter to the wrong unit.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "GlTestSupport.h"
#include "gl/BindingShadow.h"
#include "gl/GlObject.h"
#include "gl/GlStateGuard.h"

namespace {

// The GL objects a frame of the cases below binds.
struct Objects {
    GLuint texture = 0, other = 0, vertexArray = 0, framebuffer = 0;
    Objects() {
        glGenTextures(1, &texture);
        glGenTextures(1, &other);
        glGenVertexArrays(1, &vertexArray);
        glGenFramebuffers(1, &framebuffer);
        // A name is an object only once it was bound.
        for (GLuint t : {texture, other}) {
            glBindTexture(GL_TEXTURE_2D, t);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    ~Objects() {
        glDeleteTextures(1, &texture);
        glDeleteTextures(1, &other);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
    }
};

TEST(BindingShadowGLTest, AFrameThatBindsOnlyThroughTheSettersClosesAndLeavesTheDefault) {
    const Objects o;
    const GLint viewport[4] = {0, 0, 16, 16};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 16, 16);
    {
        fxgl::GlStateGuard frame(0);
        fxgl::BindTexture(2, o.texture);
        fxgl::BindTexture(5, o.other);
        fxgl::ActiveUnit(3);
        fxgl::BindVertexArray(o.vertexArray);
        fxgl::BindFramebuffer(o.framebuffer);
        fxgl::BindFramebuffers(0, o.framebuffer);
    }
    EXPECT_EQ(fxtest::DefaultStateViolations(0, viewport), "");
}

// An upload or a parameter acts on the active unit's texture: after the
// setter that is always the texture just named, also when the setter found it
// bound already and made no binding.
TEST(BindingShadowGLTest, AnEditAfterTheTextureSetterActsOnThatTexture) {
    const Objects o;
    const GLint viewport[4] = {0, 0, 16, 16};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 16, 16);
    GLint filter = 0;
    {
        fxgl::GlStateGuard frame(0);
        fxgl::BindTexture(2, o.texture);
        fxgl::BindTexture(5, o.other);
        fxgl::BindTexture(2, o.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        fxgl::BindTexture(5, o.other);
        GLint otherFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &otherFilter);
        EXPECT_NE(otherFilter, GL_NEAREST);
    }
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(fxtest::DefaultStateViolations(0, viewport), "");
}

// GL unbinds an object it deletes; a call that deletes one the host had bound
// must not bind the dead name again when it hands the host's bindings back.
TEST(BindingShadowGLTest, AHostObjectDeletedDuringACallStaysUnbound) {
    Objects o;
    glBindFramebuffer(GL_FRAMEBUFFER, o.framebuffer);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, o.texture);
    glActiveTexture(GL_TEXTURE0);
    {
        fxgl::GlStateGuard call;
        fxgl::DeleteFramebuffer(o.framebuffer);
        fxgl::DeleteTexture(o.texture);
    }
    o.framebuffer = o.texture = 0;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const GLint viewport[4] = {0, 0, 16, 16};
    glViewport(0, 0, 16, 16);
    EXPECT_EQ(fxtest::DefaultStateViolations(0, viewport), "");
}

#if GTEST_HAS_DEATH_TEST
TEST(BindingShadowGLTest, ABindingBehindTheShadowStopsTheRunWhenTheFrameCloses) {
    // A child process that starts afresh (its own context), not a fork of a
    // process with driver threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(const Objects&)> behind;
        bool initialisation = false;  // under the guard that hands the host's own bindings back
    };
    const Case cases[] = {
        // The next setter binds on the unit the shadow believes active.
        {"active unit",
         [](const Objects& o) {
             fxgl::BindTexture(2, o.texture);
             glActiveTexture(GL_TEXTURE3);
             fxgl::BindTexture(2, o.other);
         }},
        {"texture",
         [](const Objects& o) {
             fxgl::BindTexture(2, o.texture);
             glBindTexture(GL_TEXTURE_2D, o.other);
         }},
        {"vertex array",
         [](const Objects& o) {
             fxgl::BindVertexArray(0);
             glBindVertexArray(o.vertexArray);
         }},
        {"framebuffer", [](const Objects& o) { glBindFramebuffer(GL_FRAMEBUFFER, o.framebuffer); }},
        {"viewport",
         [](const Objects&) {
             fxgl::SetViewport(0, 0, 8, 8);
             glViewport(0, 0, 4, 4);
         }},
        {"clear colour",
         [](const Objects&) {
             fxgl::ClearToTransparent();
             glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
         }},
        {"draw state", [](const Objects&) { glEnable(GL_BLEND); }},
        // Handing back what the host had would hide these as the frame's
        // clean-up hides the ones above.
        {"texture during initialisation",
         [](const Objects& o) {
             fxgl::BindTexture(0, o.texture);
             glBindTexture(GL_TEXTURE_2D, o.other);
         },
         true},
        {"active unit during initialisation", [](const Objects&) { glActiveTexture(GL_TEXTURE4); }, true},
        {"viewport during initialisation", [](const Objects&) { glViewport(1, 2, 3, 4); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                const Objects o;
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                std::optional<fxgl::GlStateGuard> call;
                if (c.initialisation)
                    call.emplace();
                else
                    call.emplace(0);
                c.behind(o);
            },
            "behind the binding shadow");
    }
}

// Outside a guard nothing would hand the binding back or check it, and a
// deletion there would leave a guard's shadow naming a dead object as bound.
TEST(BindingShadowGLTest, ASetterOrADeletionOutsideAGuardStopsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(fxgl::BindVertexArray(0), "outside a state guard");
    EXPECT_DEATH(fxgl::SetViewport(0, 0, 1, 1), "outside a state guard");
    EXPECT_DEATH(
        {
            GLuint id = 0;
            glGenTextures(1, &id);
            fxgl::Texture texture(id);
        },
        "outside a state guard");
}
#endif

}  // namespace
