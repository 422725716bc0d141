#version 410 core
// Motion field: r = motion history (spreads about a texel per frame and fades
// by decay), g = raw motion of this frame, b = this frame's luma (the next
// frame's reference), a = 1.
uniform sampler2D inputTexture;
uniform sampler2D prevTex;  // the previous motion field
uniform vec2 maxUV;         // visible part of the input texture
uniform vec2 fieldTexel;    // (1/480, 1/H)
uniform float sens;         // Motion_Sens: 0 only strong changes count, 1 small ones too
uniform float decay;        // per-frame retention of the history at this frame rate
uniform float warm;         // 1 once the luma reference in prevTex is valid
in vec2 uv;
out vec4 fragColor;

void main() {
    vec2 o = fieldTexel * 0.25;
    // Premultiplied colour as sampled: a pixel fading out counts as a change.
    float lc = 0.25 * (lum(inputAt(inputTexture, maxUV, uv + vec2(-o.x, -o.y)).rgb) +
                       lum(inputAt(inputTexture, maxUV, uv + vec2(o.x, -o.y)).rgb) +
                       lum(inputAt(inputTexture, maxUV, uv + vec2(-o.x, o.y)).rgb) +
                       lum(inputAt(inputTexture, maxUV, uv + vec2(o.x, o.y)).rgb));
    vec4 p = texture(prevTex, uv);

    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;

    vec2 dx = vec2(fieldTexel.x, 0.0);
    vec2 dy = vec2(0.0, fieldTexel.y);
    float nb = 0.25 * (texture(prevTex, uv + dx).r + texture(prevTex, uv - dx).r + texture(prevTex, uv + dy).r +
                       texture(prevTex, uv - dy).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = finiteOr(vec4(hist, raw, lc, 1.0), vec4(0.0, 0.0, 0.0, 1.0));
}
