/*
 * Hosts an FFGL plug-in on a GL context the caller has made current. AdoptCurrentContext checks
 * that the context is desktop OpenGL 4.1 or later and loads GLEW's entry points once per process.
 * PluginLibrary opens the shared library, finds plugMain, and sends every plug-in call through
 * Call, which records the code of the call in progress. Instance owns a texture-backed framebuffer
 * and an optional input texture; it instantiates the plug-in against that framebuffer, uploads
 * input frames, binds the framebuffer and viewport around each process call and reads the result
 * back. All GL work needs the context current, with the entry points loaded.
 */
#include "HeadlessHost.h"

#include "DynamicLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace headless {

using ffgl::FFMixed;

// FFGL carries floats in 32-bit integer slots; memcpy reinterprets the bits without breaking
// aliasing rules, so 0x3F800000 becomes 1.0f.
float BitsToFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The inverse of BitsToFloat: 0.5f gives 0x3F000000.
uint32_t FloatToBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

namespace {

// The union is zero-initialised first, so when it is pointer-sized the bytes the 32-bit member
// does not cover are zero.
FFMixed Value(uint32_t v) {
    FFMixed m{};
    m.UIntValue = v;
    return m;
}

FFMixed Pointer(void* p) {
    FFMixed m{};
    m.PointerValue = p;
    return m;
}

// The info fields are fixed-size char arrays with no guaranteed terminator; strnlen stops at
// `size`, so a full four-byte ID such as "ABCD" reads as four characters.
std::string FixedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

bool Failed(FFMixed result) { return result.UIntValue == ffgl::kFailure; }

}  // namespace

// ---------------------------------------------------------------- foreign contexts

bool AdoptCurrentContext(std::string& error) {
    // glGetString is OpenGL 1.1 and OpenGL ES 2.0 alike, so it is safe to ask
    // before knowing which API the context speaks.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString returns null when no context is current.
    if (version == nullptr) {
        error = "no OpenGL context is current";
        return false;
    }
    const std::string text = version;
    // rfind at position 0 is a prefix test, so it matches only version strings that begin with
    // "OpenGL ES".
    if (text.rfind("OpenGL ES", 0) == 0) {
        error = "the GL context is OpenGL ES (" + text + "); the effect needs desktop OpenGL 4.1 or later";
        return false;
    }
    int major = 0, minor = 0;
    // Desktop version strings begin with major.minor. "4.6.0 vendor" parses to 4 and 6 and passes,
    // "3.3" fails on the major version, and "4.0" fails on the minor one.
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 4 || (major == 4 && minor < 1)) {
        error = "the GL context is OpenGL " + text + "; the effect needs OpenGL 4.1 or later";
        return false;
    }
    // GLEW's pointers are process-wide and, through the GL dispatch library,
    // the same for every context, so they are loaded once (a thread-safe
    // static: frameworks may start several GL threads at once).
    static const bool loaded = [] {
        glewExperimental = GL_TRUE;  // core profiles hide the extension strings GLEW would go by
        const GLenum result = glewInit();
        // Without an X server GLEW loads the GL functions, then finds no GLX display.
        return (result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) && glGenFramebuffers != nullptr;
    }();
    // The static caches the outcome of the first attempt, so a failed glewInit is not retried in
    // this process.
    if (!loaded) error = "cannot load the OpenGL entry points (glewInit failed)";
    return loaded;
}

// ---------------------------------------------------------------- PluginLibrary

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string& error) {
    std::string why;
    void* handle = OpenLibrary(path, why);
    if (handle == nullptr) {
        error = "cannot load plug-in " + path + ": " + why;
        return nullptr;
    }
    // plugMain is FFGL's single entry point. Without it the handle is closed again before
    // returning.
    auto plugMain = reinterpret_cast<ffgl::PlugMainFunc>(FindSymbol(handle, "plugMain"));
    if (plugMain == nullptr) {
        error = path + " is not an FFGL plug-in (no plugMain)";
        CloseLibrary(handle);
        return nullptr;
    }
    // The returned object owns the handle; its destructor deinitialises the plug-in if needed,
    // then closes the library.
    auto library = std::unique_ptr<PluginLibrary>(new PluginLibrary());
    library->handle_ = handle;
    library->plugMain_ = plugMain;
    return library;
}

PluginLibrary::~PluginLibrary() {
    // Deinitialise calls plugMain, so it has to run while the library is still loaded.
    if (initialised_) Deinitialise();
    CloseLibrary(handle_);
}

FFMixed PluginLibrary::Call(uint32_t code, FFMixed input, void* instance) const {
    // The code of the running call is stored atomically so another thread can read it while
    // plugMain runs; kNoCall marks the time between calls.
    callInProgress_.store(code, std::memory_order_relaxed);
    const FFMixed result = plugMain_(code, input, instance);
    callInProgress_.store(kNoCall, std::memory_order_relaxed);
    return result;
}

