#version 410 core
// The frame's final picture: the effect's output with every living debris
// piece composited behind it (hidden where the effect is opaque) or in front of
// it, each cut to its material's shape, lit, blurred along its motion and
// tumbling in depth, plus a soft contact shadow on the floor. Drawn only over
// the tiles that living pieces touch (debris_render_vertex.glsl), on top of the
// plain picture (debris_base.glsl); a pixel without pieces gets the same value
// from either.
// Coordinates: P is aspect space (frame heights in both directions).
// State channels are those of the simulation (debris_sim.glsl):
//   s0Tex pos.xy vel.xy | s1Tex life grav ang spin | s2Tex size phase spawned lifeS | s3Tex z vz tilt tspd
uniform sampler2D fxTex;     // the effect's output at the render size, premultiplied
uniform sampler2D atlasTex;  // 12 x 8 tiles of 32 x 32: the pictures captured at birth
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;

uniform float lastDt;
uniform float aspect;
uniform float ptime;  // debris clock, seconds, wraps at 4096
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
// The material's shape is fixed per program: one program is linked per shape,
// so each compiles to its own shape's code alone instead of branching on a
// uniform for every piece at every pixel. The define is inserted after the
// version line; 0 (torn fragment) when this file is compiled on its own.
#ifndef FX_SHAPE
#define FX_SHAPE 0
#endif
const int mShape = FX_SHAPE;

// A pixel first picks, from its quarter tile's list, the pieces that can draw there,
// and shades only those: a loop runs as often as the busiest pixel of a group
// needs, so the shading no longer runs for every listed piece. The picking is
// conservative, so every value stays as a single loop over the whole list
// would make it (FX_TIGHT_REACH 0 builds that loop, to compare with):
// - the wide reach (which includes the largest flutter) with a margin beyond
//   rounding; the shading loop then applies it exactly;
// - for the shapes whose own coverage ends inside their outline (|lf| about 1
//   at most), a tight reach: beyond the outline only the end-of-life blob is
//   left, and its coverage is at most max(endB (1 - 0.85 endB)) 0.35 0.85
//   exp(-1.6 rb^2) = 0.0875 exp(-1.6 rb^2), under the drawing threshold of 0.001
//   from rb = 1.672 on (every later factor is at most 1). rb >= |dp| / sz, and
//   the shutter squeeze divides dp's part along the travel by at most
//   1 + blurLen, so a pixel kTightReach sizes times (1 + blurLen) from the
//   fluttered centre cannot draw. The margin over 1.672 is far beyond rounding.
#ifndef FX_TIGHT_REACH
#define FX_TIGHT_REACH 1
#endif
// Comparison builds stretch every piece's reach; the plug-in keeps it as it is.
#ifndef FX_REACH_SCALE
#define FX_REACH_SCALE 1.0
#endif
const bool kOutlined = mShape <= 2 || mShape == 7 || mShape == 8;
const float kTightReach = 1.75;

in vec2 uv;
flat in uvec3 tileMask;  // bit j of component w: piece 32 w + j may touch this tile (never empty)
flat in uvec3 quarterMask[4];  // the same per quarter of the tile (may be empty)
flat in vec2 tileMid;          // uv of the corner the quarters share
out vec4 fragColor;

const float DCAM = 2.0;  // the camera stands about two frame heights from the performer
// Key light direction; not normalised, and the lighting is tuned to these values.
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);

float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// Straight colour of a premultiplied value, with a default where it is empty.
vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }

// An arctangent defined everywhere, so that all drivers agree at the origin.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

// Explicit level 0: lookups sit in per-piece branches, where derivatives are
// undefined, and none of these textures has mipmaps.
vec4 Fx(vec2 p) { return textureLod(fxTex, p, 0.0); }
vec4 Atlas(vec2 tile, vec2 x) { return textureLod(atlasTex, (tile + x) / vec2(12.0, 8.0), 0.0); }

