/*
 * Inserts the shared defines and the pass helpers into a pass's fragment source.
 */
#include "shaders/PassSource.h"

#include "shaders/GlslTexts.h"
#include "shaders/SharedConstants.h"

namespace shaders {

std::string PassFragmentSource(std::string_view source) {
    std::string text(source);
    // The version line must stay first.
    const size_t lineEnd = text.find('\n');
    // Inserts after the first newline, or at the end when the text has no newline.
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1,
                SharedGlslDefines() + kGlsl_pass_common + "\n");
    return text;
}

}  // namespace shaders
