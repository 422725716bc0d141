#pragma once
// Two triangles covering clip space, six vertices: position (vec4) on attribute
// 0 and texture coordinate (vec2, (0,0) bottom-left to (1,1) top-right) on
// attribute 1. Every pass of the pipeline draws it.
#include "gl/GlObject.h"

namespace fxgl {

class ScreenQuad {
public:
    bool Create();
    void Release();
    bool Exists() const { return static_cast<bool>(vertexArray_); }
    // Draws the quad and leaves no vertex array or buffer bound.
    void Draw() const;

private:
    VertexArray vertexArray_;
    Buffer buffer_;
};

}  // namespace fxgl
