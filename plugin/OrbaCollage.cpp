#include "plugin/OrbaCollage.h"

#include "pipeline/ParameterTable.h"
#include "shaders/GlslTexts.h"

namespace {

// The effect's own parameters, registered before the framework's.
constexpr params::Row kCollageParameters[] = {
    params::Standard(params::kHue, 0.0f),        params::Standard(params::kPaper, 0.6f),
    params::Standard(params::kTear, 0.5f),       params::Standard(params::kScale, 0.78f, 0.3f, 1.0f),
    params::Standard(params::kBackground, 0.0f), params::Standard(params::kVolume3D, 0.0f),
    params::Standard(params::kMix, 1.0f),
};

}  // namespace

ORBA_Collage::ORBA_Collage() {
    for (const params::Row& row : kCollageParameters) params::Register(Parameters(), row);
    ConfigureEffect(kGlsl_collage_body, Make3D::On, debris::Material::LeafPaper, ScopeKind::FullFrame);
}
