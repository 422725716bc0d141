#pragma once
// Reads rendered frames back from the GL context through a ring of pixel
// buffer objects. Start queues the copy of a framebuffer into the next buffer
// and returns at once; the frame is fetched with FinishOldest a frame or two
// later, so the GL thread does not wait for the copy of the frame it has just
// drawn. Owned and used on the GL thread only, with the context current.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gl/GlObject.h"

namespace render {

// The renderer is the host: its GL work runs outside the plug-in's state
// guards, so its buffers are deleted directly, not through the plug-in's
// binding shadow.
inline void DeleteHostBuffer(GLuint id) { glDeleteBuffers(1, &id); }
using HostBuffer = fxgl::GlObject<DeleteHostBuffer>;

class PixelReadback {
public:
    // `depth` buffers of width x height RGBA8 pixels. Throws RenderError(kExitGl).
    PixelReadback(uint32_t width, uint32_t height, size_t depth);

    size_t Pending() const { return pending_; }
    bool Full() const { return pending_ == buffers_.size(); }

    // Starts reading the whole of `framebuffer`; `tag` comes back with the
    // frame (the renderer passes its timestamp). Not when Full().
    void Start(GLuint framebuffer, int64_t tag);
    // Copies the oldest started frame into `premultipliedBottomUp` (tightly
    // packed rows, bottom row first, as GL stores them), frees its buffer and
    // returns its tag. Throws RenderError(kExitGl) when the driver loses the data.
    int64_t FinishOldest(uint8_t* premultipliedBottomUp);

private:
    uint32_t width_, height_;
    size_t bytes_;
    std::vector<HostBuffer> buffers_;
    std::vector<int64_t> tags_;
    size_t oldest_ = 0, pending_ = 0;
};

}  // namespace render
