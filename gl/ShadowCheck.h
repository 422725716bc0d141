#pragma once
// The testing builds' comparison of a call's binding shadow with the driver
// (see GlStateGuard.h); compiled only into the binaries built with
// FX_SHADOW_CHECK.
#include "gl/BindingShadow.h"

namespace fxgl {

// Stops the process, naming each difference, when the driver's state differs
// from what `shadow` claims to know. A benchmark that loads the testing module
// turns it off by setting FX_SHADOW_CHECK_OFF before the first guard closes:
// the check's glGets would be counted and timed as if the shipped module made
// them.
void CheckShadowAgainstDriver(const BindingShadow& shadow);

}  // namespace fxgl
