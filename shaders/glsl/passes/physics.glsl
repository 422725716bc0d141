#version 410 core
// Physics field, drawn twice per frame from the same inputs. Stage 0 writes the
// spring state (rg spring velocity, b mask g, a mask a: the tracking signal the
// next frame differentiates against); stage 1 writes the body state
// (rg body velocity in uv/s, ba spring displacement in uv).
uniform sampler2D fieldTex;  // the smoothed mask field
uniform sampler2D physTex;   // previous body velocity and displacement
uniform sampler2D physVTex;  // previous spring velocity and tracking signal
uniform vec2 fieldTexel;     // (1/480, 1/H)
uniform float dt;            // frame interval, 1/240 .. 1/15 s, never 0
uniform float warm;          // 1 once the previous signal is valid
uniform float inertia;       // how hard the body's acceleration drives the spring
uniform float stage;         // 0 spring state, 1 body state
in vec2 uv;
out vec4 fragColor;

// A non-finite value (a poisoned input texel or parameter) is never stored:
// fed back frame after frame, it would stay in the history for good.
vec4 finiteOr(vec4 v, vec4 fallback) {
    return mix(v, fallback, bvec4(vec4(isnan(v)) + vec4(isinf(v))));
}

// Small-blurred mask plus a quarter of the luma: smooth enough to differentiate,
// and textured where the mask alone is flat.
float sig(vec2 q) {
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Lucas-Kanade over a 5 x 5 window: solving for both components at once
    // resolves the aperture problem of pure normal flow.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2(sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0)),
                          sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e);
            vec4 vq = texture(physVTex, q);
            float t = (sig(q) - (0.75 * vq.b + 0.25 * vq.a)) / dt;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;  // Tikhonov: keeps the solve stable where one direction is flat
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Keying and sensor noise below 0.03 uv/s is not motion.
    vn *= smoothstep(0.03, 0.09, length(vn));
    // Flow is trusted only where there is structure to track.
    float wc = smoothstep(20.0, 200.0, tr) * warm;

    // Neighbour spread, preferring velocities from inside the body so limbs move as a whole.
    vec2 nbrSum = vec2(0.0);
    float nbrWeight = 0.0;
    for (int m = 0; m < 8; ++m) {
        float a = 6.2831853 * float(m) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float wm = 0.3 + texture(fieldTex, q).g;
        nbrSum += texture(physTex, q).rg * wm;
        nbrWeight += wm;
    }
    vec2 nbr = nbrSum / nbrWeight;

    float inside = smoothstep(0.3, 0.7, F.g);
    // Time constant 0.25 s outside the body, 0.67 s inside.
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * wc) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    // Spring at about 1.6 Hz with damping ratio 0.35, for a visible overshoot;
    // semi-implicit Euler, driven against the body's acceleration.
    const float K = 101.0;
    float C = 2.0 * 0.35 * sqrt(K);
    vec2 sv = Vp.rg + (-K * Pp.ba - C * Vp.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    fragColor = finiteOr(stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm), vec4(0.0));
}