// Takes the lowest-numbered piece off a list (bit j of component w is piece
// 32 w + j): pieces are visited in index order, so higher ones land on top.
int TakeFirst(inout uvec3 pending) {
    int word = pending.x != 0u ? 0 : (pending.y != 0u ? 1 : 2);
    int i = word * 32 + findLSB(pending[word]);
    pending[word] &= pending[word] - 1u;
    return i;
}

// ---- a piece ----

// Where a piece shows this frame, from its state: nearer pieces look bigger
// (persp); cp is its centre and vP its velocity in aspect space, sz0 its size,
// and ext the reach the shading loop culls with. The reach includes the
// largest flutter, which sways a piece by an amount that grows with persp like
// its size: nearer than the performer the allowance grows with it (else a near
// leaf is cut along a straight edge); at or beyond the performer it stays.
// Its life (s1Tex) is fetched only where it is needed.
struct Piece {
    vec4 S0, S2, S3;
    float persp;
    vec2 cp, vP;
    float spd, sz0, ext;
};

Piece fetchPiece(int i, vec2 C) {
    ivec2 ti = ivec2(i, 0);
    Piece pc;
    pc.S0 = texelFetch(s0Tex, ti, 0);
    pc.S2 = texelFetch(s2Tex, ti, 0);
    pc.S3 = texelFetch(s3Tex, ti, 0);
    pc.persp = DCAM / max(DCAM + pc.S3.r, 0.35);
    pc.cp = C + (vec2(pc.S0.r * aspect, pc.S0.g) - C) * pc.persp;
    pc.vP = vec2(pc.S0.b * aspect, pc.S0.a) * pc.persp;
    pc.spd = length(pc.vP);
    pc.sz0 = pc.S2.r * pc.persp;
    pc.ext = (pc.sz0 * (1.0 + mStretch * pc.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 * max(pc.persp, 1.0) +
              pc.spd * lastDt * 1.5) *
             FX_REACH_SCALE;
    return pc;
}

float lifeOf(int i) { return texelFetch(s1Tex, ivec2(i, 0), 0).r; }

// Rises over the last half of the life: the piece melts into a blur, then is gone.
float endBlur(float life) { return 1.0 - smoothstep(0.0, 0.5, life); }

// The piece's size at this point of its life: growing pieces grow, and the end blurs it wider.
float sizeNow(Piece pc, float life, float endB) {
    return pc.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
}

// The sideways flutter of a piece age seconds old.
vec2 flutter(Piece pc, float age) {
    return vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + pc.S2.g), 0.0) * pc.persp;
}

// One frame of shutter, in sizes: how much longer the piece draws along its travel.
float blurLength(Piece pc, float sz) { return pc.spd * lastDt * 0.5 / max(sz, 1e-4); }

