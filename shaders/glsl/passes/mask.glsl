#version 410 core
// Mask pass: reduces the current input to the mask field's resolution.
// Writes r = mask (mean coverage under the field texel), g = b = 0 (the blur
// fills them), a = mean luma x alpha.
uniform sampler2D inputTexture;
uniform vec2 maxUV;       // visible part of the input texture
uniform vec2 fieldTexel;  // (1/480, 1/H)
uniform float maskMode;   // 0 alpha, 1 luma key, 2 whole picture; other values act as alpha
uniform float lumaKey;
in vec2 uv;
out vec4 fragColor;

void main() {
    vec2 o = fieldTexel * 0.25;
    vec2 offsets[4] = vec2[4](vec2(-o.x, -o.y), vec2(o.x, -o.y), vec2(-o.x, o.y), vec2(o.x, o.y));
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec4 c = inputAt(inputTexture, maxUV, uv + offsets[i]);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = lum(s);
        float mm = c.a;
        if (mode == 1) {
            // Soft key over +-0.04; a transparent pixel is outside whatever its colour.
            mm = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
        } else if (mode == 2) {
            mm = 1.0;
        }
        m += mm;
        l += y * c.a;
    }
    // Non-finite input texels (hosts may hand over float textures) stop here,
    // so no field built from this one ever sees them.
    fragColor = finiteOr(vec4(m * 0.25, 0.0, 0.0, l * 0.25), vec4(0.0));
}
