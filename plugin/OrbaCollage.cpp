#include "plugin/OrbaCollage.h"

#include <array>

#include "plugin/CollageParameters.h"
#include "plugin/PaperColour.h"
#include "shaders/GlslTexts.h"

ORBA_Collage::ORBA_Collage() {
    for (const params::Row& row : collage::kParameters) params::Register(Parameters(), row);
    paperColour_ = AddEffectUniform("paperColour");
    ConfigureEffect(kGlsl_collage_body, Make3D::On, debris::Material::LeafPaper, ScopeKind::FullFrame);
}

void ORBA_Collage::BeforeDraw() {
    const std::array<float, 3> paper = collage::PaperColour(Parameters().ValueOr(params::kHue, 0.0f));
    SetEffectUniform(paperColour_, paper[0], paper[1], paper[2]);
}
