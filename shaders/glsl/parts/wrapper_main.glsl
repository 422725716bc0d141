
// ---- VyrFX wrapper main ----
// The program's only main: places the effect body (renamed fxMainVyr) on the
// body with inertia, then adds the studio 3D look and the motion reveal, and
// ends in valid premultiplied colour whatever they did.
void main() {
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;  // stays undisplaced, for screen-fixed overlays

#if FX_GENERIC_INERTIA
    // Low-pass the spring displacement over a small golden-angle spiral
    // (radius in picture heights) so the body moves as one piece.
    vec2 Dm = vec2(0.0);
    for (int k = 0; k < 9; ++k) {
        float angle = 2.39996 * float(k);
        float radius = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(angle) * radius * resolution.y / resolution.x, sin(angle) * radius);
        Dm += inertiaD(uv0 + o) * (k == 0 ? 2.0 : 1.0);
    }
    Dm /= 10.0;
    float dl = length(Dm);
    if (dl > 0.02) Dm *= 0.02 / dl;
    // Small displacements fade out so nothing jitters at rest.
    Dm *= smoothstep(0.0015, 0.005, dl);
    fxUV = i_uv - Dm * Inertia * maxUV;
#endif

    fxMainVyr();

#if FX_MAKE_3D
    if (Studio_3D > FX_OFF_THRESHOLD) {
        fragColor = make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D);
    }
#endif

#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > FX_OFF_THRESHOLD) {
        // revealField lies in the input texture's own coordinates, hence i_uv.
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif

#if FX_MAKE_3D || FX_MOTION_REVEAL
    // The lit look lands after the body's own guard and can overshoot: hosts
    // that mix in float would see rgb above alpha. Guard the output once more.
    fragColor = safePM(fragColor);
#endif
}
