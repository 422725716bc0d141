#version 410 core
// The plug-in's premultiplied output, first row at the bottom, back into
// GStreamer's straight alpha with the first row at the top, in the renderer's
// integer arithmetic. Colour under alpha 0 is gone: such pixels become 0,0,0,0.
// A colour above its alpha is not valid premultiplied data and is clamped.
uniform sampler2D premultipliedPicture;
uniform int pictureHeight;

out vec4 straight;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 texel = texelFetch(premultipliedPicture, ivec2(pixel.x, pictureHeight - 1 - pixel.y), 0);
    uvec4 value = uvec4(round(texel * 255.0));
    if (value.a == 0u) {
        straight = vec4(0.0);
        return;
    }
    uvec3 colour = min(uvec3(255u), (value.rgb * 255u + value.a / 2u) / value.a);
    straight = vec4(vec3(colour), float(value.a)) / 255.0;
}
