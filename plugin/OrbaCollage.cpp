/*
 * The constructor registers the collage's own parameters first, then hands its body and fixed
 * settings to the framework.
 */
#include "plugin/OrbaCollage.h"

#include "plugin/CollageParameters.h"
#include "shaders/GlslTexts.h"

ORBA_Collage::ORBA_Collage() {
    for (const params::Row& row : collage::kParameters) params::Register(Parameters(), row);
    ConfigureEffect(kGlsl_collage_body, Make3D::On, debris::Material::LeafPaper, ScopeKind::FullFrame);
}
