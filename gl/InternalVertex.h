#pragma once
// The pass-through vertex program shared by every internal pass (fields,
// debris, the blit): draws the screen quad and hands uv on, 0..1 over the target.

namespace fxgl {

const char* InternalVertexSource();

}  // namespace fxgl
