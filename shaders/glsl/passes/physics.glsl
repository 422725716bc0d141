#version 410 core
// Physics field, second draw: both states at once, from the previous ones and
// the signal differences of the first draw. Output 0 is the spring state (rg
// spring velocity, b mask g, a mask a: the tracking signal the next frame
// differentiates against); output 1 the body state (rg body velocity in uv/s,
// ba spring displacement in uv).
uniform sampler2D fieldTex;   // the smoothed mask field
uniform sampler2D physTex;    // previous body velocity and displacement
uniform sampler2D physVTex;   // previous spring velocity and tracking signal
uniform sampler2D signalTex;  // the first draw's differences, `signalPad` texels of border
uniform vec2 fieldTexel;      // (1/480, 1/H)
uniform float signalPad;
uniform float dt;             // frame interval, 1/240 .. 1/15 s, never 0
uniform float warm;           // 1 once the previous signal is valid
uniform float inertia;        // how hard the body's acceleration drives the spring
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 bodyOut;

void main() {
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Lucas-Kanade over a 5 x 5 window: solving for both components at once
    // resolves the aperture problem of pure normal flow.
    // The window's taps sit 1.5 texels apart, between texels: the signal
    // texture blends its differences there exactly as the field's own taps
    // would blend the signal.
    vec2 signalScale = 1.0 / vec2(textureSize(signalTex, 0));
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec3 d = texture(signalTex, (q / e + signalPad) * signalScale).rgb;
            vec2 g = d.rg / (2.0 * e);
            float t = d.b / dt;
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

    springOut = finiteOr(vec4(sv * warm, F.g, F.a), vec4(0.0));
    bodyOut = finiteOr(vec4(vel, D * warm), vec4(0.0));
}
