#version 410 core
// GStreamer's straight-alpha RGBA, first row at the top, into the
// premultiplied picture with its first row at the bottom that FFGL plug-ins
// take. The result equals the renderer's CPU conversion, value * alpha / 255
// rounded to nearest: the product is a whole number below 2^16, exact in
// float, and its quotient by 255 is never nearer than 1/510 to a half, far
// more than any division's error, so rounding the float gives the same byte.
// (Float, not integer division: software rasterizers divide integers slowly.)
uniform sampler2D straightPicture;
uniform int pictureHeight;

out vec4 premultiplied;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 texel = texelFetch(straightPicture, ivec2(pixel.x, pictureHeight - 1 - pixel.y), 0);
    vec4 value = round(texel * 255.0);
    vec3 colour = floor(value.rgb * value.a / 255.0 + 0.5);
    premultiplied = vec4(colour, value.a) / 255.0;
}
