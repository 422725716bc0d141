#version 410 core
// Vertex program of the debris render pass: the frame is cut into
// FX_TILES_X x FX_TILES_Y tiles, drawn as one instance each. A tile lists the living pieces whose reach
// (or contact shadow) can touch it and hands that list to its fragments, which
// then visit only those pieces. A tile that no piece touches collapses to
// nothing; its pixels keep the plain picture drawn before the tiles.
uniform sampler2D s0Tex;  // rg position, ba velocity
uniform sampler2D s1Tex;  // r life: alive while > 0
uniform sampler2D s2Tex;  // r size
uniform sampler2D s3Tex;  // r depth
uniform float aspect;
uniform float lastDt;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform float mFlutW;
uniform float mLife;
uniform float mQuant;

out vec2 uv;
flat out uvec3 tileMask;  // bit j of component w: piece 32 w + j may touch this tile
// The same for each quarter of the tile (left bottom, right bottom, left top,
// right top), which the picking of the fragment stage walks instead: a list as
// short as a finer tile's, while the tile's corners, and so every pixel's
// interpolated uv, stay those of this layout.
flat out uvec3 quarterMask[4];
flat out vec2 tileMid;  // uv of the corner the four quarters share

const ivec2 kTiles = ivec2(FX_TILES_X, FX_TILES_Y);
const float DCAM = 2.0;
// Generous against rounding differences between this stage and the fragment
// stage, which repeats the exact per-pixel test.
const float kMargin = 1e-3;

// The fragment stage's second cull (see debris_render.glsl): for the shapes
// that end inside their outline, a pixel kTightReach sizes times (1 + blurLen)
// from the fluttered centre cannot draw.
#ifndef FX_SHAPE
#define FX_SHAPE 0
#endif
#ifndef FX_TIGHT_REACH
#define FX_TIGHT_REACH 1
#endif
// Comparison builds stretch every piece's reach; the plug-in keeps it as it is.
#ifndef FX_REACH_SCALE
#define FX_REACH_SCALE 1.0
#endif
const bool kOutlined = FX_TIGHT_REACH != 0 && (FX_SHAPE <= 2 || FX_SHAPE == 7 || FX_SHAPE == 8);
const float kTightReach = 1.75;

// Whether a piece at c with the reach r can touch the rectangle lo .. hi.
bool Touches(vec2 c, float r, vec2 lo, vec2 hi) {
    vec2 outside = max(max(lo - c, c - hi), 0.0);
    return dot(outside, outside) <= r * r;
}

// The six corners of the tile's two triangles, as the full-screen quad has them.
const vec2 kCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));

void main() {
    ivec2 tile = ivec2(gl_InstanceID % kTiles.x, gl_InstanceID / kTiles.x);
    // Neighbouring tiles compute their shared edge with the same division, so
    // the tiles cover the frame without gaps or overlaps.
    vec2 lo = vec2(tile) / vec2(kTiles);
    vec2 hi = vec2(tile + 1) / vec2(kTiles);
    vec2 loP = vec2(lo.x * aspect, lo.y);  // aspect space, as the fragment stage measures
    vec2 hiP = vec2(hi.x * aspect, hi.y);
    vec2 C = vec2(aspect * 0.5, 0.5);
    vec2 mid = mix(lo, hi, 0.5);
    vec2 midP = vec2(mid.x * aspect, mid.y);
    vec2 quarterLo[4] = vec2[4](loP, vec2(midP.x, loP.y), vec2(loP.x, midP.y), midP);
    vec2 quarterHi[4] = vec2[4](midP, vec2(hiP.x, midP.y), vec2(midP.x, hiP.y), hiP);

    bool tight = kOutlined && mQuant <= 0.5 && lastDt >= 0.0;

    uvec3 mask = uvec3(0u);
    uvec3 quarters[4] = uvec3[4](uvec3(0u), uvec3(0u), uvec3(0u), uvec3(0u));
    for (int i = 0; i < FX_PIECE_COUNT; ++i) {
        ivec2 ti = ivec2(i, 0);
        float life = texelFetch(s1Tex, ti, 0).r;
        if (life <= 0.0) continue;  // dead pieces are neither drawn nor cast shadows
        vec4 S0 = texelFetch(s0Tex, ti, 0);
        vec4 S2 = texelFetch(s2Tex, ti, 0);
        vec4 S3 = texelFetch(s3Tex, ti, 0);
        // The reach of the fragment stage's cull, from the same formulas.
        float persp = DCAM / max(DCAM + S3.r, 0.35);
        vec2 cp = C + (vec2(S0.r * aspect, S0.g) - C) * persp;
        float spd = length(vec2(S0.b * aspect, S0.a) * persp);
        float sz0 = S2.r * persp;
        float ext = (sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 * max(persp, 1.0) +
                     spd * lastDt * 1.5) *
                    FX_REACH_SCALE;
        vec2 outside = max(max(loP - cp, cp - hiP), 0.0);  // from the centre to the nearest point of the tile
        bool reaches = dot(outside, outside) <= (ext + kMargin) * (ext + kMargin);
        // A low piece's shadow is worked out at every pixel of the floor band
        // of a tile that lists it, before any cull; far out it is tiny but not
        // zero, so such tiles keep the pieces of the wide reach.
        bool shadowBand = S0.g - 0.03 < 0.2 && lo.y < 0.08;
        bool tightHere = reaches && tight && !shadowBand;
        vec2 c = cp;
        float reach = 0.0;
        if (tightHere) {
            float endB = 1.0 - smoothstep(0.0, 0.5, life);
            float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
            float age = (1.0 - life) * mLife;
            vec2 fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + S2.g), 0.0) * persp;
            float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
            c = cp + fl;
            reach = kTightReach * sz * (1.0 + blurLen) + kMargin;
            tightHere = sz >= 1e-4;
            if (tightHere) reaches = Touches(c, reach, loP, hiP);
        }
        // The contact shadow lies in the bottom 8 % and falls off like a
        // Gaussian of width max(sz0, 7.1e-4) sideways; five widths out it is
        // below 2e-6, far under one step of any output format.
        float shadowReach = 5.0 * max(sz0, 7.1e-4) + kMargin;
        bool shadows = shadowBand && outside.x <= shadowReach;
        uint bit = 1u << uint(i % 32);
        if (reaches || shadows) {
            mask[i / 32] |= bit;
            // A floor-band tile's quarters keep its whole list (the shadow, as above).
            for (int q = 0; q < 4; ++q)
                if (shadowBand || (Touches(cp, ext + kMargin, quarterLo[q], quarterHi[q]) &&
                                   (!tightHere || Touches(c, reach, quarterLo[q], quarterHi[q]))))
                    quarters[q][i / 32] |= bit;
        }
    }
    tileMask = mask;
    quarterMask = quarters;
    tileMid = mid;
    uv = mix(lo, hi, kCorners[gl_VertexID % 6]);
    bool empty = all(equal(mask, uvec3(0u)));
    // An empty tile puts all its corners on one point: no area, no fragments.
    gl_Position = empty ? vec4(-2.0, -2.0, 0.0, 1.0) : vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
