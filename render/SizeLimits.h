#pragma once
// How large a picture the renderer can take, checked before the frames are
// decoded: the memory the frames in flight need against a budget, and the
// output size against what the GL renderer can allocate. Each refusal names
// the limit and how to stay inside it (-s scales the input).
#include <cstdint>
#include <string>

namespace render {

// What a render at the output size keeps in memory at once (the pictures in
// the queues, the read-back buffers, the host's and the plug-in's targets)
// plus the decoded input pictures, in bytes.
uint64_t EstimatedRenderBytes(uint32_t inputWidth, uint32_t inputHeight, uint32_t width, uint32_t height);
// Half of the machine's memory, at most 8 GiB: enough for 16K frames.
uint64_t MemoryBudgetBytes();

// Throws RenderError when a render of `inputName` (inputWidth x inputHeight)
// at width x height would pass the memory budget: kExitUsage when the size
// was asked for with -s (`sizeRequested`), kExitInput when it is the input's own.
void CheckMemoryBudget(const std::string& inputName, uint32_t inputWidth, uint32_t inputHeight, uint32_t width,
                       uint32_t height, bool sizeRequested);
// The same for the current GL context's texture, renderbuffer and viewport limits.
void CheckGlLimits(const std::string& inputName, uint32_t width, uint32_t height, bool sizeRequested);

}  // namespace render