// Returns the integer member of the reply, which callers compare with kSuccess or kFailure.
uint32_t PluginLibrary::CallValue(uint32_t code, uint32_t input, void* instance) const {
    return Call(code, Value(input), instance).UIntValue;
}

FFMixed PluginLibrary::CallPointer(uint32_t code, void* input, void* instance) const {
    return Call(code, Pointer(input), instance);
}

void* PluginLibrary::Symbol(const char* name) const { return FindSymbol(handle_, name); }

bool PluginLibrary::SetLogCallback(ffgl::LogCallback log) const {
    // SetLogCallback is an optional export; without it this returns false and nothing is set.
    auto set = reinterpret_cast<ffgl::SetLogCallbackFunc>(Symbol("SetLogCallback"));
    if (set == nullptr) return false;
    set(log);
    return true;
}

bool PluginLibrary::Initialise() {
    // Holds the outcome of the last attempt, so the destructor deinitialises only a plug-in that
    // accepted initialisation.
    initialised_ = CallValue(ffgl::kInitialiseV2) == ffgl::kSuccess;
    return initialised_;
}

bool PluginLibrary::Deinitialise() {
    // Cleared before the call, so the destructor does not repeat it, even when the plug-in reports
    // failure.
    initialised_ = false;
    return CallValue(ffgl::kDeinitialise) == ffgl::kSuccess;
}

PluginInfo PluginLibrary::Info() const {
    PluginInfo info;
    // The record belongs to the plug-in. Its text is copied out; PluginUniqueID holds up to 4
    // characters and PluginName up to 16.
    const auto* record = static_cast<const ffgl::PluginInfoStruct*>(Call(ffgl::kGetInfo, Value(0)).PointerValue);
    if (record != nullptr) {
        info.apiMajor = record->APIMajorVersion;
        info.apiMinor = record->APIMinorVersion;
        info.uniqueId = FixedText(record->PluginUniqueID, 4);
        info.name = FixedText(record->PluginName, 16);
        info.type = record->PluginType;
    }
    const auto* extended =
        static_cast<const ffgl::PluginExtendedInfoStruct*>(Call(ffgl::kGetExtendedInfo, Value(0)).PointerValue);
    if (extended != nullptr) {
        info.versionMajor = extended->PluginMajorVersion;
        info.versionMinor = extended->PluginMinorVersion;
        // Null text pointers become empty strings.
        info.description = extended->Description != nullptr ? extended->Description : "";
        info.about = extended->About != nullptr ? extended->About : "";
    }
    return info;
}

std::vector<ParameterInfo> PluginLibrary::Parameters() const {
    std::vector<ParameterInfo> result;
    // kFailure doubles as the error reply, so a failed count gives an empty list.
    const uint32_t count = CallValue(ffgl::kGetNumParameters);
    if (count == ffgl::kFailure) return result;
    for (uint32_t i = 0; i < count; ++i) {
        ParameterInfo p;
        p.index = i;
        const auto* name = static_cast<const char*>(Call(ffgl::kGetParameterName, Value(i)).PointerValue);
        p.name = name != nullptr ? FixedText(name, 256) : "";
        p.type = CallValue(ffgl::kGetParameterType, i);
        // The default comes back as float bits in the integer member.
        p.defaultValue = BitsToFloat(CallValue(ffgl::kGetParameterDefault, i));

        char display[256] = {};
        // The buffer is zeroed and its size is given as one less than it is, so the text stays
        // NUL-terminated even when the plug-in fills all it was offered.
        ffgl::GetStringStruct request{i, display, sizeof display - 1};
        if (!Failed(CallPointer(ffgl::kGetParamDisplayName, &request))) p.displayName = display;

        // The range is copied into p only when the call succeeds.
        ffgl::GetRangeStruct range{i, {0.0f, 1.0f}};
        if (!Failed(CallPointer(ffgl::kGetRange, &range))) {
            p.min = range.range.min;
            p.max = range.range.max;
        }
        // Only option parameters have elements, each with a label and a value returned as float
        // bits.
        if (p.type == ffgl::kTypeOption) {
            const uint32_t elements = CallValue(ffgl::kGetNumParameterElements, i);
            // The elements != kFailure test ends the loop at once when the count query failed.
            for (uint32_t e = 0; e < elements && elements != ffgl::kFailure; ++e) {
                ffgl::ParameterElementRef ref{i, e};
                const auto* label =
                    static_cast<const char*>(CallPointer(ffgl::kGetParameterElementName, &ref).PointerValue);
                p.labels.push_back(label != nullptr ? label : "");
                p.labelValues.push_back(BitsToFloat(CallPointer(ffgl::kGetParameterElementValue, &ref).UIntValue));
            }
        }
        result.push_back(std::move(p));
    }
    return result;
}

