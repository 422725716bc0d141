#pragma once
// Decodes one host request and answers it. The exported `plugMain` forwards
// here. Unknown codes, bad indices, null records and null instances answer the
// failure code; no exception leaves this function.
#include <cstdint>

#include "protocol/FfglAbi.h"

namespace protocol {

ffgl::FFMixed Dispatch(uint32_t functionCode, ffgl::FFMixed input, void* instance);

}  // namespace protocol
