#version 410 core
// Stretches a render target onto the current one; filtering does the scaling.
uniform sampler2D src;
in vec2 uv;
out vec4 fragColor;

void main() {
    fragColor = texture(src, uv);
}
