#version 410 core
// Advances the 96 debris pieces by one frame. Piece i is texel (i, 0) of four
// 96 x 1 RGBA32F state textures, one per stage:
//   s0Tex  rg position (uv, origin bottom-left), ba velocity (uv per second)
//   s1Tex  r life (1 at birth, alive while > 0), g own gravity (frame heights
//          per s^2, positive falls), b in-plane angle, a spin (radians per s)
//   s2Tex  r size (half-extent, frame heights), g phase 0..97, b 1.0 in the
//          frame of birth, a life-span factor (0 before the first birth)
//   s3Tex  r depth (negative towards the camera), g depth velocity,
//          b tilt (flip about the piece's own axis), a tilt speed
// The program runs once per stage and every run computes the whole update, so
// that no run needs multiple render targets; `stage` only picks what is
// written, which keeps the four runs bit-identical.
uniform sampler2D fxTex;      // this frame's effect picture, premultiplied
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;    // rg body velocity (uv per second)
uniform sampler2D fieldTex;   // r mask, g small blur, b large blur
uniform sampler2D motionTex;  // r motion history; the mask field again when there is no motion field

uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float aspect;
uniform float stage;

uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide;
uniform float mFloor;

in vec2 uv;
out vec4 fragColor;

float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// Explicit level 0 everywhere: the fields have no mipmaps, and lookups inside
// branches must not depend on derivatives.
vec4 Field(vec2 p) { return textureLod(fieldTex, p, 0.0); }

// Central differences of the wide blur; it points into the body.
vec2 WideBlurGradient(vec2 p) {
    const float h = 0.004;
    return vec2(Field(p + vec2(h, 0.0)).b - Field(p - vec2(h, 0.0)).b,
                Field(p + vec2(0.0, h)).b - Field(p - vec2(0.0, h)).b);
}

void main() {
    int index = int(gl_FragCoord.x);
    float i = float(index);
    vec4 S0 = texelFetch(s0Tex, ivec2(index, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(index, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(index, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(index, 0), 0);

    vec2 pos = S0.rg;
    vec2 vel = S0.ba;
    float life = S1.r, grav = S1.g, ang = S1.b, spin = S1.a;
    float size = S2.r, sd = S2.g;
    float spawned = 0.0;
    float lifeS = S2.a > 0.1 ? S2.a : 1.0;  // 0 until the first birth
    float z = S3.r, vz = S3.g, tilt = S3.b, tspd = S3.a;

    if (life > 0.0) {
        // Drag towards the terminal velocity, solved exactly so that the path
        // does not depend on the frame rate. Bigger pieces keep their speed
        // longer and so fall visibly faster.
        float mid = 0.5 * (mSizeMin + mSizeMax);
        float tau = mTau * clamp(size / max(mid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 vOld = vel;
        vel = gv + (vOld - gv) * k;
        vel += vec2(h21(vec2(i, seed)) - 0.5, h21(vec2(seed, i + 5.0)) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) *
               sqrt(dt) * 4.0;
        // vOld on purpose: the turbulence kick moves the piece from the next frame on.
        pos += gv * dt + (vOld - gv) * tau * (1.0 - k);

        // The moving body, only near the performer's depth and not on the body a
        // piece has just broken off.
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 Fc = Field(pos);
            if (Fc.r > 0.5) {
                vec2 gn = WideBlurGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gl = length(gP);
                if (gl > 1e-6) {
                    vec2 n = -gP / gl;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = 1.6 * textureLod(physTex, pos, 0.0).rg;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        // Grazing hits make the piece tumble.
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tspd += abs(vn) * 6.0 * fr;
                        // The piece leaves with the limb's momentum plus its own bounce.
                        vP = bP + vr;
                        vel = vec2(vP.x / aspect, vP.y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // Pieces that barely fall or rise ignore the floor.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;  // too slow to bounce again: settled
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                // Lie down flat, a quarter of the way per frame.
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);
            }
        }

        // Side walls; there is none at the top.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);

        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);
        // More room above the frame than below it, for rising pieces.
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (h21(vec2(i, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // Birth: pieces break only off the body's outline where it moves, from
        // the effect's opaque picture. Bounded search over random points.
        for (int k = 0; k < 24; ++k) {
            float fk = float(k);
            vec2 c = vec2(h21(vec2(i * 1.37 + fk, seed * 1.1)), h21(vec2(fk * 2.11 + i, seed * 1.7 + 3.0)));
            vec2 bv = 1.6 * textureLod(physTex, c, 0.0).rg;
            float spd = length(bv * vec2(aspect, 1.0));  // frame heights per second
            float edge = 1.0 - abs(Field(c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? textureLod(motionTex, c, 0.0).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || textureLod(fxTex, c, 0.0).a < 0.6) continue;

            vec2 gn = WideBlurGradient(c);
            float gl = length(gn);
            vec2 nout = gl > 1e-5 ? -gn / gl : vec2(0.0);
            // A slow underside of the body lets drops fall.
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip) continue;
            if (drip && h21(vec2(i + 3.0, seed * 2.3)) > 0.25) continue;

            vec4 hh = vec4(h21(vec2(i, seed + 7.0)), h21(vec2(i + 9.0, seed)), h21(vec2(seed, i * 3.0)),
                           h21(vec2(seed * 0.7, i + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);  // 0 for a gentle move, 1 for a violent one

            pos = c;
            vec2 base = bv * mInherit * inertia;
            if (drip) {
                vel = vec2(0.0, -0.05);
            } else {
                vel = base + nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / aspect, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
            }
            z = 0.0;
            vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            life = 1.0;
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            ang = 0.0;
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tilt = 0.0;
            tspd = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            float mid = 0.5 * (mSizeMin + mSizeMax);
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(mid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);  // wide log-normal spread: tiny bits and a few big chunks
            size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);

            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(mid, 1e-4), 0.4, 2.5);
            if (!drip) vel = (vel - base) / sqrt(massK) + base * (0.7 + 0.6 * fract(hh.y * 5.3));

            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            sd = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    // A piece whose state is not finite (a poisoned field or parameter) dies
    // rather than keep the poison for its whole life. Every stage sees the same
    // state, so all four runs agree.
    vec4 n0 = vec4(pos, vel), n1 = vec4(life, grav, ang, spin), n2 = vec4(size, sd, spawned, lifeS),
         n3 = vec4(z, vz, tilt, tspd);
    bvec4 bad = bvec4(vec4(isnan(n0)) + vec4(isinf(n0)) + vec4(isnan(n1)) + vec4(isinf(n1)) + vec4(isnan(n2)) +
                      vec4(isinf(n2)) + vec4(isnan(n3)) + vec4(isinf(n3)));
    if (any(bad)) {
        pos = vel = vec2(0.0);
        life = grav = ang = spin = size = sd = spawned = lifeS = z = vz = tilt = tspd = 0.0;
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, ang, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, sd, spawned, lifeS);
    else
        fragColor = vec4(z, vz, tilt, tspd);
}
