#pragma once
// A tiny FFGL 2 host without a window. It loads a plug-in library (DynamicLibrary.h) and
// talks to it only through its exported `plugMain`, the way a VJ application
// does: initialise, query metadata, instantiate with a viewport, set parameters,
// time and beat, resize, process frames, de-instantiate, de-initialise.
// The GL context (GlContext) must be current whenever an Instance is used.
#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/FfglAbi.h"

namespace headless {

struct PluginInfo {
    uint32_t apiMajor = 0, apiMinor = 0;
    std::string uniqueId;  // 4 characters
    std::string name;      // up to 16 characters
    uint32_t type = 0;
    uint32_t versionMajor = 0, versionMinor = 0;
    std::string description, about;
};

struct ParameterInfo {
    uint32_t index = 0;
    std::string name;
    std::string displayName;
    uint32_t type = 0;  // ffgl::ParameterType
    float defaultValue = 0.0f;
    float min = 0.0f, max = 1.0f;
    std::vector<std::string> labels;  // option parameters only
    std::vector<float> labelValues;
};

float BitsToFloat(uint32_t bits);
uint32_t FloatToBits(float value);

class PluginLibrary {
public:
    static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string& error);
    ~PluginLibrary();  // de-initialises when initialised, then unloads
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    ffgl::FFMixed Call(uint32_t code, ffgl::FFMixed input, void* instance = nullptr) const;
    uint32_t CallValue(uint32_t code, uint32_t input = 0, void* instance = nullptr) const;
    ffgl::FFMixed CallPointer(uint32_t code, void* input, void* instance = nullptr) const;
    void* Symbol(const char* name) const;  // an exported symbol; null when absent
    // Installs the host's log function through the exported SetLogCallback
    // (null removes it); false when the library exports none.
    bool SetLogCallback(ffgl::LogCallback log) const;

    bool Initialise();
    bool Deinitialise();

    PluginInfo Info() const;
    std::vector<ParameterInfo> Parameters() const;
    int FindParameter(const std::string& name) const;  // -1 when absent

    // The function code of the plugMain call under way, kNoCall between
    // calls. Lock-free, so a crash handler may read it to say where the
    // plug-in failed.
    static constexpr uint32_t kNoCall = 0xFFFFFFFFu;
    uint32_t CallInProgress() const { return callInProgress_.load(std::memory_order_relaxed); }

private:
    PluginLibrary() = default;
    mutable std::atomic<uint32_t> callInProgress_{kNoCall};
    void* handle_ = nullptr;
    ffgl::PlugMainFunc plugMain_ = nullptr;
    bool initialised_ = false;
};

// Prepares the host core for a GL context that another framework made and
// made current (a media framework's GL thread): the plug-in needs desktop
// OpenGL 4.1 or later, so OpenGL ES and older versions are refused with the
// reason in `error`; otherwise the host's GL entry points are loaded.
bool AdoptCurrentContext(std::string& error);

// A GL texture owned by the host: the layer's picture handed to the plug-in.
struct HostTexture {
    GLuint id = 0;
    uint32_t width = 0, height = 0;
    uint32_t hardwareWidth = 0, hardwareHeight = 0;
};

class Instance {
public:
    // Instantiates the plug-in for a viewport of width x height with the context current.
    // `hostFormat` is the host framebuffer's internal format: hosts that mix
    // layers in float (GL_RGBA16F, GL_RGBA32F) see the output unclamped.
    static std::unique_ptr<Instance> Create(const PluginLibrary& library, uint32_t width, uint32_t height,
                                            std::string& error, GLenum hostFormat = GL_RGBA8);
    ~Instance();  // de-instantiates
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void* Handle() const { return handle_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

    bool SetParameter(uint32_t index, float value);
    bool SetParameter(const std::string& name, float value);  // false for an unknown name
    float GetParameter(uint32_t index) const;
    std::string ParameterDisplay(uint32_t index) const;
    bool SetTime(double seconds);
    bool SetBeatInfo(float bpm, float barPhase);
    bool Resize(uint32_t width, uint32_t height);  // also resizes the host framebuffer

    // Uploads a premultiplied RGBA8 picture (rows bottom-up, width*height*4 bytes)
    // into the input texture. A hardware size larger than the picture pads the
    // texture; the padding is filled with `padding` so bleeding shows up.
    void SetInput(const uint8_t* premultipliedRgba, uint32_t width, uint32_t height, uint32_t hardwareWidth = 0,
                  uint32_t hardwareHeight = 0, uint32_t paddingRgba = 0xFF00FFFFu);
    const HostTexture& Input() const { return input_; }

    // One frame: binds the host framebuffer and viewport, then PROCESS_OPENGL.
    bool Process();
    // Same, from a texture the caller owns (premultiplied RGBA): a framework's
    // picture already on the GPU needs no upload.
    bool Process(const HostTexture& input);
    bool ProcessWithoutInput();
    // The host framebuffer, RGBA8 premultiplied, rows bottom-up.
    std::vector<uint8_t> ReadPixels() const;
    void ReadPixels(std::vector<uint8_t>& into) const;  // reuses the caller's storage
    std::vector<float> ReadPixelsFloat() const;         // same, as floats: unclamped from a float framebuffer
    GLuint HostFramebuffer() const { return fbo_; }
    GLuint HostFramebufferTexture() const { return fboTexture_; }

private:
    Instance(const PluginLibrary& library) : library_(library) {}
    bool ProcessFrame(ffgl::ProcessOpenGLStruct& frame);
    bool MakeHostFramebuffer();
    void ReleaseHostFramebuffer();

    const PluginLibrary& library_;
    void* handle_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    GLenum hostFormat_ = GL_RGBA8;
    GLuint fbo_ = 0, fboTexture_ = 0;
    HostTexture input_;
};

}  // namespace headless
