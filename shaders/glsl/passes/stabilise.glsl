#version 410 core
// Input stabilisation: only the alpha is smoothed over time. Small alpha
// changes follow the current frame by amin; a change above 0.45 is taken at
// once. Colour comes from the current frame, except where the current alpha is
// nearly zero: there the previous colour stays, so a fading edge keeps its
// colour while its alpha decays. Input and output are premultiplied.
uniform sampler2D inputTexture;  // the host's input, sampled over its whole hardware extent
uniform sampler2D prevTex;       // the previous stabilised picture
uniform float amin;              // least blend factor towards the current alpha
uniform float warm;              // 1 once prevTex holds a valid picture
in vec2 uv;
out vec4 fragColor;

void main() {
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float as = warm > 0.5 ? mix(p.a, c.a, k) : c.a;

    vec3 straight = vec3(0.0);
    if (c.a > 0.02) {
        straight = c.rgb / c.a;
    } else if (p.a > 1e-3) {
        straight = p.rgb / p.a;
    }
    fragColor = finiteOr(vec4(straight * as, as), vec4(0.0));
}
