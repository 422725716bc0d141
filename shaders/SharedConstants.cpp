#include "shaders/SharedConstants.h"

#include <cstdio>

namespace shaders {
namespace {

void AppendDefine(std::string& out, const char* name, const std::string& value) {
    out += "#define ";
    out += name;
    out += ' ';
    out += value;
    out += '\n';
}

// Nine significant digits read back as exactly the same float; a decimal
// point or an exponent keeps GLSL from reading an integer.
std::string FloatLiteral(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string literal(text);
    if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
    return literal;
}

}  // namespace

std::string SharedGlslDefines() {
    std::string defines;
    AppendDefine(defines, "FX_OFF_THRESHOLD", FloatLiteral(kOffThreshold));
    AppendDefine(defines, "FX_PIECE_COUNT", std::to_string(kDebrisPieceCount));
    AppendDefine(defines, "FX_TILES_X", std::to_string(kDebrisTilesX));
    AppendDefine(defines, "FX_TILES_Y", std::to_string(kDebrisTilesY));
    return defines;
}

std::string WithSharedDefines(std::string_view source) {
    std::string text(source);
    const size_t lineEnd = text.find('\n');
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, SharedGlslDefines());
    return text;
}

}  // namespace shaders
