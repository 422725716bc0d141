/*
 * Checks a requested render against two ceilings before any frame is decoded: an estimated memory
 * footprint against a budget taken from the machine's physical memory, and the output size against
 * the current GL context's limits. Both checks return quietly when the render fits and otherwise
 * throw a RenderError. Its exit code tells a size given with -s apart from the input's own size.
 * The message quotes the size and the limit and suggests scaling with -s. CheckGlLimits needs a
 * current GL context, while the memory check needs none.
 */
#include "SizeLimits.h"

#include <GL/glew.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "RenderError.h"

namespace render {
namespace {

constexpr uint64_t kGiB = 1ull << 30;
// The budget never exceeds this cap, even on machines with more than 16 GiB of memory.
constexpr uint64_t kMaxBudget = 8 * kGiB;
// RGBA8 pictures at the output size alive at once: three per queue between
// the four threads, the read-back buffers, the host's input and output
// textures and the plug-in's own full-size targets. Measured: a 16000x16000
// render held about 14 GB, 55 bytes a pixel.
constexpr uint64_t kOutputPictures = 14;
// The decoded input picture and its conversion.
constexpr uint64_t kInputPictures = 2;

constexpr const char* kScaleHint = "render it smaller with -s, e.g. -s 1920x-1";

// Formats with one decimal, so 132,710,400 bytes prints as "0.1 GiB".
std::string Gigabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / kGiB);
    return text;
}

std::string SizeText(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

uint64_t EstimatedRenderBytes(uint32_t inputWidth, uint32_t inputHeight, uint32_t width, uint32_t height) {
    // Widened to 64 bits before multiplying, so 16000x16000x4 bytes cannot wrap a 32-bit product.
    // Example: 1920x1080 in and out gives 8,294,400 x 14 + 8,294,400 x 2 = 132,710,400 bytes.
    const uint64_t output = static_cast<uint64_t>(width) * height * 4;
    const uint64_t input = static_cast<uint64_t>(inputWidth) * inputHeight * 4;
    return output * kOutputPictures + input * kInputPictures;
}

uint64_t MemoryBudgetBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // If sysconf fails or reports nothing, the full 8 GiB cap is used rather than refusing the
    // render.
    if (pages <= 0 || pageSize <= 0) return kMaxBudget;
    // Half of physical memory, so 12 GiB of RAM gives 6 GiB and 32 GiB gives the 8 GiB cap.
    return std::min<uint64_t>(kMaxBudget, static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2);
}

void CheckMemoryBudget(const std::string& inputName, uint32_t inputWidth, uint32_t inputHeight, uint32_t width,
                       uint32_t height, bool sizeRequested) {
    const uint64_t needed = EstimatedRenderBytes(inputWidth, inputHeight, width, height);
    const uint64_t budget = MemoryBudgetBytes();
    if (needed <= budget) return;
    const std::string what =
        sizeRequested ? "rendering input " + Quoted(inputName) + " (" + SizeText(inputWidth, inputHeight) + ") at " +
                            SizeText(width, height)
                      : "input " + Quoted(inputName) + " is " + SizeText(width, height) + ": rendering it at that size";
    // The message is worded for either case: the output size the user chose, or the input's native
    // size rendered unscaled.
    throw RenderError(sizeRequested ? kExitUsage : kExitInput,
                      what + " needs about " + Gigabytes(needed) + " of memory, more than the renderer's budget of " +
                          Gigabytes(budget) + " (half the machine's memory, at most 8 GiB); " + kScaleHint);
}

void CheckGlLimits(const std::string& inputName, uint32_t width, uint32_t height, bool sizeRequested) {
    GLint texture = 0, renderbuffer = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // The smallest positive limit wins. For example, texture 16384, renderbuffer 16384 and
    // viewport 32768 give 16384, so 16000x16000 passes.
    GLint limit = texture;
    for (const GLint other : {renderbuffer, viewport[0], viewport[1]}) {
        if (other > 0) limit = std::min(limit, other);
    }
    // A texture limit of zero or less gives a limit of zero or less, so the check is skipped
    // rather than refusing every size.
    if (limit <= 0 || (width <= static_cast<uint32_t>(limit) && height <= static_cast<uint32_t>(limit))) return;
    const std::string what = sizeRequested
                                 ? "the output size " + SizeText(width, height)
                                 : "input " + Quoted(inputName) + " is " + SizeText(width, height) + ", which";
    throw RenderError(sizeRequested ? kExitUsage : kExitInput,
                      what + " is larger than this GL renderer allows: at most " + std::to_string(limit) +
                          " pixels a side; " + kScaleHint);
}

}  // namespace render
