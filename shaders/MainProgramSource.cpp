/*
 * Builds the main-pass fragment text: the header, then one float uniform declaration per parameter
 * name in the given order, then the assembled effect code.
 */
#include "shaders/MainProgramSource.h"

#include "shaders/GlslTexts.h"

namespace shaders {

std::string ComposeMainFragment(const std::vector<std::string_view>& parameterNames, std::string_view fragmentCode) {
    std::string source = kGlsl_quick_header;
    // Names are written verbatim. An empty list adds no uniforms.
    for (std::string_view name : parameterNames) {
        source += "uniform float ";
        source += name;
        source += ";\n";
    }
    source += fragmentCode;
    return source;
}

const char* MainVertexSource() { return kGlsl_main_vertex; }

}  // namespace shaders
