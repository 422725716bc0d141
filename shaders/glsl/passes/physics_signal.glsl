#version 410 core
// Physics field, first draw: what the flow solve reads around every texel,
// stored once per texel instead of being recomputed by every window cell that
// covers it. r, g: central differences of the tracking signal along x and y
// (not yet divided by the tap distance); b: the signal's change since the
// previous frame. The target is the field grown by `pad` texels on every side,
// each border texel holding what the clamped taps would read there, so the
// flow solve can sample it with linear filtering between texels and get the
// same blend of the same values as from the field itself.
uniform sampler2D fieldTex;  // the smoothed mask field
uniform sampler2D physVTex;  // previous spring state: ba the previous frame's mask g, a
uniform int pad;             // texels of border on every side
out vec4 fragColor;

ivec2 fieldLast;

// Small-blurred mask plus a quarter of the luma: smooth enough to differentiate,
// and textured where the mask alone is flat.
float sig(ivec2 p) {
    vec4 f = texelFetch(fieldTex, clamp(p, ivec2(0), fieldLast), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    fieldLast = textureSize(fieldTex, 0) - 1;
    ivec2 p = ivec2(gl_FragCoord.xy) - ivec2(pad);
    float dx = sig(p + ivec2(1, 0)) - sig(p - ivec2(1, 0));
    float dy = sig(p + ivec2(0, 1)) - sig(p - ivec2(0, 1));
    vec4 vp = texelFetch(physVTex, clamp(p, ivec2(0), fieldLast), 0);
    fragColor = vec4(dx, dy, sig(p) - (0.75 * vp.b + 0.25 * vp.a), 0.0);
}