// The soft contact shadow of a piece on the floor band: every listed piece
// casts it, whether or not it draws at this pixel; a dead piece casts none.
void castShadow(inout float floorShadow, Piece pc, int i, vec2 P, bool shadowBand) {
    float hgt = pc.S0.g - 0.03;
    if (!(shadowBand && hgt < 0.2)) return;
    vec2 sp = vec2(P.x - pc.cp.x, (P.y - 0.03) * 5.0);
    float shadow = exp(-dot(sp, sp) / max(pc.sz0 * pc.sz0 * 2.0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) *
                   step(0.001, lifeOf(i)) * 0.5;
    floorShadow = max(floorShadow, shadow);
}

#if FX_TIGHT_REACH
// The pieces of the pixel's quarter-tile list that can draw at P: within the
// wide reach (with room for rounding) and, for outlined shapes not snapped,
// within the tight reach of their fluttered centre. Every listed piece casts
// its shadow on the way.
uvec3 pickPieces(vec2 P, vec2 C, bool shadowBand, inout float floorShadow) {
    // Snapped pieces drop flutter and squeeze; a negative step would stretch.
    bool tight = kOutlined && mQuant <= 0.5 && lastDt >= 0.0;
    bool right = uv.x >= tileMid.x;
    bool top = uv.y >= tileMid.y;
    uvec3 pending = top ? (right ? quarterMask[3] : quarterMask[2]) : (right ? quarterMask[1] : quarterMask[0]);
    uvec3 drawn = uvec3(0u);
    if (any(notEqual(pending, uvec3(0u)))) do {
        int i = TakeFirst(pending);
        Piece pc = fetchPiece(i, C);
        vec2 dp0 = P - pc.cp;
        castShadow(floorShadow, pc, i, P, shadowBand);

        float wide = abs(pc.ext) * 1.001 + 1e-5;  // the shading loop's test, with room for rounding
        if (dot(dp0, dp0) > wide * wide) continue;
        if (tight) {
            float life = lifeOf(i);
            float sz = sizeNow(pc, life, endBlur(life));
            vec2 dp = dp0 - flutter(pc, (1.0 - life) * mLife);
            float reach = kTightReach * sz * (1.0 + blurLength(pc, sz));
            if (sz >= 1e-4 && dot(dp, dp) >= reach * reach) continue;
        }
        drawn[i / 32] |= 1u << uint(i % 32);
    } while (any(notEqual(pending, uvec3(0u))));
    return drawn;
}
#endif

// A piece at one pixel, in the piece's own frame.
struct Local {
    float age, ph;    // seconds since birth; the piece's own phase
    float endB;       // the end-of-life blur
    float sz;         // size now
    vec2 dp;          // from the centre: fluttered, squeezed by the shutter, or snapped
    float blurLen;    // the shutter's stretch
    vec2 l;           // dp turned with the piece, in sizes
    vec2 lf;          // l with the tilt's foreshortening undone
    float fore;       // the foreshortening across the piece
    vec3 n;           // the face's normal
    float dif;        // key light on the face
    float backside;   // darker when the back faces the camera
    vec2 tile, tuv;   // the piece's atlas tile, and where lf falls in it
};

Local atPixel(Piece pc, vec4 S1, int i, vec2 P, vec2 dp0) {
    Local q;
    q.age = (1.0 - S1.r) * mLife;
    q.ph = pc.S2.g;
    q.endB = endBlur(S1.r);
    q.sz = sizeNow(pc, S1.r, q.endB);
    q.dp = dp0 - flutter(pc, q.age);

    // One frame of shutter: squeeze the piece along its travel, which draws
    // it longer. Drops and sparks stretch themselves.
    q.blurLen = blurLength(pc, q.sz);
    if (pc.spd > 1e-4 && mShape != 3 && mShape != 6) {
        vec2 e = pc.vP / pc.spd;
        q.dp -= e * dot(q.dp, e) * (1.0 - 1.0 / (1.0 + q.blurLen));
    }
    if (mQuant > 0.5) {
        // Snap the centre to a grid of the piece's own size; flutter and blur go.
        float g = max(q.sz, 0.004);
        q.dp = P - (floor(pc.cp / g) + 0.5) * g;
    }

    float ang = S1.b + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * q.age + q.ph * 1.3) : 0.0);
    float tilt = pc.S3.b + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * q.age + q.ph) : 0.0);
    float ct = cos(tilt);
    q.fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);  // leaves glide mostly face-on
    float ca = cos(ang);
    float sa = sin(ang);
    q.l = vec2(ca * q.dp.x + sa * q.dp.y, -sa * q.dp.x + ca * q.dp.y) / q.sz;
    q.lf = vec2(q.l.x / q.fore, q.l.y);

    q.n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
    q.dif = abs(dot(q.n, Lk));
    q.backside = ct < 0.0 ? 0.62 : 1.0;

    q.tile = vec2(float(i % 12), float(i / 12));
    q.tuv = clamp(q.lf * 0.5 + 0.5, 0.02, 0.98);
    return q;
}

// ---- shapes ----

// What a shape gives a pixel: coverage, colour (premultiplied), how much of
// its side face shows, and how much it glows.
struct Surface {
    float m;
    vec4 c;
    float thick;
    float emissive;
};

