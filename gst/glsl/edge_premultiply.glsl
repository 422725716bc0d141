#version 410 core
// GStreamer's straight-alpha RGBA, first row at the top, into the
// premultiplied picture with its first row at the bottom that FFGL plug-ins
// take. The arithmetic is the renderer's on the CPU, value * alpha / 255
// rounded to nearest in integers, so both hosts hand the plug-in the same
// bytes.
uniform sampler2D straightPicture;
uniform int pictureHeight;

out vec4 premultiplied;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 texel = texelFetch(straightPicture, ivec2(pixel.x, pictureHeight - 1 - pixel.y), 0);
    uvec4 value = uvec4(round(texel * 255.0));
    uvec3 scaled = value.rgb * value.a + 128u;
    uvec3 colour = (scaled + (scaled >> 8u)) >> 8u;
    premultiplied = vec4(vec3(colour), float(value.a)) / 255.0;
}
