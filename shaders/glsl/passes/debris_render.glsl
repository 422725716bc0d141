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

// Takes the lowest-numbered piece off a list (bit j of component w is piece
// 32 w + j): pieces are visited in index order, so higher ones land on top.
int TakeFirst(inout uvec3 pending) {
    int word = pending.x != 0u ? 0 : (pending.y != 0u ? 1 : 2);
    int i = word * 32 + findLSB(pending[word]);
    pending[word] &= pending[word] - 1u;
    return i;
}

// Where a piece shows this frame, from its state: nearer pieces look bigger
// (persp); cp is its centre and vP its velocity in aspect space, sz0 its size,
// and ext the reach the shading loop culls with. The reach includes the
// largest flutter, which sways a piece by an amount that grows with persp like
// its size: nearer than the performer the allowance grows with it (else a near
// leaf is cut along a straight edge); at or beyond the performer it stays.
void seePiece(vec4 S0, vec4 S2, vec4 S3, vec2 C, out float persp, out vec2 cp, out vec2 vP, out float spd,
              out float sz0, out float ext) {
    persp = DCAM / max(DCAM + S3.r, 0.35);
    cp = C + (vec2(S0.r * aspect, S0.g) - C) * persp;
    vP = vec2(S0.b * aspect, S0.a) * persp;
    spd = length(vP);
    sz0 = S2.r * persp;
    ext = (sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 * max(persp, 1.0) +
           spd * lastDt * 1.5) *
          FX_REACH_SCALE;
}

