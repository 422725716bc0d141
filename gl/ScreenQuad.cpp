/*
 * Builds the full-screen quad's vertex array and buffer and draws it as two triangles; Create
 * releases any previous pair first, and Draw sets the draw defaults itself.
 */
#include "gl/ScreenQuad.h"

#include "gl/BindingShadow.h"

namespace fxgl {

bool ScreenQuad::Create() {
    Release();
    static const float kVertices[6][6] = {
        // x, y, z, w, u, v
        {-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1},
        {-1, -1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 1},  {-1, 1, 0, 1, 0, 1},
    };
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    vertexArray_ = VertexArray(vao);
    glGenBuffers(1, &vbo);
    buffer_ = Buffer(vbo);
    // Both names are stored before the check, so Release deletes whichever one the driver did
    // give.
    if (vao == 0 || vbo == 0) {
        Release();
        return false;
    }
    BindVertexArray(vao);
    BindArrayBuffer(vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Six floats (24 bytes) per vertex: position at offset 0, texture coordinate at offset 16; the
    // vertex array keeps this buffer, so unbinding it later is harmless.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(4 * sizeof(float)));
    BindVertexArray(0);
    BindArrayBuffer(0);
    return true;
}

void ScreenQuad::Release() {
    vertexArray_.Reset();
    buffer_.Reset();
}

void ScreenQuad::Draw() const {
    // A frame's guard has set them already; the warm-up draws at instantiation
    // set them here.
    UseDrawDefaults();
    BindVertexArray(vertexArray_.Id());
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace fxgl
