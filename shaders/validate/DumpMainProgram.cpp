// Writes the collage effect's main-pass program, composed by the real
// assembly code, so the build can validate the parts where they are used:
//   fx_dump_main_program <fragment out> <vertex out>
// or a complete pass program with the shared defines its code is built with:
//   fx_dump_main_program --pass <glsl in> <out>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "shaders/EffectAssembly.h"
#include "shaders/GlslTexts.h"
#include "shaders/MainProgramSource.h"
#include "shaders/SharedConstants.h"

namespace {

// The collage effect's 22 host parameters in host order; each is a float
// uniform of the main-pass program.
const std::vector<std::string_view> kCollageParameters = {
    "Hue",         "Paper",       "Tear",         "Scale",       "Background", "Volume_3D",    "Mix",    "Motion_Mode",
    "Motion",      "Motion_Sens", "Motion_Decay", "Studio_3D",   "Debris",     "Collide",      "Ground", "Material",
    "Edge_Smooth", "Inertia",     "Scope",        "Mask_Source", "Luma_Key",   "Render_Scale",
};

bool WriteFile(const char* path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--pass") {
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in || !WriteFile(argv[3], shaders::WithSharedDefines(text.str()))) {
            std::fprintf(stderr, "cannot read %s or write %s\n", argv[2], argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <fragment out> <vertex out>\n", argv[0]);
        return 2;
    }
    const shaders::EffectSwitches allOn{true, true, true};
    const std::string fragment =
        shaders::ComposeMainFragment(kCollageParameters, shaders::AssembleEffectSource(kGlsl_collage_body, allOn));
    if (!WriteFile(argv[1], fragment) || !WriteFile(argv[2], shaders::MainVertexSource())) {
        std::fprintf(stderr, "cannot write the program files\n");
        return 1;
    }
    return 0;
}
