/*
 * Formats one stored parameter value as text in the instance's reusable buffer.
 */
#include "protocol/PluginInstance.h"

#include <cstdio>

namespace protocol {

const char* PluginInstance::ValueDisplay(uint32_t index) {
    const Parameter* p = params_.At(index);
    if (p == nullptr) return nullptr;
    // snprintf truncates to the buffer's size and always terminates.
    std::snprintf(display_, sizeof display_, "%f", static_cast<double>(p->value));
    return display_;
}

}  // namespace protocol
