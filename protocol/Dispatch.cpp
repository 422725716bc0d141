/*
 * Answers host requests by their function code. Dispatch handles the library-wide codes itself,
 * such as initialise, deinitialise, instantiate and the fixed answers. It hands metadata codes to
 * MetadataRequest, which reads a prototype instance, and sends every other code to InstanceRequest
 * on the handle the host passes. The prototype in g_prototype is built on first use and released
 * only by FF_DEINITIALISE; instantiation needs it, because new instances copy its defaults.
 * Numbers, float bit patterns, strings and records all cross in one FFMixed slot, and any
 * exception becomes the failure code.
 */
#include "protocol/Dispatch.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "protocol/PluginInstance.h"
#include "protocol/Registry.h"

namespace protocol {
namespace {

using ffgl::FFMixed;

// Answers metadata; never gets a GL context. A plain pointer that only
// FF_DEINITIALISE releases: hosts send that request (and metadata queries) from
// their own exit-time clean-up, after this library's static destructors have
// run, so no static destructor may own it. A prototype still alive at process
// exit is left to the system.
PluginInstance* g_prototype = nullptr;

// Wraps a 32-bit number, result code or count as an answer.
FFMixed Value(uint32_t v) {
    FFMixed m{};
    m.UIntValue = v;
    return m;
}

FFMixed Pointer(const void* p) {
    FFMixed m{};
    m.PointerValue = const_cast<void*>(p);
    return m;
}

// A float travels as its bit pattern in UIntValue (1.0f goes as 0x3F800000); memcpy copies the
// bits without reading one type through another.
FFMixed Float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return Value(bits);
}

// Undoes Float: takes the float whose bits the host put in UIntValue.
float ToFloat(FFMixed m) {
    float f;
    std::memcpy(&f, &m.UIntValue, sizeof f);
    return f;
}

// Both codes go out as numbers; answers that are pointers signal failure their own way (null, or
// kFailure as an address).
const FFMixed kFail = Value(ffgl::kFailure);
const FFMixed kOk = Value(ffgl::kSuccess);

// Null when nothing is registered or it has no factory. When the factory reports failure, whatever
// it left in `created` is deleted here (deleting null does nothing), so a half-built instance does
// not leak.
PluginInstance* Construct() {
    const PluginIdentity* identity = RegisteredPlugin();
    if (identity == nullptr || identity->factory == nullptr) return nullptr;
    PluginInstance* created = nullptr;
    if (identity->factory(&created) != ffgl::kSuccess) {
        delete created;
        return nullptr;
    }
    return created;
}

PluginInstance* Prototype() {
    // A failed Construct leaves the pointer null, so the next request tries to build the prototype
    // again.
    if (g_prototype == nullptr) g_prototype = Construct();
    return g_prototype;
}

// Null both for an index past the parameter list and when no prototype could be built.
const Parameter* PrototypeParameter(uint32_t index) {
    PluginInstance* proto = Prototype();
    return proto != nullptr ? proto->Parameters().At(index) : nullptr;
}

// 0 for any code not listed and when nothing is registered. kGetPluginCaps returns this number as
// is, and kEnablePluginCap succeeds only when it is nonzero.
uint32_t Capability(uint32_t code) {
    const PluginIdentity* identity = RegisteredPlugin();
    if (identity == nullptr) return 0;
    switch (code) {
        case ffgl::kCapSetTime: return identity->supportsSetTime ? 1 : 0;
        case ffgl::kCapMinInputFrames: return identity->minInputs;
        case ffgl::kCapMaxInputFrames: return identity->maxInputs;
        default: return 0;
    }
}

// Copies at most maxToWrite characters, no terminator, as the host asked.
FFMixed WriteString(void* request, const std::string& text) {
    auto* r = static_cast<ffgl::GetStringStruct*>(request);
    // A zero capacity fails instead of answering success with nothing written.
    if (r == nullptr || r->address == nullptr || r->maxToWrite == 0) return kFail;
    // Text longer than the room is cut: "Gain" with maxToWrite 2 writes "Ga".
    std::memcpy(r->address, text.data(), std::min<size_t>(text.size(), r->maxToWrite));
    return kOk;
}

Viewport ToViewport(const ffgl::FFGLViewportStruct& v) { return Viewport{v.x, v.y, v.width, v.height}; }

FFMixed Instantiate(const void* input) {
    const auto* viewport = static_cast<const ffgl::FFGLViewportStruct*>(input);
    // Instantiation failure is answered as a pointer whose value is kFailure widened to an
    // address, not as null.
    const FFMixed failed = Pointer(reinterpret_cast<void*>(static_cast<uintptr_t>(ffgl::kFailure)));
    PluginInstance* proto = Prototype();
    if (viewport == nullptr || proto == nullptr) return failed;
    // The unique_ptr frees the new instance on every early failure return below; only success
    // hands it over.
    std::unique_ptr<PluginInstance> created(Construct());
    if (!created) return failed;
    // New instances start from the prototype's defaults.
    const ParameterStore& defaults = proto->Parameters();
    // Copies defaults index by index; a new instance with more parameters than the prototype fails
    // here because At returns null past the prototype's list.
    for (uint32_t i = 0; i < created->Parameters().Count(); ++i) {
        const Parameter* d = defaults.At(i);
        if (d == nullptr || !created->Parameters().Set(i, d->defaultValue)) return failed;
    }
    // GL set-up comes after the defaults are in place; on success the raw pointer becomes the
    // host's instance handle.
    if (!created->InstantiateGL(ToViewport(*viewport))) return failed;
    return Pointer(created.release());
}

// `self` is the live instance behind the host's handle; kDeinstantiateGL deletes it, so nothing
// may use it after that case returns.
FFMixed InstanceRequest(uint32_t code, FFMixed input, PluginInstance& self) {
    ParameterStore& params = self.Parameters();
    switch (code) {
        case ffgl::kGetParameterDisplay: {
            // A bad index gets no text rather than a failure code a host
            // might read as a string.
            return Pointer(self.ValueDisplay(input.UIntValue));
        }
        case ffgl::kSetParameter: {
            const auto* r = static_cast<const ffgl::SetParameterStruct*>(input.PointerValue);
            return r != nullptr && params.Set(r->ParameterNumber, ToFloat(r->NewParameterValue)) ? kOk : kFail;
        }
        case ffgl::kGetParameter: {
            const Parameter* p = params.At(input.UIntValue);
            return p != nullptr ? Float(p->value) : kFail;
        }
        // Only input 0 is reported as in use (1); any other index fails.
        case ffgl::kGetInputStatus: return input.UIntValue == 0 ? Value(1) : kFail;
        case ffgl::kProcessOpenGL: {
            const auto* frame = static_cast<const ffgl::ProcessOpenGLStruct*>(input.PointerValue);
            return frame != nullptr && self.ProcessOpenGL(*frame) ? kOk : kFail;
        }
        case ffgl::kDeinstantiateGL: {
            // Disconnects first when still connected, then tears down GL, then frees the object,
            // so the host's handle is dead from here on.
            if (self.Connected()) self.Disconnect();
            self.DeInstantiateGL();
            delete &self;
            return kOk;
        }
        case ffgl::kSetTime: {
            // The time comes as a pointer to a double of seconds, not in the slot itself.
            const auto* seconds = static_cast<const double*>(input.PointerValue);
            if (seconds == nullptr) return kFail;
            self.SetTime(*seconds);
            return kOk;
        }
        case ffgl::kConnect: self.Connect(); return kOk;
        case ffgl::kDisconnect: self.Disconnect(); return kOk;
        case ffgl::kResize: {
            const auto* viewport = static_cast<const ffgl::FFGLViewportStruct*>(input.PointerValue);
            if (viewport == nullptr) return kFail;
            self.Resize(ToViewport(*viewport));
            return kOk;
        }
        case ffgl::kSetBeatInfo: {
            const auto* beat = static_cast<const ffgl::SetBeatinfoStruct*>(input.PointerValue);
            if (beat == nullptr) return kFail;
            self.SetBeatInfo(beat->bpm, beat->barPhase);
            return kOk;
        }
        // Accepted and ignored: nothing here keeps host info or the sample rate.
        case ffgl::kSetHostInfo:
        case ffgl::kSetSampleRate: return kOk;
        case ffgl::kGetParameterEvents: {
            auto* r = static_cast<ffgl::GetParamEventsStruct*>(input.PointerValue);
            if (r == nullptr) return kFail;
            r->numEvents = 0;  // display names are set without raising events
            return kOk;
        }
        // For example enabling kCapTopLeftTextureOrientation fails, since Capability answers 0 for
        // it.
        case ffgl::kEnablePluginCap: return Capability(input.UIntValue) != 0 ? kOk : kFail;
        case ffgl::kGetParamDisplayName: {
            const auto* r = static_cast<const ffgl::GetStringStruct*>(input.PointerValue);
            const Parameter* p = r != nullptr ? params.At(r->parameterNumber) : nullptr;
            // The display name is answered from this instance, so it can differ from the
            // prototype's.
            return p != nullptr ? WriteString(input.PointerValue, p->displayName) : kFail;
        }
        case ffgl::kSetParameterElementValue: return kFail;  // no element-valued parameters
        default: return kFail;
    }
}

// Reads only the prototype, never an instance, and may build it on demand through
// PrototypeParameter.
FFMixed MetadataRequest(uint32_t code, FFMixed input) {
    switch (code) {
        case ffgl::kGetInfo: return RegisteredPlugin() != nullptr ? Pointer(&PluginInfoRecord()) : kFail;
        case ffgl::kGetExtendedInfo:
            return RegisteredPlugin() != nullptr ? Pointer(&PluginExtendedInfoRecord()) : kFail;
        case ffgl::kGetNumParameters: {
            PluginInstance* proto = Prototype();
            return proto != nullptr ? Value(proto->Parameters().Count()) : kFail;
        }
        case ffgl::kGetParameterName: {
            const Parameter* p = PrototypeParameter(input.UIntValue);
            // A bad index gets a null name pointer rather than kFailure, which a host would take
            // as an address.
            return p != nullptr ? Pointer(p->name.c_str()) : Pointer(nullptr);
        }
        case ffgl::kGetParameterDefault: {
            const Parameter* p = PrototypeParameter(input.UIntValue);
            return p != nullptr ? Float(p->defaultValue) : kFail;
        }
        case ffgl::kGetPluginCaps: return Value(Capability(input.UIntValue));
        case ffgl::kGetParameterType: {
            const Parameter* p = PrototypeParameter(input.UIntValue);
            if (p == nullptr) return kFail;
            // Any kind other than Option is reported as a standard parameter.
            return Value(p->kind == ParameterKind::Option ? ffgl::kTypeOption : ffgl::kTypeStandard);
        }
        case ffgl::kGetNumParameterElements: {
            const Parameter* p = PrototypeParameter(input.UIntValue);
            // A standard parameter has no labels, so it reports 0 elements.
            return p != nullptr ? Value(static_cast<uint32_t>(p->labels.size())) : kFail;
        }
        case ffgl::kGetParameterElementName:
        case ffgl::kGetParameterElementValue: {
            const auto* r = static_cast<const ffgl::ParameterElementRef*>(input.PointerValue);
            const Parameter* p = r != nullptr ? PrototypeParameter(r->ParameterNumber) : nullptr;
            // Out-of-range elements fail in the form each code expects: a null name, or kFail for
            // a value.
            if (p == nullptr || r->ElementNumber >= p->labels.size())
                return code == ffgl::kGetParameterElementName ? Pointer(nullptr) : kFail;
            if (code == ffgl::kGetParameterElementName) return Pointer(p->labels[r->ElementNumber].c_str());
            // An element's value is its index as a float: element 2 answers 2.0f.
            return Float(static_cast<float>(r->ElementNumber));
        }
        case ffgl::kGetRange: {
            auto* r = static_cast<ffgl::GetRangeStruct*>(input.PointerValue);
            const Parameter* p = r != nullptr ? PrototypeParameter(r->parameterNumber) : nullptr;
            if (p == nullptr) return kFail;
            // For an option parameter this is 0 to label count minus one, as AddOption set it.
            r->range.min = p->min;
            r->range.max = p->max;
            return kOk;
        }
        case ffgl::kGetParamGroup: {
            const auto* r = static_cast<const ffgl::GetStringStruct*>(input.PointerValue);
            if (r == nullptr || PrototypeParameter(r->parameterNumber) == nullptr) return kFail;
            // Every parameter's group is empty: nothing is copied, yet the call succeeds when the
            // host's buffer is usable.
            return WriteString(input.PointerValue, std::string());
        }
        default: return kFail;
    }
}

}  // namespace

