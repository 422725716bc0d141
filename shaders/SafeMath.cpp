#include "shaders/SafeMath.h"

#include <array>
#include <cstddef>

namespace shaders {

namespace {

struct Replacement {
    std::string_view builtin;
    std::string_view guarded;
};

// Order matters: log2 runs before log, so "log2(" is gone before the log
// rule scans (the call check would skip it anyway).
constexpr std::array<Replacement, 7> kReplacements = {{
    {"smoothstep", "fxSmoothstep"},
    {"normalize", "fxNormalize"},
    {"sqrt", "fxSqrt"},
    {"pow", "fxPow"},
    {"atan", "fxAtan"},
    {"log2", "fxLog2"},
    {"log", "fxLog"},
}};

bool ContinuesIdentifier(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// A name at `pos` is a call when nothing identifier-like or a member dot sits
// before it and a '(' follows after spaces or tabs only. A newline ends the
// search on purpose, so a call split across lines stays as written.
bool IsCallAt(const std::string& text, std::size_t pos, std::size_t nameLength) {
    if (pos > 0 && ContinuesIdentifier(text[pos - 1])) return false;
    std::size_t i = pos + nameLength;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i < text.size() && text[i] == '(';
}

}  // namespace

std::string SafeMathRewrite(std::string_view glsl) {
    std::string text(glsl);
    for (const Replacement& r : kReplacements) {
        std::size_t pos = text.find(r.builtin);
        while (pos != std::string::npos) {
            if (IsCallAt(text, pos, r.builtin.size())) {
                text.replace(pos, r.builtin.size(), r.guarded);
                pos = text.find(r.builtin, pos + r.guarded.size());
            } else {
                pos = text.find(r.builtin, pos + 1);
            }
        }
    }
    return text;
}

}  // namespace shaders