// The soft contact shadow of a piece hgt above the floor line, at a pixel of
// the floor band; a dead piece casts none.
float contactShadow(vec2 P, vec2 cp, float hgt, float sz0, float life) {
    vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
    return exp(-dot(sp, sp) / max(sz0 * sz0 * 2.0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) * step(0.001, life) * 0.5;
}

// Explicit level 0: lookups sit in per-piece branches, where derivatives are
// undefined, and none of these textures has mipmaps.
vec4 Fx(vec2 p) { return textureLod(fxTex, p, 0.0); }
vec4 Atlas(vec2 tile, vec2 x) { return textureLod(atlasTex, (tile + x) / vec2(12.0, 8.0), 0.0); }

void main() {
    vec4 f = Fx(uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 C = vec2(aspect * 0.5, 0.5);
    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    float floorShadow = 0.0;
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    bool shiny = mShape == 1 || mShape == 3 || mShape == 8;
    bool shadowBand = uv.y < 0.08;  // the contact shadow only ever reaches the bottom 8 %

    // The light bounced from the effect around this pixel is the same for every
    // piece: fetched once, by the first piece that reaches the pixel.
    bool haveEnv = false;
    vec3 env = vec3(0.0);
    vec4 floorTap = vec4(0.0);

#if FX_TIGHT_REACH
    // Snapped pieces drop flutter and squeeze; a negative step would stretch.
    bool tight = kOutlined && mQuant <= 0.5 && lastDt >= 0.0;
    bool right = uv.x >= tileMid.x;
    bool top = uv.y >= tileMid.y;
    uvec3 pending = top ? (right ? quarterMask[3] : quarterMask[2]) : (right ? quarterMask[1] : quarterMask[0]);
    uvec3 drawn = uvec3(0u);
    if (any(notEqual(pending, uvec3(0u)))) do {
        int i = TakeFirst(pending);
        ivec2 ti = ivec2(i, 0);
        vec4 S0 = texelFetch(s0Tex, ti, 0);
        vec4 S2 = texelFetch(s2Tex, ti, 0);
        vec4 S3 = texelFetch(s3Tex, ti, 0);
        float persp, spd, sz0, ext;
        vec2 cp, vP;
        seePiece(S0, S2, S3, C, persp, cp, vP, spd, sz0, ext);
        vec2 dp0 = P - cp;

        // Every listed piece casts its shadow, whether or not it draws here.
        float hgt = S0.g - 0.03;
        if (shadowBand && hgt < 0.2)
            floorShadow = max(floorShadow, contactShadow(P, cp, hgt, sz0, texelFetch(s1Tex, ti, 0).r));

        float wide = abs(ext) * 1.001 + 1e-5;  // the shading loop's test, with room for rounding
        if (dot(dp0, dp0) > wide * wide) continue;
        if (tight) {
            float life = texelFetch(s1Tex, ti, 0).r;
            float endB = 1.0 - smoothstep(0.0, 0.5, life);
            float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
            vec2 fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * (1.0 - life) * mLife + S2.g), 0.0) * persp;
            vec2 dp = dp0 - fl;
            float reach = kTightReach * sz * (1.0 + spd * lastDt * 0.5 / max(sz, 1e-4));
            if (sz >= 1e-4 && dot(dp, dp) >= reach * reach) continue;
        }
        drawn[i / 32] |= 1u << uint(i % 32);
    } while (any(notEqual(pending, uvec3(0u))));
    pending = drawn;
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
        ivec2 ti = ivec2(i, 0);
        vec4 S0 = texelFetch(s0Tex, ti, 0);
        vec4 S2 = texelFetch(s2Tex, ti, 0);
        vec4 S3 = texelFetch(s3Tex, ti, 0);
        float persp, spd, sz0, ext;
        vec2 cp, vP;
        seePiece(S0, S2, S3, C, persp, cp, vP, spd, sz0, ext);
        vec2 dp0 = P - cp;

#if !FX_TIGHT_REACH
        // The shadow reaches beyond the piece's own extent, so it comes before the cull.
        float hgt = S0.g - 0.03;
        if (shadowBand && hgt < 0.2)
            floorShadow = max(floorShadow, contactShadow(P, cp, hgt, sz0, texelFetch(s1Tex, ti, 0).r));
#endif

        if (dot(dp0, dp0) > ext * ext) continue;
        vec4 S1 = texelFetch(s1Tex, ti, 0);

        if (!haveEnv) {
            vec2 ex = vec2(0.05 / aspect, 0.0);
            vec2 ey = vec2(0.0, 0.05);
            vec4 envS = Fx(uv + ex) + Fx(uv - ex) + Fx(uv + ey) + Fx(uv - ey);
            env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
            floorTap = Fx(vec2(uv.x, 0.04));
            haveEnv = true;
        }

        float age = (1.0 - S1.r) * mLife;
        float ph = S2.g;
        // Rises over the last half of the life: the piece melts into a blur, then is gone.
        float endB = 1.0 - smoothstep(0.0, 0.5, S1.r);
        float sz = sz0 * (1.0 + mExpand * (1.0 - S1.r)) * (1.0 + 0.35 * endB);

        vec2 fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;
        vec2 dp = dp0 - fl;

        // One frame of shutter: squeeze the piece along its travel, which draws
        // it longer. Drops and sparks stretch themselves below.
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        if (spd > 1e-4 && mShape != 3 && mShape != 6) {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }
        if (mQuant > 0.5) {
            // Snap the centre to a grid of the piece's own size; flutter and blur go.
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }

        float ang = S1.b + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
        float tilt = S3.b + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);
        float ct = cos(tilt);
        float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);  // leaves glide mostly face-on
        float ca = cos(ang);
        float sa = sin(ang);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);

        vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
        float dif = abs(dot(n, Lk));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        float m = 0.0;  // coverage
        vec2 tile = vec2(float(i % 12), float(i / 12));
        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        float emissive = 0.0;
        float thick = 0.0;  // how much of the side face shows
        vec4 c;

        if (mShape == 0) {  // torn fragment
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(th * 3.0 + ph) + 0.08 * sin(th * 5.0 + ph * 1.7);
            float r = length(lf);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
            c = Atlas(tile, tuv);
        } else if (mShape == 1) {  // faceted polygon with 3, 4 or 5 sides
            float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
            float r = length(lf);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
            c = Atlas(tile, tuv);
            c.rgb += 0.3 * thick * c.a;  // a cut edge catches light
        } else if (mShape == 2) {  // leaf
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
            thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
            c = Atlas(tile, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;  // the midrib
        } else if (mShape == 3) {  // drop: a small lit sphere
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
            float r = length(q);
            m = 1.0 - smoothstep(0.85, 1.0, r);
            c = Atlas(tile, vec2(0.5));
            vec3 body = unpm(c, vec3(0.6));
            vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
            float rim = 1.0 - nd.z;
            float fr = rim * rim * rim;
            // Clear body, bright rim reflecting the room.
            vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
            col += pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
            c = vec4(col, 0.85 + 0.15 * fr);
            n = nd;
            dif = 1.0;
            backside = 1.0;
        } else if (mShape == 4) {  // gas puff: three soft lobes rolling around each other
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
            vec2 o2 = vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4;
            vec2 d1 = l - o1;
            vec2 d2 = l - o2;
            m = (exp(-dot(l, l) * 2.2) + 0.7 * exp(-dot(d1, d1) * 3.0) + 0.6 * exp(-dot(d2, d2) * 3.5)) * 0.32;
            c = Atlas(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98));
            c = vec4(unpm(c, vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (mShape == 5) {  // light: a core with a four-point star
            float r = length(l);
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
            m = (exp(-r * r * 14.0) + (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) +
                                       exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
                mix(1.0, tw, mTwinkle);
            c = Atlas(tile, vec2(0.5));
            c = vec4(mix(unpm(c, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
            emissive = 1.0;
        } else if (mShape == 6) {  // spark: a streak along the direction of travel
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            float len = 1.0 + mStretch * spd * 14.0 + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
            m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle);
            c = Atlas(tile, vec2(0.5));
            // Sparks cool from white through orange to red.
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
            c = vec4(mix(mix(unpm(c, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8, vec3(1.0, 0.35, 0.08),
                         cool * 0.6),
                     1.0);
            emissive = 1.0;
        } else if (mShape == 7) {  // grain
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = Atlas(tile, vec2(0.5));
            c = vec4(unpm(c, vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
        } else {  // digital pixel: a hard square, about one in six off, chosen 15 times a second
            if (h21(vec2(float(i), floor(ptime * 15.0))) < 0.18) continue;
            vec2 lq = dp / sz;
            float M = max(abs(lq.x), abs(lq.y));
            m = step(M, 0.7);
            thick = step(0.55, M) * 0.4;
            c = Atlas(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
        }

        // Lit like a flat object in the room; the drop and glowing shapes light themselves.
        if (emissive < 0.5 && mShape != 3) {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-max(S0.g - 0.03, 0.0) * 10.0);
            vec3 floorBounce = unpm(floorTap, env) * 0.25 * nearFloor;  // light bounced up from the floor
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
            col = mix(col, col * 0.55, thick);  // the side face is in shade
            if (shiny) col += pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
            c = vec4(min(col, 1.0) * c.a, c.a);
        }

        c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);  // variety between pieces

        if (mShape == 4) {  // gas keeps its mass over a bigger area
            float grow = 1.0 + mExpand * (1.0 - S1.r);
            m /= grow * grow;
        }
        if (mShape == 5) m += 0.18 / (1.0 + dot(l, l) * 10.0);  // halo

        float rb = length(lf);
        float blob = exp(-rb * rb * 1.6) * 0.85;
        m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

        float dz = S3.r;
        float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
        m *= 1.0 - dof * 0.35;
        if (dz > 0.0) c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);  // far pieces are dimmer

        m *= smoothstep(0.0, 0.3, S1.r) / (1.0 + blurLen * 0.3);  // fade out; thinner when blurred
        if (m <= 0.001) continue;

        bool isFront = dz < -0.05;  // flying at the camera: passes in front of the body
        if (emissive > 0.0) {
            if (isFront)
                glowF += c.rgb * m * emissive;
            else
                glowB += c.rgb * m * emissive;
            c *= 1.0 - emissive;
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
