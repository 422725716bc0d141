// Writes the collage effect's main-pass program, composed by the real
// assembly code, so the build can validate the parts where they are used:
//   fx_dump_main_program <fragment out> <vertex out>
// or a complete pass program as the passes build it (a fragment program with
// the shared defines and the pass helpers, a vertex one with the defines):
//   fx_dump_main_program --pass <frag|vert> <glsl in> <out>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "pipeline/ParameterTable.h"
#include "plugin/CollageParameters.h"
#include "shaders/EffectAssembly.h"
#include "shaders/GlslTexts.h"
#include "shaders/MainProgramSource.h"
#include "shaders/PassSource.h"
#include "shaders/SharedConstants.h"

namespace {

// The collage effect's host parameters in host order; each is a float uniform
// of the main-pass program.
std::vector<std::string_view> CollageParameterNames() {
    std::vector<std::string_view> names;
    for (const params::Row& row : collage::kParameters) names.push_back(row.name);
    for (const params::Row& row : params::kFramework) names.push_back(row.name);
    return names;
}

bool WriteFile(const char* path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--pass") {
        std::ifstream in(argv[3], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const bool fragment = std::string_view(argv[2]) == "frag";
        const std::string program =
            fragment ? shaders::PassFragmentSource(text.str()) : shaders::WithSharedDefines(text.str());
        if (!in || !WriteFile(argv[4], program)) {
            std::fprintf(stderr, "cannot read %s or write %s\n", argv[3], argv[4]);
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
        shaders::ComposeMainFragment(CollageParameterNames(), shaders::AssembleEffectSource(kGlsl_collage_body, allOn));
    if (!WriteFile(argv[1], fragment) || !WriteFile(argv[2], shaders::MainVertexSource())) {
        std::fprintf(stderr, "cannot write the program files\n");
        return 1;
    }
    return 0;
}
