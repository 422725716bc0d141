#include "EffectLibrary.h"

#include <cstdlib>

namespace vyrigst {
namespace {

// The identity the plug-in reports: another FFGL plug-in loads fine but is
// not the effect whose properties and presets the element offers.
constexpr const char* kUniqueId = "VQ7C";

EffectLibrary Load() {
    EffectLibrary effect;
    const char* chosen = std::getenv(kLibraryVariable);
    effect.path = chosen != nullptr && *chosen != '\0' ? chosen : FX_INSTALLED_PLUGIN_PATH;
    std::string why;
    auto library = headless::PluginLibrary::Load(effect.path, why);
    if (library == nullptr) {
        effect.error = why;
        return effect;
    }
    const headless::PluginInfo info = library->Info();
    if (info.uniqueId != kUniqueId) {
        effect.error = effect.path + " is the FFGL plug-in \"" + info.name + "\" (" + info.uniqueId +
                       "), not Vyri Collage (" + kUniqueId + ")";
        return effect;
    }
    if (!library->Initialise()) {
        effect.error = effect.path + " refused to initialise";
        return effect;
    }
    effect.parameters = library->Parameters();
    effect.library = std::move(library);
    return effect;
}

}  // namespace

const EffectLibrary& TheEffectLibrary() {
    // Never destroyed: GObject classes live until the process ends and keep
    // pointing at its parameter names, and de-initialising from a static
    // destructor would run after the plug-in's own statics are gone.
    static const EffectLibrary* effect = new EffectLibrary(Load());
    return *effect;
}

}  // namespace vyrigst
