#version 410 core
// Shared by every internal pass: the full-screen quad, with uv running 0..1
// over the target (v = 0 at the bottom).
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;

void main() {
    gl_Position = vPosition;
    uv = vUV;
}