FFMixed Dispatch(uint32_t code, FFMixed input, void* instance) {
    try {
        switch (code) {
            // Initialisation only needs a prototype; failing to build one fails the library.
            case ffgl::kInitialiseV2: return Prototype() != nullptr ? kOk : kFail;
            case ffgl::kDeinitialise: {
                // The global is cleared before the delete, so a later metadata request builds a
                // fresh prototype instead of reaching a freed one.
                PluginInstance* released = g_prototype;
                g_prototype = nullptr;
                delete released;
                return kOk;
            }
            case ffgl::kInstantiateGL: return Instantiate(input.PointerValue);
            // Fixed answers: no usage, no short name, no thumbnail, no file extensions, every
            // parameter visible and no separators.
            case ffgl::kGetParameterUsage: return Value(0);
            case ffgl::kGetPluginShortName: return Pointer(nullptr);
            case ffgl::kGetThumbnail: return kFail;
            case ffgl::kGetNumFileParameterExtensions: return Value(0);
            case ffgl::kGetFileParameterExtension: return Pointer(nullptr);
            case ffgl::kGetParameterVisibility: return Value(1);
            case ffgl::kGetNumElementSeparators: return Value(0);
            case ffgl::kGetSeparatorElementIndex: return kFail;
            case ffgl::kGetInfo:
            case ffgl::kGetExtendedInfo:
            case ffgl::kGetNumParameters:
            case ffgl::kGetParameterName:
            case ffgl::kGetParameterDefault:
            case ffgl::kGetPluginCaps:
            case ffgl::kGetParameterType:
            case ffgl::kGetNumParameterElements:
            case ffgl::kGetParameterElementName:
            case ffgl::kGetParameterElementValue:
            case ffgl::kGetRange:
            case ffgl::kGetParamGroup: return MetadataRequest(code, input);
            default: break;
        }
        // Everything past the library-wide and metadata codes needs an instance; a null handle
        // fails.
        if (instance == nullptr) return kFail;
        return InstanceRequest(code, input, *static_cast<PluginInstance*>(instance));
    } catch (...) {
        return kFail;
    }
}

}  // namespace protocol
