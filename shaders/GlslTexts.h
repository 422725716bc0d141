#pragma once

// Shader texts embedded from shaders/glsl at build time (one NUL-terminated
// array per .glsl file, named after the file). Pass programs that belong to
// other layers are declared where they are used.

// parts/: pieces of the main-pass program, composed as text.
extern const char kGlsl_quick_header[];   // fragment header of the main-pass program
extern const char kGlsl_safe_math[];      // guarded maths built-ins, never rewritten
extern const char kGlsl_common[];         // common library shared by every effect body
extern const char kGlsl_wrapper_main[];   // the program's main around the effect body
extern const char kGlsl_collage_body[];   // the collage effect body

// passes/: complete programs.
extern const char kGlsl_main_vertex[];      // vertex shader of the main-pass program
extern const char kGlsl_blit[];             // copies `src` unchanged
