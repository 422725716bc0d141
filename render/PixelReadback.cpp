/*
 * Keeps a ring of depth pixel pack buffers, each sized for one whole frame, indexed by oldest_ and
 * a count of pending_ reads. Start writes into the slot after the pending ones and FinishOldest
 * drains the slot at oldest_, so frames come back in the order they were started, each with its
 * tag.
 */
#include "PixelReadback.h"

#include <cstring>

#include "RenderError.h"

namespace render {

// Each buffer holds width * height * 4 bytes; a 1920 x 1080 frame needs 8294400.
PixelReadback::PixelReadback(uint32_t width, uint32_t height, size_t depth)
    : width_(width), height_(height), bytes_(static_cast<size_t>(width) * height * 4), tags_(depth) {
    // Only errors of our own calls below count.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {}
    for (size_t i = 0; i < depth; ++i) {
        GLuint id = 0;
        glGenBuffers(1, &id);
        buffers_.emplace_back(id);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, id);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes_), nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // One check after the loop covers every buffer call since the queue was drained, so a failure
    // in any of them throws.
    if (glGetError() != GL_NO_ERROR) throw RenderError(kExitGl, "cannot make the buffers to read frames back");
}

void PixelReadback::Start(GLuint framebuffer, int64_t tag) {
    // With depth 3, oldest_ 2 and two pending, the next slot is (2 + 2) % 3 = 1.
    const size_t next = (oldest_ + pending_) % buffers_.size();
    tags_[next] = tag;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[next].Id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a pack buffer bound, the null pointer is an offset of 0 into that buffer, so the copy
    // is queued there rather than written to client memory.
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ++pending_;
}

int64_t PixelReadback::FinishOldest(uint8_t* premultipliedBottomUp) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[oldest_].Id());
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes_), GL_MAP_READ_BIT);
    if (mapped != nullptr) std::memcpy(premultipliedBottomUp, mapped, bytes_);
    // False when the buffer's contents were lost while mapped (a mode switch, say).
    const bool intact = mapped != nullptr && glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // On a throw, oldest_ and pending_ are left as they were.
    if (!intact) throw RenderError(kExitGl, "cannot read a rendered frame back from GL");
    const int64_t tag = tags_[oldest_];
    oldest_ = (oldest_ + 1) % buffers_.size();
    --pending_;
    return tag;
}

}  // namespace render
