#version 410 core
// The debris render pass where no piece reaches: the effect's output as a
// valid premultiplied colour, exactly what the piece tiles drawn over it give
// for a pixel without pieces. It keeps a frame without living pieces at the
// cost of one copy.
uniform sampler2D fxTex;  // the effect's output at the render size, premultiplied

in vec2 uv;
out vec4 fragColor;

void main() {
    vec4 f = textureLod(fxTex, uv, 0.0);
    float a = clamp(f.a, 0.0, 1.0);
    fragColor = vec4(clamp(f.rgb, 0.0, a), a);
}
