// The library's identity, its factory, and the two exported entry points.
#include <new>

#include "plugin/OrbaCollage.h"
#include "protocol/Dispatch.h"
#include "protocol/HostLog.h"
#include "protocol/Registry.h"

#if defined(_WIN32)
// Marks the two entry points for export, dllexport on Windows and default visibility elsewhere, so
// hosts can find them by name.
#define FX_EXPORT __declspec(dllexport)
#else
#define FX_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// new (std::nothrow) leaves null when allocation fails, which is returned as a failure code
// instead of throwing through the C entry point.
uint32_t CreateCollage(protocol::PluginInstance** slot) {
    *slot = new (std::nothrow) ORBA_Collage();
    return *slot != nullptr ? ffgl::kSuccess : ffgl::kFailure;
}

// Registered during static initialisation, before the host's first request.
[[maybe_unused]] const bool kRegistered = [] {
    // One input exactly, host time supported, and the factory above as the way the registry makes
    // instances.
    protocol::PluginIdentity identity;
    identity.apiMajor = 2;
    identity.apiMinor = 1;
    identity.uniqueId = "VQ7C";
    identity.name = "Vyri Collage";
    identity.type = ffgl::kEffect;
    identity.versionMajor = 1;
    identity.versionMinor = 0;
    identity.description = "";
    identity.about = "";
    identity.minInputs = 1;
    identity.maxInputs = 1;
    identity.supportsSetTime = true;
    identity.factory = &CreateCollage;
    protocol::RegisterPlugin(identity);
    return true;
}();

}  // namespace

// Every host request comes through here and is routed by function code to the dispatcher.
extern "C" FX_EXPORT ffgl::FFMixed FFGL_CALL plugMain(uint32_t functionCode, ffgl::FFMixed inputValue,
                                                      void* instanceID) {
    return protocol::Dispatch(functionCode, inputValue, instanceID);
}

// Keeps the host's log callback for the failure reports that go to the host's log.
extern "C" FX_EXPORT void FFGL_CALL SetLogCallback(ffgl::LogCallback log) { protocol::SetHostLogCallback(log); }