int PluginLibrary::FindParameter(const std::string& name) const {
    // Names are compared exactly, and the first match wins; -1 comes back when nothing matches or
    // the count fails.
    const uint32_t count = CallValue(ffgl::kGetNumParameters);
    if (count == ffgl::kFailure) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        const auto* candidate = static_cast<const char*>(Call(ffgl::kGetParameterName, Value(i)).PointerValue);
        if (candidate != nullptr && name == candidate) return static_cast<int>(i);
    }
    return -1;
}

// ---------------------------------------------------------------- Instance

std::unique_ptr<Instance> Instance::Create(const PluginLibrary& library, uint32_t width, uint32_t height,
                                           std::string& error, GLenum hostFormat) {
    // The host framebuffer is made first because the plug-in is instantiated with it bound.
    auto instance = std::unique_ptr<Instance>(new Instance(library));
    instance->width_ = width;
    instance->height_ = height;
    instance->hostFormat_ = hostFormat;
    if (!instance->MakeHostFramebuffer()) {
        error = "cannot create the host framebuffer";
        // Dropping the instance here runs its destructor: handle_ is still null, so no plug-in
        // call is made and only the GL objects are freed.
        return nullptr;
    }
    ffgl::FFGLViewportStruct viewport{0, 0, width, height};
    // Hosts instantiate with their own framebuffer bound and the layer's viewport set.
    glBindFramebuffer(GL_FRAMEBUFFER, instance->fbo_);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    const FFMixed result = library.CallPointer(ffgl::kInstantiateGL, &viewport);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A refusal can come as kFailure in the integer member, as the failure code in the pointer
    // member, or as null; any of them means there is no instance.
    if (result.UIntValue == ffgl::kFailure ||
        result.PointerValue == reinterpret_cast<void*>(static_cast<uintptr_t>(ffgl::kFailure)) ||
        result.PointerValue == nullptr) {
        error = "the plug-in refused GL instantiation";
        return nullptr;
    }
    instance->handle_ = result.PointerValue;
    return instance;
}

Instance::~Instance() {
    // The plug-in is deinstantiated before the host deletes its own GL objects; the input texture
    // exists only once SetInput has run.
    if (handle_ != nullptr) library_.CallValue(ffgl::kDeinstantiateGL, 0, handle_);
    ReleaseHostFramebuffer();
    if (input_.id != 0) glDeleteTextures(1, &input_.id);
}

bool Instance::SetParameter(uint32_t index, float value) {
    ffgl::SetParameterStruct request{};
    request.ParameterNumber = index;
    // The value travels as float bits in the union.
    request.NewParameterValue.UIntValue = FloatToBits(value);
    return library_.CallPointer(ffgl::kSetParameter, &request, handle_).UIntValue == ffgl::kSuccess;
}

bool Instance::SetParameter(const std::string& name, float value) {
    // The lookup makes one plugMain call per parameter until a name matches; an unknown name
    // returns false without calling kSetParameter.
    const int index = library_.FindParameter(name);
    return index >= 0 && SetParameter(static_cast<uint32_t>(index), value);
}

float Instance::GetParameter(uint32_t index) const {
    // The reply is float bits in the integer member.
    return BitsToFloat(library_.CallValue(ffgl::kGetParameter, index, handle_));
}

std::string Instance::ParameterDisplay(uint32_t index) const {
    const auto* text =
        static_cast<const char*>(library_.Call(ffgl::kGetParameterDisplay, Value(index), handle_).PointerValue);
    return text != nullptr ? text : "";
}

bool Instance::SetTime(double seconds) {
    // The plug-in gets a pointer to the host's double, valid only for the length of the call.
    return library_.CallPointer(ffgl::kSetTime, &seconds, handle_).UIntValue == ffgl::kSuccess;
}

bool Instance::SetBeatInfo(float bpm, float barPhase) {
    ffgl::SetBeatinfoStruct beat{bpm, barPhase};
    return library_.CallPointer(ffgl::kSetBeatInfo, &beat, handle_).UIntValue == ffgl::kSuccess;
}

bool Instance::Resize(uint32_t width, uint32_t height) {
    // The framebuffer is remade at the new size before the plug-in is told; when that fails the
    // plug-in is not told at all.
    ReleaseHostFramebuffer();
    width_ = width;
    height_ = height;
    if (!MakeHostFramebuffer()) return false;
    ffgl::FFGLViewportStruct viewport{0, 0, width, height};
    return library_.CallPointer(ffgl::kResize, &viewport, handle_).UIntValue == ffgl::kSuccess;
}

