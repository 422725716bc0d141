#version 410 core
// Vertex shader of the main-pass program. `maxUV` is declared with the same
// name and type as in the common library, so both stages share one uniform.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 maxUV;  // the visible picture's extent inside the input texture
out vec2 i_uv;

void main() {
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
