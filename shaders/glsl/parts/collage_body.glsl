
// ---- ORBA helpers ----
// Shared by the effect bodies built on this block. SETUP is the first
// statement of main: uv over the visible picture, P space, one pixel in uv,
// and the input at uv (premultiplied s4, coverage a, straight s, luma L).
// The collage's main below uses only part of the block; tick, rgb2hsv, hueRGB,
// contrastF, edgeMag, blurR and vor are kept on purpose for other bodies built
// on it. A function no main calls costs nothing: the compiler drops it.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }
float tick(float r) { return floor(time * r); }
// Film grain that changes every frame.
float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }

// Branchless RGB to HSV; the 1e-10 terms keep grey and black finite.
vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel magnitude of the luma with taps r pixels apart.
float edgeMag(vec2 uv, float r) {
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y));
    float tc = LU(uv + vec2(0.0, o.y));
    float tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0));
    float mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y));
    float bc = LU(uv + vec2(0.0, -o.y));
    float br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

// Ring blur of radius r pixels: the centre plus two rings of eight taps.
vec3 blurR(vec2 uv, float r) {
    vec3 sum = 2.0 * S(uv);
    float weight = 2.0;
    for (int i = 0; i < 8; ++i) {
        float angle = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(angle), sin(angle)) / resolution;
        sum += S(uv + d * r) + 1.5 * S(uv + d * r * 0.5);
        weight += 2.5;
    }
    return sum / weight;
}

// Voronoi: distances to the nearest and second-nearest feature points.
vec2 vor(vec2 q) {
    vec2 cell = floor(q);
    vec2 d = vec2(9.0);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 id = cell + vec2(float(x), float(y));
            float dist = length(id + hash22(id) - q);
            if (dist < d.x) {
                d.y = d.x;
                d.x = dist;
            } else if (dist < d.y) {
                d.y = dist;
            }
        }
    }
    return d;
}

// Common ending: optional volume shading, the Mix blend with the untouched
// input, and the final premultiplied guard.
vec4 finish(vec3 col, float alpha, vec2 uv) {
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}

// ---- Collage ----
// A grey, paper-textured print of the input on a torn sheet, lying on a
// coloured, fibrous paper background.
void main() {
    SETUP
    vec2 c = uv - 0.5;
    float n = fbm2(P * 30.0) - 0.5;  // tear noise, the same on both axes
    vec2 hb = vec2(0.5 * Scale) + n * 0.03 * Tear;
    // The sheet is 5 % shorter vertically.
    float inP = step(abs(c.x), hb.x) * step(abs(c.y), 0.95 * hb.y);
    float fib = fbm2(P * vec2(90.0, 12.0));  // fibres run along x
    vec3 bg = hsv2rgb(vec3(Hue, 0.85, 0.8)) * (0.85 + 0.25 * fib * Paper);

    // The whole input shrunk into the sheet, printed in warm grey.
    vec2 q = 0.5 + c / Scale;
    float pv = luma(S(q)) * (0.85 + 0.3 * fib * Paper) + (fbm2(P * 200.0) - 0.5) * 0.15 * Paper;
    vec3 pc = pv * vec3(1.0, 0.97, 0.92);

    // White paper rim, 0.006 uv wide, along the inside of the torn edge.
    float edgeW = (1.0 - smoothstep(0.0, 0.006, min(hb.x - abs(c.x), 0.95 * hb.y - abs(c.y)))) * inP;
    vec3 col = mix(bg, mix(pc, vec3(0.95), 0.8 * edgeW), inP);
    // Background sets the floor of the coverage outside the print.
    float alpha = max(srcPM(q).a * inP, Background);
    fragColor = finish(col, alpha, uv);
}
