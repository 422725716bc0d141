// A host that speaks to the plug-in from its own exit-time clean-up, as hosts
// that keep their loaded libraries in process-wide state do. Its handler is
// registered before the library is loaded, so it runs after the library's own
// static destructors: the deinitialise and metadata requests it sends there
// must still be answered. Exits 0 when they are; a crash is the fault.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DynamicLibrary.h"
#include "protocol/FfglAbi.h"

namespace {

ffgl::PlugMainFunc g_plugMain = nullptr;

ffgl::FFMixed Call(uint32_t code, ffgl::FFMixed input = {}) { return g_plugMain(code, input, nullptr); }

void Fail(const char* what) {
    std::fprintf(stderr, "late request failed: %s\n", what);
    std::_Exit(1);  // exit() again from an exit handler is not allowed
}

void LateRequests() {
    if (g_plugMain == nullptr) return;
    ffgl::FFMixed index{};
    index.UIntValue = 0;
    const auto* name = static_cast<const char*>(Call(ffgl::kGetParameterName, index).PointerValue);
    if (name == nullptr || std::strcmp(name, "Hue") != 0) Fail("parameter name");
    if (Call(ffgl::kDeinitialise).UIntValue != ffgl::kSuccess) Fail("deinitialise");
    // A second deinitialise and a query after it, as a host that tears down twice might send.
    if (Call(ffgl::kDeinitialise).UIntValue != ffgl::kSuccess) Fail("second deinitialise");
    const auto* info = static_cast<const ffgl::PluginInfoStruct*>(Call(ffgl::kGetInfo).PointerValue);
    if (info == nullptr || std::strncmp(info->PluginUniqueID, "VQ7C", 4) != 0) Fail("info record");
    std::fprintf(stderr, "late requests answered\n");
}

}  // namespace

int main() {
    std::atexit(LateRequests);  // before the library registers its own static destructors

    std::string error;
    void* library = headless::OpenLibrary(FX_PLUGIN_PATH, error);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
        return 2;
    }
    g_plugMain = reinterpret_cast<ffgl::PlugMainFunc>(headless::FindSymbol(library, "plugMain"));
    if (g_plugMain == nullptr) return 2;
    if (Call(ffgl::kInitialiseV2).UIntValue != ffgl::kSuccess) return 2;
    ffgl::FFMixed count = Call(ffgl::kGetNumParameters);
    if (count.UIntValue == 0) return 2;
    // The library stays loaded, as in such a host: its static destructors run at exit, before LateRequests.
    return 0;
}
