#version 410 core
// One triangle over the whole viewport, from the vertex number alone: the edge
// passes read texels by their pixel position and need no vertex data.
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
