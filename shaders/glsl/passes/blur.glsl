#version 410 core
// Separable mask blur, run twice. The horizontal pass (passIndex 0) blurs the
// mask r into g (small kernel) and b (large kernel) along x; the vertical pass
// (passIndex 1) blurs g and b along y. r and a pass through unchanged.
uniform sampler2D src;
uniform vec2 dir;         // one texel along the blur axis
uniform float passIndex;  // 0 horizontal, 1 vertical
in vec2 uv;
out vec4 fragColor;

void main() {
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    // sigma = 2 texels.
    float smallSum = 0.0;
    float smallWeight = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 s = texture(src, uv + dir * float(i));
        smallSum += w * (horizontal ? s.r : s.g);
        smallWeight += w;
    }

    // sigma = 4 taps at a stride of 3 texels, i.e. 12 texels with only 15 taps.
    float largeSum = 0.0;
    float largeWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texture(src, uv + dir * float(i) * 3.0);
        largeSum += w * (horizontal ? s.r : s.b);
        largeWeight += w;
    }

    // Normalised by the weight sums, so a constant field stays constant.
    fragColor = vec4(c.r, smallSum / smallWeight, largeSum / largeWeight, c.a);
}