void Instance::SetInput(const uint8_t* premultipliedRgba, uint32_t width, uint32_t height, uint32_t hardwareWidth,
                        uint32_t hardwareHeight, uint32_t paddingRgba) {
    // The hardware size is the allocated texture size and cannot be smaller than the image, so 0
    // means "the image size": a 640x360 image with 0x0 gets a 640x360 texture.
    hardwareWidth = std::max(hardwareWidth, width);
    hardwareHeight = std::max(hardwareHeight, height);
    // Any size change reallocates; when nothing changed, only the image area is rewritten below.
    const bool resized = input_.hardwareWidth != hardwareWidth || input_.hardwareHeight != hardwareHeight;
    // Created on first use and reused for every later frame.
    if (input_.id == 0) glGenTextures(1, &input_.id);
    glBindTexture(GL_TEXTURE_2D, input_.id);
    // Rows are tightly packed RGBA, so alignment 1 accepts any width; it goes back to GL's default
    // of 4 afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A change of image size alone also refills the whole texture, so a smaller image never leaves
    // old pixels in the padding.
    if (resized || input_.width != width || input_.height != height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Fill the whole hardware texture first so the padding has a known colour.
        const uint8_t pad[4] = {static_cast<uint8_t>(paddingRgba >> 24), static_cast<uint8_t>(paddingRgba >> 16),
                                static_cast<uint8_t>(paddingRgba >> 8), static_cast<uint8_t>(paddingRgba)};
        // paddingRgba is read as 0xRRGGBBAA, high byte first, so 0x000000FF fills with opaque
        // black. Every texel gets it: 1024x512 needs 2 MiB.
        std::vector<uint8_t> fill(static_cast<size_t>(hardwareWidth) * hardwareHeight * 4);
        for (size_t i = 0; i < fill.size(); i += 4) std::memcpy(&fill[i], pad, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(hardwareWidth),
                     static_cast<GLsizei>(hardwareHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
    }
    // The image fills the region that starts at the texture origin, with rows in memory order.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                    GL_UNSIGNED_BYTE, premultipliedRgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Kept so Process() can describe the texture to the plug-in and the next upload can detect
    // size changes.
    input_.width = width;
    input_.height = height;
    input_.hardwareWidth = hardwareWidth;
    input_.hardwareHeight = hardwareHeight;
}

bool Instance::Process() { return Process(input_); }

bool Instance::Process(const HostTexture& input) {
    // FFGL's texture record: the image size, then the allocated size, then the texture name.
    ffgl::FFGLTextureStruct texture{input.width, input.height, input.hardwareWidth, input.hardwareHeight, input.id};
    ffgl::FFGLTextureStruct* inputs[1] = {&texture};
    ffgl::ProcessOpenGLStruct frame{1, inputs, fbo_};
    return ProcessFrame(frame);
}

bool Instance::ProcessWithoutInput() {
    // Plug-ins that generate their own image get zero inputs and a null array.
    ffgl::ProcessOpenGLStruct frame{0, nullptr, fbo_};
    return ProcessFrame(frame);
}

bool Instance::ProcessFrame(ffgl::ProcessOpenGLStruct& frame) {
    // Hosts call with their framebuffer bound and the layer's viewport set.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    const bool ok = library_.CallPointer(ffgl::kProcessOpenGL, &frame, handle_).UIntValue == ffgl::kSuccess;
    // Framebuffer 0 is bound afterwards, whatever the plug-in left bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

std::vector<uint8_t> Instance::ReadPixels() const {
    std::vector<uint8_t> pixels;
    ReadPixels(pixels);
    return pixels;
}

void Instance::ReadPixels(std::vector<uint8_t>& pixels) const {
    // The size is computed in size_t, so 1920x1080 gives 8,294,400 bytes without overflowing
    // 32-bit arithmetic.
    pixels.resize(static_cast<size_t>(width_) * height_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Rows come back bottom row first, as GL stores them.
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

std::vector<float> Instance::ReadPixelsFloat() const {
    // A float read keeps values of floating-point host formats that an 8-bit read would clamp;
    // with GL_RGBA8 it gives values from 0 to 1.
    std::vector<float> pixels(static_cast<size_t>(width_) * height_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

bool Instance::MakeHostFramebuffer() {
    // hostFormat_ is the internal format; with null data the storage is allocated but undefined
    // until the clear below.
    glGenTextures(1, &fboTexture_);
    glBindTexture(GL_TEXTURE_2D, fboTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(hostFormat_), static_cast<GLsizei>(width_),
                 static_cast<GLsizei>(height_), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fboTexture_, 0);
    // Completeness is checked before the clear, but the clear runs either way; a false return
    // makes Create and Resize fail.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Hosts start every layer from transparent black.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

void Instance::ReleaseHostFramebuffer() {
    if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
    if (fboTexture_ != 0) glDeleteTextures(1, &fboTexture_);
    // Both names go back to 0, so a second call deletes nothing and MakeHostFramebuffer starts
    // from scratch.
    fbo_ = fboTexture_ = 0;
}

}  // namespace headless
