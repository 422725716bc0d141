// The binary interface pinned to numbers written out here, independently of
// protocol/FfglAbi.h. The plug-in and our headless host both read that header,
// so a wrong code or a swapped field would agree with itself in every other
// test and still fail in every real host.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "protocol/FfglAbi.h"

namespace {

// ------------------------------------------------------------------ layouts
// Offsets for the 64-bit hosts we ship for (Linux LP64 and Windows LLP64 agree
// on every record: only 32-bit integers, floats, pointers and one uint64).
static_assert(sizeof(void*) == 8, "the offsets below are those of 64-bit hosts");

// FFMixed is 8 bytes, the width of a pointer here, so one argument slot carries either a 32-bit
// integer or a pointer.
static_assert(sizeof(ffgl::FFMixed) == 8);

// Two 4-byte version numbers, a 4-byte id at 8, then the name runs 16 bytes up to the type at 28,
// so the record has no padding.
static_assert(offsetof(ffgl::PluginInfoStruct, APIMajorVersion) == 0);
static_assert(offsetof(ffgl::PluginInfoStruct, APIMinorVersion) == 4);
static_assert(offsetof(ffgl::PluginInfoStruct, PluginUniqueID) == 8);
static_assert(offsetof(ffgl::PluginInfoStruct, PluginName) == 12);
static_assert(offsetof(ffgl::PluginInfoStruct, PluginType) == 28);
static_assert(sizeof(ffgl::PluginInfoStruct) == 32);

// Description and About are 8-byte pointers; the data size takes the 8 bytes from 24 to the block
// pointer at 32.
static_assert(offsetof(ffgl::PluginExtendedInfoStruct, PluginMajorVersion) == 0);
static_assert(offsetof(ffgl::PluginExtendedInfoStruct, PluginMinorVersion) == 4);
static_assert(offsetof(ffgl::PluginExtendedInfoStruct, Description) == 8);
static_assert(offsetof(ffgl::PluginExtendedInfoStruct, About) == 16);
static_assert(offsetof(ffgl::PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24);
static_assert(offsetof(ffgl::PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32);
static_assert(sizeof(ffgl::PluginExtendedInfoStruct) == 40);

static_assert(offsetof(ffgl::SetParameterStruct, ParameterNumber) == 0);
static_assert(offsetof(ffgl::SetParameterStruct, NewParameterValue) == 8);  // 4 bytes of padding before it
static_assert(sizeof(ffgl::SetParameterStruct) == 16);

// Two 4-byte fields with no padding.
static_assert(offsetof(ffgl::SetBeatinfoStruct, bpm) == 0);
static_assert(offsetof(ffgl::SetBeatinfoStruct, barPhase) == 4);
static_assert(sizeof(ffgl::SetBeatinfoStruct) == 8);

// An 8-byte name pointer, then the version at 8.
static_assert(offsetof(ffgl::SetHostinfoStruct, name) == 0);
static_assert(offsetof(ffgl::SetHostinfoStruct, version) == 8);
static_assert(sizeof(ffgl::SetHostinfoStruct) == 16);

// The nested range starts right after the 4-byte parameter number, with min and max 4 bytes each
// and no padding.
static_assert(offsetof(ffgl::GetRangeStruct, parameterNumber) == 0);
static_assert(offsetof(ffgl::GetRangeStruct, range.min) == 4);
static_assert(offsetof(ffgl::GetRangeStruct, range.max) == 8);
static_assert(sizeof(ffgl::GetRangeStruct) == 12);

// The address pointer needs 8-byte alignment, leaving 4 bytes of padding after the parameter
// number; maxToWrite at 16 is padded out to 24.
static_assert(offsetof(ffgl::GetStringStruct, parameterNumber) == 0);
static_assert(offsetof(ffgl::GetStringStruct, address) == 8);
static_assert(offsetof(ffgl::GetStringStruct, maxToWrite) == 16);
static_assert(sizeof(ffgl::GetStringStruct) == 24);

// Four 4-byte fields in the order x, y, width, height.
static_assert(offsetof(ffgl::FFGLViewportStruct, x) == 0);
static_assert(offsetof(ffgl::FFGLViewportStruct, y) == 4);
static_assert(offsetof(ffgl::FFGLViewportStruct, width) == 8);
static_assert(offsetof(ffgl::FFGLViewportStruct, height) == 12);
static_assert(sizeof(ffgl::FFGLViewportStruct) == 16);

// Five 4-byte fields and no tail padding, so the record holds no 8-byte member and Handle sits
// last at 16.
static_assert(offsetof(ffgl::FFGLTextureStruct, Width) == 0);
static_assert(offsetof(ffgl::FFGLTextureStruct, Height) == 4);
static_assert(offsetof(ffgl::FFGLTextureStruct, HardwareWidth) == 8);
static_assert(offsetof(ffgl::FFGLTextureStruct, HardwareHeight) == 12);
static_assert(offsetof(ffgl::FFGLTextureStruct, Handle) == 16);
static_assert(sizeof(ffgl::FFGLTextureStruct) == 20);

// The 4-byte input count is padded to 8 so the pointer to the texture list is aligned; HostFBO
// follows at 16 and the record ends at 24.
static_assert(offsetof(ffgl::ProcessOpenGLStruct, numInputTextures) == 0);
static_assert(offsetof(ffgl::ProcessOpenGLStruct, inputTextures) == 8);
static_assert(offsetof(ffgl::ProcessOpenGLStruct, HostFBO) == 16);
static_assert(sizeof(ffgl::ProcessOpenGLStruct) == 24);

// Width and height take 4 bytes each, then the pixel buffer pointer at 8.
static_assert(offsetof(ffgl::GetThumbnailStruct, width) == 0);
static_assert(offsetof(ffgl::GetThumbnailStruct, height) == 4);
static_assert(offsetof(ffgl::GetThumbnailStruct, rgbaPixelBuffer) == 8);
static_assert(sizeof(ffgl::GetThumbnailStruct) == 16);

// The event flags take the 8 bytes from 8 to 16, and the events list in the record that follows is
// a pointer at 8.
static_assert(offsetof(ffgl::ParamEventStruct, ParameterNumber) == 0);
static_assert(offsetof(ffgl::ParamEventStruct, eventFlags) == 8);
static_assert(sizeof(ffgl::ParamEventStruct) == 16);
static_assert(offsetof(ffgl::GetParamEventsStruct, numEvents) == 0);
static_assert(offsetof(ffgl::GetParamEventsStruct, events) == 8);
static_assert(sizeof(ffgl::GetParamEventsStruct) == 16);

// {param, element} for codes 35, 36, 44 and 48; code 37 adds the value.
static_assert(offsetof(ffgl::ParameterElementRef, ParameterNumber) == 0);
// Element number directly follows the parameter number, both 4 bytes.
static_assert(offsetof(ffgl::ParameterElementRef, ElementNumber) == 4);
static_assert(sizeof(ffgl::ParameterElementRef) == 8);
// The same two numbers as ParameterElementRef, with the new value at 8.
static_assert(offsetof(ffgl::SetParameterElementValueStruct, ParameterNumber) == 0);
static_assert(offsetof(ffgl::SetParameterElementValueStruct, ElementNumber) == 4);
static_assert(offsetof(ffgl::SetParameterElementValueStruct, NewParameterValue) == 8);
static_assert(sizeof(ffgl::SetParameterElementValueStruct) == 16);

// ------------------------------------------------------------------ numbers

struct Number {
    const char* name;
    uint32_t declared;  // what FfglAbi.h says
    uint32_t abi;       // the number hosts send, written out
};

// Only these codes are checked; numbers with no entry here, such as 1, 3, 11, 12, 14 or 24 to 30,
// have no declared constant to compare.
constexpr Number kFunctionCodes[] = {
    {"GET_INFO", ffgl::kGetInfo, 0},
    {"DEINITIALISE", ffgl::kDeinitialise, 2},
    {"GET_NUM_PARAMETERS", ffgl::kGetNumParameters, 4},
    {"GET_PARAMETER_NAME", ffgl::kGetParameterName, 5},
    {"GET_PARAMETER_DEFAULT", ffgl::kGetParameterDefault, 6},
    {"GET_PARAMETER_DISPLAY", ffgl::kGetParameterDisplay, 7},
    {"SET_PARAMETER", ffgl::kSetParameter, 8},
    {"GET_PARAMETER", ffgl::kGetParameter, 9},
    {"GET_PLUGIN_CAPS", ffgl::kGetPluginCaps, 10},
    {"GET_EXTENDED_INFO", ffgl::kGetExtendedInfo, 13},
    {"GET_PARAMETER_TYPE", ffgl::kGetParameterType, 15},
    {"GET_INPUT_STATUS", ffgl::kGetInputStatus, 16},
    {"PROCESS_OPENGL", ffgl::kProcessOpenGL, 17},
    {"INSTANTIATE_GL", ffgl::kInstantiateGL, 18},
    {"DEINSTANTIATE_GL", ffgl::kDeinstantiateGL, 19},
    {"SET_TIME", ffgl::kSetTime, 20},
    {"CONNECT", ffgl::kConnect, 21},
    {"DISCONNECT", ffgl::kDisconnect, 22},
    {"RESIZE", ffgl::kResize, 23},
    {"GET_NUM_PARAMETER_ELEMENTS", ffgl::kGetNumParameterElements, 31},
    {"GET_PARAMETER_USAGE", ffgl::kGetParameterUsage, 32},
    {"GET_PLUGIN_SHORT_NAME", ffgl::kGetPluginShortName, 33},
    {"INITIALISE_V2", ffgl::kInitialiseV2, 34},
    {"GET_PARAMETER_ELEMENT_NAME", ffgl::kGetParameterElementName, 35},
    {"GET_PARAMETER_ELEMENT_VALUE", ffgl::kGetParameterElementValue, 36},
    {"SET_PARAMETER_ELEMENT_VALUE", ffgl::kSetParameterElementValue, 37},
    {"SET_BEATINFO", ffgl::kSetBeatInfo, 38},
    {"SET_HOSTINFO", ffgl::kSetHostInfo, 39},
    {"SET_SAMPLERATE", ffgl::kSetSampleRate, 40},
    {"GET_RANGE", ffgl::kGetRange, 41},
    {"GET_THUMBNAIL", ffgl::kGetThumbnail, 42},
    {"GET_NUM_FILE_PARAMETER_EXTENSIONS", ffgl::kGetNumFileParameterExtensions, 43},
    {"GET_FILE_PARAMETER_EXTENSION", ffgl::kGetFileParameterExtension, 44},
    {"GET_PARAMETER_VISIBILITY", ffgl::kGetParameterVisibility, 45},
    {"GET_PARAMETER_EVENTS", ffgl::kGetParameterEvents, 46},
    {"GET_NUM_ELEMENT_SEPARATORS", ffgl::kGetNumElementSeparators, 47},
    {"GET_SEPARATOR_ELEMENT_INDEX", ffgl::kGetSeparatorElementIndex, 48},
    {"ENABLE_PLUGIN_CAP", ffgl::kEnablePluginCap, 49},
    {"GET_PARAM_GROUP", ffgl::kGetParamGroup, 50},
    {"GET_PARAM_DISPLAY_NAME", ffgl::kGetParamDisplayName, 51},
};

// Type codes are not contiguous: 0 to 6, 10 to 14, then 100 and 200 to 203.
constexpr Number kParameterTypes[] = {
    {"boolean", ffgl::kTypeBoolean, 0},
    {"event", ffgl::kTypeEvent, 1},
    {"red", ffgl::kTypeRed, 2},
    {"green", ffgl::kTypeGreen, 3},
    {"blue", ffgl::kTypeBlue, 4},
    {"x", ffgl::kTypeX, 5},
    {"y", ffgl::kTypeY, 6},
    {"standard", ffgl::kTypeStandard, 10},
    {"option", ffgl::kTypeOption, 11},
    {"buffer", ffgl::kTypeBuffer, 12},
    {"integer", ffgl::kTypeInteger, 13},
    {"file", ffgl::kTypeFile, 14},
    {"text", ffgl::kTypeText, 100},
    {"hue", ffgl::kTypeHue, 200},
    {"saturation", ffgl::kTypeSaturation, 201},
    {"brightness", ffgl::kTypeBrightness, 202},
    {"alpha", ffgl::kTypeAlpha, 203},
};

// DispatchTest expects the first three to be reported and enabled and top-left orientation to be
// refused.
constexpr Number kCapabilities[] = {
    {"set time", ffgl::kCapSetTime, 5},
    {"minimum input frames", ffgl::kCapMinInputFrames, 10},
    {"maximum input frames", ffgl::kCapMaxInputFrames, 11},
    {"top-left texture orientation", ffgl::kCapTopLeftTextureOrientation, 16},
};

// Success and the effect kind are both 0; failure has every bit set, which is why DispatchTest
// checks a returned instance pointer against kFailure as well as null.
constexpr Number kResultsAndKinds[] = {
    {"success", ffgl::kSuccess, 0},       {"failure", ffgl::kFailure, 0xFFFFFFFFu},
    {"effect plug-in", ffgl::kEffect, 0}, {"source plug-in", ffgl::kSource, 1},
    {"mixer plug-in", ffgl::kMixer, 2},
};

// Taking the array by reference deduces N, so any of the tables can be passed; EXPECT keeps the
// loop going after a mismatch and the name tells which entry failed.
template <size_t N>
void ExpectAbiNumbers(const Number (&table)[N]) {
    for (const Number& n : table) EXPECT_EQ(n.declared, n.abi) << n.name;
}

// Each table is its own test, so a failure names the group as well as the entry.
TEST(FfglAbiTest, FunctionCodesAreTheNumbersHostsSend) { ExpectAbiNumbers(kFunctionCodes); }
TEST(FfglAbiTest, ParameterTypeCodes) { ExpectAbiNumbers(kParameterTypes); }
TEST(FfglAbiTest, CapabilityCodes) { ExpectAbiNumbers(kCapabilities); }
TEST(FfglAbiTest, ResultValuesAndPluginKinds) { ExpectAbiNumbers(kResultsAndKinds); }

}  // namespace
