#version 410 core
// The plug-in's premultiplied output, first row at the bottom, back into
// GStreamer's straight alpha with the first row at the top. The result equals
// the renderer's CPU conversion, (colour * 255 + alpha / 2) / alpha in whole
// numbers, which is colour * 255 / alpha rounded half up: a quotient that is
// not a half lies at least 1/510 from one, so the small bias (1/1024) only
// settles exact halves, which GLSL's division (not correctly rounded
// everywhere) may land just below. Float, not integer division: software
// rasterizers divide integers slowly.
// Colour under alpha 0 is gone: such pixels become 0,0,0,0. A colour above
// its alpha is not valid premultiplied data and is clamped.
uniform sampler2D premultipliedPicture;
uniform int pictureHeight;

out vec4 straight;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 texel = texelFetch(premultipliedPicture, ivec2(pixel.x, pictureHeight - 1 - pixel.y), 0);
    vec4 value = round(texel * 255.0);
    if (value.a == 0.0) {
        straight = vec4(0.0);
        return;
    }
    vec3 colour = min(vec3(255.0), floor(value.rgb * 255.0 / value.a + (0.5 + 1.0 / 1024.0)));
    straight = vec4(colour, value.a) / 255.0;
}
