#include "plugin/OrbaCollage.h"

#include "pipeline/ParameterNames.h"

extern const char kGlsl_collage_body[];

ORBA_Collage::ORBA_Collage() {
    protocol::ParameterStore& store = Parameters();
    store.AddStandard(params::kHue, 0.0f, 0.0f, 1.0f);
    store.AddStandard(params::kPaper, 0.6f, 0.0f, 1.0f);
    store.AddStandard(params::kTear, 0.5f, 0.0f, 1.0f);
    store.AddStandard(params::kScale, 0.78f, 0.3f, 1.0f);
    store.AddStandard(params::kBackground, 0.0f, 0.0f, 1.0f);
    store.AddStandard(params::kVolume3D, 0.0f, 0.0f, 1.0f);
    store.AddStandard(params::kMix, 1.0f, 0.0f, 1.0f);
    ConfigureEffect(kGlsl_collage_body, Make3D::On, debris::Material::LeafPaper, ScopeKind::FullFrame);
}
