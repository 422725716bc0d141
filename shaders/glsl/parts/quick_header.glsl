#version 410 core
// Fragment header of the main-pass program. The parameter uniforms and the
// effect's assembled code follow it. The host's input is premultiplied.
out vec4 fragColor;
uniform vec2 resolution;        // pixels of the target being drawn
uniform float time;             // seconds
uniform float deltaTime;
uniform int frame;
uniform float bpm;
uniform float phase;            // position in the host's bar, 0..1
in vec2 i_uv;                   // 0..maxUV in the input texture's own coordinates
uniform sampler2D inputTexture;
