#version 410 core
// The internal pass-through vertex program plus one thing the debris render
// pass needs from it: which of the 96 pieces are alive. The six vertices of the
// full-screen quad each read the 96 lives once, so the fragments can loop over
// living pieces only instead of fetching and testing all 96 per pixel; a frame
// without living pieces then costs little more than a copy.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform sampler2D s1Tex;  // r life: alive while > 0
out vec2 uv;
flat out uvec3 liveMask;  // bit j of component w: piece 32 w + j is alive

void main() {
    gl_Position = vPosition;
    uv = vUV;
    uvec3 mask = uvec3(0u);
    for (int i = 0; i < 96; ++i)
        if (texelFetch(s1Tex, ivec2(i, 0), 0).r > 0.0) mask[i / 32] |= 1u << uint(i % 32);
    liveMask = mask;
}
