// Helpers every internal pass program may call. The build puts this text
// right after the shared defines of each pass fragment program
// (shaders::PassFragmentSource); a helper a pass does not call costs nothing,
// since the compiler drops it.

// A non-finite value (a poisoned input texel or parameter) is never stored:
// fed back frame after frame, it would stay in a history for good.
vec4 finiteOr(vec4 v, vec4 fallback) {
    return mix(v, fallback, bvec4(vec4(isnan(v)) + vec4(isinf(v))));
}

float lum(vec3 c) {
    return dot(c, vec3(0.299, 0.587, 0.114));
}

// Reads a host input at a point of its visible picture, the part up to
// `visibleUV` of a padded texture. The coordinate stays half a texel inside
// the visible edge, so bilinear taps never blend in the padding (for unpadded
// textures this is plain clamp-to-edge).
vec4 inputAt(sampler2D tex, vec2 visibleUV, vec2 p) {
    vec2 halfTexel = 0.5 / vec2(textureSize(tex, 0));
    // max() keeps the range ordered even for a degenerate visibleUV.
    vec2 upper = max(visibleUV - halfTexel, halfTexel);
    return texture(tex, clamp(clamp(p, 0.0, 1.0) * visibleUV, halfTexel, upper));
}
