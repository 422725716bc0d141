#version 410 core
// Temporal smoothing of the blurred mask field, all four channels alike. Small
// changes follow the new field by amin (a first-order low-pass); a change above
// 0.35 is taken over at once so fast movement does not smear.
uniform sampler2D curTex;   // the new blurred field
uniform sampler2D prevTex;  // the previous smoothed field
uniform float amin;         // least blend factor towards the new field
uniform float warm;         // 1 once prevTex holds a valid field
in vec2 uv;
out vec4 fragColor;

void main() {
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(c - p)), 0.0, 1.0);
    fragColor = finiteOr(warm > 0.5 ? mix(p, c, a) : c, finiteOr(p, vec4(0.0)));
}