Surface tornFragment(Local q) {
    float th = satan(q.lf.y, q.lf.x);
    float rr = 0.72 + 0.14 * sin(th * 3.0 + q.ph) + 0.08 * sin(th * 5.0 + q.ph * 1.7);
    float r = length(q.lf);
    float m = 1.0 - smoothstep(rr - 0.06, rr, r);
    float thick = smoothstep(rr - 0.12 - (1.0 - q.fore) * 0.25, rr - 0.04, r) * 0.35;
    return Surface(m, Atlas(q.tile, q.tuv), thick, 0.0);
}

// A faceted polygon with 3, 4 or 5 sides.
Surface polygon(Local q) {
    float nn = 3.0 + floor(fract(q.ph * 0.37) * 3.0);
    float th = satan(q.lf.y, q.lf.x) + q.ph;
    float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
    float r = length(q.lf);
    float m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    float thick = smoothstep(0.82 * rp - 0.1 - (1.0 - q.fore) * 0.35, 0.82 * rp - 0.02, r);
    vec4 c = Atlas(q.tile, q.tuv);
    c.rgb += 0.3 * thick * c.a;  // a cut edge catches light
    return Surface(m, c, thick, 0.0);
}

Surface leaf(Local q) {
    float w = 0.42 * pow(max(1.0 - q.lf.y * q.lf.y, 0.0), 0.7);
    float m = (1.0 - smoothstep(w - 0.05, w, abs(q.lf.x))) * step(abs(q.lf.y), 1.0);
    float thick = smoothstep(w - 0.1, w - 0.02, abs(q.lf.x)) * 0.25;
    vec4 c = Atlas(q.tile, q.tuv);
    c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, q.lf.x);
    c.rgb += vec3(0.12, 0.14, 0.05) * exp(-q.lf.x * q.lf.x * 90.0) * c.a;  // the midrib
    return Surface(m, c, thick, 0.0);
}

// A drop: a small sphere, lit by itself, with a clear body and a bright rim
// reflecting the room.
Surface drop(Local q, Piece pc, vec3 env) {
    vec2 e = pc.spd > 1e-4 ? pc.vP / pc.spd : vec2(0.0, -1.0);
    vec2 d = vec2(dot(q.dp, e), e.x * q.dp.y - e.y * q.dp.x) / q.sz;
    d.x /= 1.0 + mStretch * pc.spd * 8.0 + q.blurLen;
    float r = length(d);
    float m = 1.0 - smoothstep(0.85, 1.0, r);
    vec3 body = unpm(Atlas(q.tile, vec2(0.5)), vec3(0.6));
    vec3 nd = vec3(d * 0.9, sqrt(max(1.0 - dot(d, d) * 0.81, 0.0)));
    float rim = 1.0 - nd.z;
    float fr = rim * rim * rim;
    vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
    col += pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
    return Surface(m, vec4(col, 0.85 + 0.15 * fr), 0.0, 0.0);
}

// A gas puff: three soft lobes rolling around each other.
Surface gasPuff(Local q) {
    float rot = q.age * (0.6 + 0.4 * fract(q.ph));
    vec2 o1 = vec2(cos(q.ph + rot), sin(q.ph + rot)) * 0.45;
    vec2 o2 = vec2(cos(q.ph * 1.7 - rot), sin(q.ph * 1.7 - rot)) * 0.4;
    vec2 d1 = q.l - o1;
    vec2 d2 = q.l - o2;
    float m = (exp(-dot(q.l, q.l) * 2.2) + 0.7 * exp(-dot(d1, d1) * 3.0) + 0.6 * exp(-dot(d2, d2) * 3.5)) * 0.32;
    vec4 c = Atlas(q.tile, clamp(q.l * 0.15 + 0.5, 0.02, 0.98));
    return Surface(m, vec4(unpm(c, vec3(0.5)), 1.0), 0.0, mAdditive);
}

