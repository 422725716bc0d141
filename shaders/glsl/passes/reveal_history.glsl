#version 410 core
// Reveal history: r = a soft trail of where the stabilised picture changed
// (spreads and fades by decay), g = this frame's raw change.
uniform sampler2D curTex;   // this frame's stabilised picture
uniform sampler2D prevTex;  // the previous frame's stabilised picture
uniform sampler2D histTex;  // the previous history
uniform vec2 texel;         // one texel of the pictures
uniform float thr;          // change threshold (luma or 0.8 x alpha)
uniform float decay;        // per-frame retention of the trail at this frame rate
uniform float warm;         // 1 once both pictures and the history are valid
in vec2 uv;
out vec4 fragColor;

void main() {
    float n = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * texel;
            vec4 c = texture(curTex, q);
            vec4 p = texture(prevTex, q);
            float change = max(abs(lum(c.rgb) - lum(p.rgb)), 0.8 * abs(c.a - p.a));
            n += change >= thr ? 1.0 : 0.0;
        }
    }
    // Fewer than three changed points of nine are noise; five or more count in full.
    float raw = smoothstep(2.5, 5.0, n) * warm;

    vec2 dx = vec2(2.0 * texel.x, 0.0);
    vec2 dy = vec2(0.0, 2.0 * texel.y);
    float hb = 0.5 * texture(histTex, uv).r + 0.125 * (texture(histTex, uv + dx).r + texture(histTex, uv - dx).r +
                                                       texture(histTex, uv + dy).r + texture(histTex, uv - dy).r);
    // The trail is gated by warm like raw: after a restart the history may be
    // stale (from before the reveal was switched off), and it must not come back.
    float h = max(raw, hb * decay * warm);
    fragColor = finiteOr(vec4(h, raw, 0.0, 1.0), vec4(0.0, 0.0, 0.0, 1.0));
}
