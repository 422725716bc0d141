#version 410 core
// Captures the picture of each newborn debris piece into its own 32 x 32 tile
// of a 384 x 256 atlas (12 columns x 8 rows, piece i in column i mod 12 and
// row i div 12, row 0 at the bottom) and copies every other tile forward, so a
// tile changes only in its piece's birth frame.
uniform sampler2D fxTex;      // this frame's effect picture, premultiplied
uniform sampler2D prevAtlas;  // last frame's atlas
uniform sampler2D s0Tex;      // rg birth position (the state just written)
uniform sampler2D s2Tex;      // r size, b 1.0 in the frame of birth
uniform float aspect;

out vec4 fragColor;

void main() {
    // The viewport is the atlas itself, so window coordinates name the texel
    // exactly; uv gives the same tile and position, but only up to
    // interpolation error, and the copy forward must be bit-exact.
    ivec2 texel = ivec2(gl_FragCoord.xy);
    ivec2 t = texel / 32;
    int i = t.y * 12 + t.x;
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texelFetch(prevAtlas, texel, 0);
        return;
    }
    vec2 loc = (vec2(texel - t * 32) + 0.5) / 16.0 - 1.0;  // -1..1 across the tile: fract(uv * (12, 8)) * 2 - 1
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    fragColor = textureLod(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0), 0.0);
}