// A light: a core with a four-point star.
Surface light(Local q) {
    float r = length(q.l);
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(q.ph)) + q.ph * 5.0);
    float m = (exp(-r * r * 14.0) + (exp(-abs(q.l.x) * 22.0) * exp(-q.l.y * q.l.y * 1.5) +
                                     exp(-abs(q.l.y) * 22.0) * exp(-q.l.x * q.l.x * 1.5)) * 0.5) *
              mix(1.0, tw, mTwinkle);
    vec4 c = Atlas(q.tile, vec2(0.5));
    return Surface(m, vec4(mix(unpm(c, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0), 0.0, 1.0);
}

// A spark: a streak along the direction of travel that cools from white
// through orange to red.
Surface spark(Local q, Piece pc) {
    vec2 e = pc.spd > 1e-4 ? pc.vP / pc.spd : vec2(0.0, 1.0);
    vec2 d = vec2(dot(q.dp, e), e.x * q.dp.y - e.y * q.dp.x) / q.sz;
    float len = 1.0 + mStretch * pc.spd * 14.0 + q.blurLen;
    float along = clamp(d.x / len, -1.0, 0.3);
    float m = exp(-d.y * d.y * 6.0) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, d.x / len));
    m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + q.ph * 7.0), mTwinkle);
    vec4 c = Atlas(q.tile, vec2(0.5));
    float cool = smoothstep(0.0, 1.0, q.age / max(mLife, 1e-3));
    vec3 col = mix(mix(unpm(c, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8, vec3(1.0, 0.35, 0.08),
                   cool * 0.6);
    return Surface(m, vec4(col, 1.0), 0.0, 1.0);
}

Surface grain(Local q, int i) {
    float m = 1.0 - smoothstep(0.7, 1.0, length(q.l));
    vec4 c = Atlas(q.tile, vec2(0.5));
    return Surface(m, vec4(unpm(c, vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0), 0.0, 0.0);
}

// A digital pixel: a hard square (pixelOff leaves some out).
Surface digitalPixel(Local q) {
    vec2 lq = q.dp / q.sz;
    float M = max(abs(lq.x), abs(lq.y));
    return Surface(step(M, 0.7), Atlas(q.tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98)), step(0.55, M) * 0.4, 0.0);
}

// About one digital pixel in six is off, chosen 15 times a second.
bool pixelOff(int i) { return h21(vec2(float(i), floor(ptime * 15.0))) < 0.18; }

Surface shapeAt(Local q, Piece pc, int i, vec3 env) {
    if (mShape == 0) return tornFragment(q);
    if (mShape == 1) return polygon(q);
    if (mShape == 2) return leaf(q);
    if (mShape == 3) return drop(q, pc, env);
    if (mShape == 4) return gasPuff(q);
    if (mShape == 5) return light(q);
    if (mShape == 6) return spark(q, pc);
    if (mShape == 7) return grain(q, i);
    return digitalPixel(q);
}

// ---- light and fading ----

// Lit like a flat object in the room, from the key light, the light bounced
// from the effect around the pixel (env) and from the floor below it.
vec4 litFlat(Surface s, Local q, Piece pc, vec3 env, vec4 floorTap) {
    vec3 alb = unpm(s.c, vec3(0.5));
    float nearFloor = exp(-max(pc.S0.g - 0.03, 0.0) * 10.0);
    vec3 floorBounce = unpm(floorTap, env) * 0.25 * nearFloor;  // light bounced up from the floor
    vec3 col = alb * (0.34 + 0.8 * q.dif) * q.backside + env * alb * 0.45 + floorBounce * alb;
    col = mix(col, col * 0.55, s.thick);  // the side face is in shade
    bool shiny = mShape == 1 || mShape == 3 || mShape == 8;
    if (shiny) col += pow(max(dot(reflect(-Lk, q.n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
    return vec4(min(col, 1.0) * s.c.a, s.c.a);
}

// The shape's coverage as the pixel gets it: gas keeps its mass as it grows,
// a light has a halo, the end of life melts the piece into a blob, depth of
// field softens it, and it fades out at the end, thinner when blurred.
float coverage(float m, Local q, Piece pc, float life) {
    if (mShape == 4) {
        float grow = 1.0 + mExpand * (1.0 - life);
        m /= grow * grow;
    }
    if (mShape == 5) m += 0.18 / (1.0 + dot(q.l, q.l) * 10.0);  // halo

    float rb = length(q.lf);
    float blob = exp(-rb * rb * 1.6) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, q.endB) * (1.0 - 0.85 * q.endB);

    float dof = clamp(abs(pc.S3.r) * 0.35, 0.0, 0.6);
    m *= 1.0 - dof * 0.35;
    return m * (smoothstep(0.0, 0.3, life) / (1.0 + q.blurLen * 0.3));
}

void main() {
    vec4 f = Fx(uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 C = vec2(aspect * 0.5, 0.5);
    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    float floorShadow = 0.0;
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    bool shadowBand = uv.y < 0.08;  // the contact shadow only ever reaches the bottom 8 %

    // The light bounced from the effect around this pixel is the same for every
    // piece: fetched once, by the first piece that reaches the pixel.
    bool haveEnv = false;
    vec3 env = vec3(0.0);
    vec4 floorTap = vec4(0.0);

#if FX_TIGHT_REACH
    uvec3 pending = pickPieces(P, C, shadowBand, floorShadow);
    if (any(notEqual(pending, uvec3(0u)))) do {
#else
    // Only the pieces the tile lists are visited, in index order. The loop
    // tests at its end: a drawn tile lists at least one piece, and a software
    // rasteriser would run a test-first loop's body once more with every lane
    // masked off.
    uvec3 pending = tileMask;
    do {
#endif
        int i = TakeFirst(pending);
        // Culling first: three fetches and a distance test, nothing else, since
        // without the picking this runs for every listed piece at every pixel.
        Piece pc = fetchPiece(i, C);
        vec2 dp0 = P - pc.cp;
#if !FX_TIGHT_REACH
        // The shadow reaches beyond the piece's own extent, so it comes before the cull.
        castShadow(floorShadow, pc, i, P, shadowBand);
#endif
        if (dot(dp0, dp0) > pc.ext * pc.ext) continue;
        if (mShape == 8 && pixelOff(i)) continue;
        vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);

        if (!haveEnv) {
            vec2 ex = vec2(0.05 / aspect, 0.0);
            vec2 ey = vec2(0.0, 0.05);
            vec4 envS = Fx(uv + ex) + Fx(uv - ex) + Fx(uv + ey) + Fx(uv - ey);
            env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
            floorTap = Fx(vec2(uv.x, 0.04));
            haveEnv = true;
        }

        Local q = atPixel(pc, S1, i, P, dp0);
        Surface s = shapeAt(q, pc, i, env);
        // The drop and the glowing shapes light themselves.
        vec4 c = s.emissive < 0.5 && mShape != 3 ? litFlat(s, q, pc, env, floorTap) : s.c;
        c.rgb *= 0.72 + 0.56 * fract(q.ph * 3.17);  // variety between pieces
        float dz = pc.S3.r;
        if (dz > 0.0) c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);  // far pieces are dimmer
        float m = coverage(s.m, q, pc, S1.r);
        if (m <= 0.001) continue;

        bool isFront = dz < -0.05;  // flying at the camera: passes in front of the body
        if (s.emissive > 0.0) {
            if (isFront)
                glowF += c.rgb * m * s.emissive;
            else
                glowB += c.rgb * m * s.emissive;
            c *= 1.0 - s.emissive;
        }
        c *= m;
        // Higher indices land on top within a layer.
        if (isFront)
            front = c + front * (1.0 - c.a);
        else
            back = c + back * (1.0 - c.a);
    } while (any(notEqual(pending, uvec3(0u))));

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind += vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    // The effect lies over everything behind it: the back layer, its glow and
    // the floor shadow show only where the effect is transparent.
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, 0.0, o.a), o.a);  // always a valid premultiplied colour
}
