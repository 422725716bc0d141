#pragma once
// The "Vyri Collage" effect: a grey, paper-textured print of the picture on a
// torn sheet over a coloured paper background. It registers its seven
// parameters and hands its body to the framework; its only state is where its
// one uniform of its own goes.
#include "pipeline/FXBase.h"

class ORBA_Collage : public FXBase {
public:
    ORBA_Collage();

protected:
    void BeforeDraw() override;

private:
    int paperColour_ = -1;  // effect uniform: the background paper's colour
};
