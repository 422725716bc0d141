/*
 * Declares the shared FFGL 2 call surface: numeric function codes select a request, one FFMixed
 * slot carries each argument and result, and fixed-layout records carry anything larger by
 * pointer. A host calls a single entry of type PlugMainFunc with a code, an input slot and an
 * instance handle; the record a code expects is reached through PointerValue. Numbers, float bit
 * patterns and record addresses share that slot.
 */
#pragma once
// The FFGL 2 binary interface between a host and an effect library: function
// codes, result codes and record layouts. Shared by the plug-in's dispatcher
// and by our own headless host, so both sides read the same declarations.
#include <cstdint>

namespace ffgl {

// One slot holding a number or a pointer; a float crosses as its bit pattern in UIntValue.
union FFMixed {
    uint32_t UIntValue;
    void* PointerValue;
};

constexpr uint32_t kSuccess = 0;
// All ones; also widened to a pointer value when instantiation fails.
constexpr uint32_t kFailure = 0xFFFFFFFFu;

// The numbers are the binary interface itself, so none may change; codes left out of the sequence
// are not declared here.
enum FunctionCode : uint32_t {
    kGetInfo = 0,
    kDeinitialise = 2,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kGetExtendedInfo = 13,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialiseV2 = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileParameterExtensions = 43,
    kGetFileParameterExtension = 44,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kGetSeparatorElementIndex = 48,
    kEnablePluginCap = 49,
    kGetParamGroup = 50,
    kGetParamDisplayName = 51,
};

// Of these, the dispatcher answers only kTypeStandard and kTypeOption.
enum ParameterType : uint32_t {
    kTypeBoolean = 0,
    kTypeEvent = 1,
    kTypeRed = 2,
    kTypeGreen = 3,
    kTypeBlue = 4,
    kTypeX = 5,
    kTypeY = 6,
    kTypeStandard = 10,
    kTypeOption = 11,
    kTypeBuffer = 12,
    kTypeInteger = 13,
    kTypeFile = 14,
    kTypeText = 100,
    kTypeHue = 200,
    kTypeSaturation = 201,
    kTypeBrightness = 202,
    kTypeAlpha = 203,
};

enum Capability : uint32_t {
    kCapSetTime = 5,
    kCapMinInputFrames = 10,
    kCapMaxInputFrames = 11,
    kCapTopLeftTextureOrientation = 16,
};

enum PluginType : uint32_t { kEffect = 0, kSource = 1, kMixer = 2 };

struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    char PluginUniqueID[4];  // not terminated
    char PluginName[16];     // not terminated when 16 long
    uint32_t PluginType;
};

struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// NewParameterValue carries the float's bit pattern in UIntValue.
struct SetParameterStruct {
    uint32_t ParameterNumber;
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

// The plug-in fills range for the parameter the host names.
struct GetRangeStruct {
    uint32_t parameterNumber;
    struct {
        float min;
        float max;
    } range;
};

// The plug-in copies at most maxToWrite characters and writes no terminator.
struct GetStringStruct {
    uint32_t parameterNumber;
    char* address;
    uint32_t maxToWrite;
};

struct FFGLViewportStruct {
    uint32_t x, y, width, height;
};

// Width and Height are the picture; HardwareWidth and HardwareHeight are the texture allocation
// holding it, which can be larger.
struct FFGLTextureStruct {
    uint32_t Width, Height;
    uint32_t HardwareWidth, HardwareHeight;
    uint32_t Handle;  // a GL texture name
};

// inputTextures points to numInputTextures texture-record pointers; HostFBO names the framebuffer
// the frame is drawn into.
struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;
};

struct GetThumbnailStruct {
    uint32_t width;
    uint32_t height;
    void* rgbaPixelBuffer;
};

struct ParamEventStruct {
    uint32_t ParameterNumber;
    uint64_t eventFlags;
};

struct GetParamEventsStruct {
    uint32_t numEvents;
    ParamEventStruct* events;
};

struct ParameterElementRef {  // codes 35, 36; also {param, ext} and {param, sep}
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};

struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    FFMixed NewParameterValue;
};

#if defined(_WIN32)
// Windows builds use the stdcall convention on every entry; other platforms use the default.
#define FFGL_CALL __stdcall
#else
#define FFGL_CALL
#endif

using PlugMainFunc = FFMixed(FFGL_CALL*)(uint32_t functionCode, FFMixed inputValue, void* instanceID);
using LogCallback = void(FFGL_CALL*)(char* message);
using SetLogCallbackFunc = void(FFGL_CALL*)(LogCallback log);

}  // namespace ffgl
