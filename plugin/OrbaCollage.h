#pragma once
// The "Vyri Collage" effect: a grey, paper-textured print of the picture on a
// torn sheet over a coloured paper background. It registers its seven
// parameters and hands its body to the framework; it has no state of its own.
#include "pipeline/FXBase.h"

class ORBA_Collage : public FXBase {
public:
    ORBA_Collage();
};
