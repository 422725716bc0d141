/*
 * Maps parameter names and option labels to lower-case dashed identifiers; property names use the
 * same mapping.
 */
#include "ParameterNames.h"

#include <cctype>

namespace headless {

std::string LabelNick(const std::string& label) {
    std::string nick;
    bool dash = false;
    for (const char raw : label) {
        const auto c = static_cast<unsigned char>(raw);
        if (std::isalnum(c) != 0) {
            // The dash is held back until the next letter or digit, so separator runs at either
            // end add none.
            if (dash && !nick.empty()) nick += '-';
            dash = false;
            nick += static_cast<char>(std::tolower(c));
        } else if (c == '%') {
            nick += "percent";
        } else {
            dash = true;
        }
    }
    return nick;
}

std::string PropertyName(const std::string& parameterName) { return LabelNick(parameterName); }

}  // namespace headless
