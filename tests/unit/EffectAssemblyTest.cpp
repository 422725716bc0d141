/*
 * Checks the shader assembly helpers as pure string functions: which effect bodies count as doing
 * their own inertia or as shading volume only through the parameter, how a body is edited, what
 * the define block holds, the order of pieces in an assembled effect source, and how the main
 * fragment is composed. Every check compares exact text or positions found with find, so any
 * change to spacing, names or piece order in the assembly shows up here. Nothing needs GL.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shaders/EffectAssembly.h"
#include "shaders/GlslTexts.h"
#include "shaders/MainProgramSource.h"
#include "shaders/SharedConstants.h"

namespace {

// Overlapping hits are counted because each search resumes one past the previous hit, so "aa"
// occurs twice in "aaa".
std::size_t CountOf(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

// The value of `#define name value` in a block; empty when it is not defined.
std::string DefineValue(std::string_view block, std::string_view name) {
    // The trailing space keeps one name from matching a longer one: the prefix for FX_TILES would
    // not match "#define FX_TILES_X 4".
    const std::string prefix = "#define " + std::string(name) + " ";
    const std::size_t at = block.find(prefix);
    if (at == std::string_view::npos) return "";
    const std::size_t start = at + prefix.size();
    // When no newline follows, find returns npos and substr takes the rest of the block as the
    // value.
    return std::string(block.substr(start, block.find('\n', start) - start));
}

// The check is case-sensitive: lowercase inertia anywhere, even in a comment, or the bodyVel call
// counts as own inertia, while the parameter name Inertia alone does not.
TEST(EffectAssemblyTest, InertiaIsLeftToBodiesThatMentionIt) {
    struct Case {
        const char* name;
        const char* body;
        bool ownInertia;
    };
    const Case cases[] = {
        {"reads body velocity", "vec2 v = bodyVel(uv);", true},
        {"inertia in a comment only", "// no inertia wanted here\nvoid main() {}", true},
        {"capitalised parameter name only", "float k = Inertia;", false},
        {"neither", "void main() { fragColor = vec4(0.0); }", false},
        {"collage body", kGlsl_collage_body, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shaders::BodyDoesOwnInertia(c.body), c.ownInertia);
    }
}

// Only the exact text "void main()", with one space and nothing inside the brackets, is renamed,
// and only its first occurrence even when that is in a comment; every i_uv becomes fxUV as a plain
// substring, including inside longer identifiers.
TEST(EffectAssemblyTest, EditRenamesFirstExactMainAndRedirectsEveryIuv) {
    struct Case {
        const char* name;
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"entry point", "void main() { }", "void fxMainVyr() { }"},
        {"two spaces after void", "void  main() { }", "void  main() { }"},
        {"space inside the brackets", "void main( ) { }", "void main( ) { }"},
        {"only the first of two", "// void main()\nvoid main() { }", "// void fxMainVyr()\nvoid main() { }"},
        {"every i_uv, no word boundaries", "vec2 p = i_uv / maxUV; vec2 i_uv0; i_uvi_uv",
         "vec2 p = fxUV / maxUV; vec2 fxUV0; fxUVfxUV"},
        {"no entry point", "float f() { return 1.0; }", "float f() { return 1.0; }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shaders::EditEffectBody(c.body), c.expected);
    }
}

// Each switch turns its own part of the wrapper on and no other; the numbers
// the C++ side also uses read back in GLSL as the same values.
TEST(EffectAssemblyTest, DefineBlockSetsEachSwitchAloneAndTheSharedConstants) {
    // The three flags of EffectSwitches are, in order, generic inertia, make 3D and motion reveal,
    // as the three cases show.
    struct Case {
        const char* define;
        shaders::EffectSwitches alone;
    };
    const Case cases[] = {
        {"FX_GENERIC_INERTIA", {true, false, false}},
        {"FX_MAKE_3D", {false, true, false}},
        {"FX_MOTION_REVEAL", {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.define);
        const std::string block = shaders::BuildDefineBlock(c.alone);
        for (const Case& other : cases) {
            // Comparing addresses picks out the case itself, so each block must hold 1 for its own
            // switch and 0 for the other two.
            EXPECT_EQ(DefineValue(block, other.define), &other == &c ? "1" : "0") << other.define;
        }
    }
    const std::string block = shaders::BuildDefineBlock({true, true, true});
    // The threshold is parsed back with strtof and compared exactly, so the block must print it
    // with enough digits to give the same float.
    EXPECT_EQ(std::strtof(DefineValue(block, "FX_OFF_THRESHOLD").c_str(), nullptr), shaders::kOffThreshold);
    EXPECT_EQ(DefineValue(block, "FX_PIECE_COUNT"), std::to_string(shaders::kDebrisPieceCount));
    EXPECT_EQ(DefineValue(block, "FX_TILES_X"), std::to_string(shaders::kDebrisTilesX));
    EXPECT_EQ(DefineValue(block, "FX_TILES_Y"), std::to_string(shaders::kDebrisTilesY));
}

TEST(EffectAssemblyTest, PiecesInOrderAndOnlyTheLastThreeRewritten) {
    // The body carries the three rewrite targets, pow, sqrt and i_uv, plus its own main, so one
    // source shows the edit and the rewrite together.
    const std::string body =
        "// body marker\n"
        "float bodyHelper(float x) { return pow(x, 2.0) + sqrt(i_uv.x); }\n"
        "void main() { fragColor = vec4(bodyHelper(0.5)); }\n";
    const shaders::EffectSwitches switches{true, false, true};
    const std::string source = shaders::AssembleEffectSource(body, switches);

    const std::string defines = shaders::BuildDefineBlock(switches);
    const std::string safeMath = kGlsl_safe_math;
    ASSERT_EQ(source.compare(0, defines.size(), defines), 0) << "define block first";
    ASSERT_EQ(source.compare(defines.size(), safeMath.size(), safeMath), 0)
        << "safe-math library second, not rewritten: its definitions call the built-ins";

    // Each piece is located by a marker in its text, and the positions must rise: defines and safe
    // math, then the common library, then the body, then the wrapper's main.
    const std::size_t common = source.find("VyrFX common");
    const std::size_t bodyStart = source.find("// body marker");
    // The first "void main()" found is the wrapper's, because the body's own main was renamed to
    // fxMainVyr before assembly.
    const std::size_t wrapper = source.find("void main()");
    EXPECT_LT(defines.size() + safeMath.size(), common);
    EXPECT_LT(common, bodyStart);
    EXPECT_LT(bodyStart, wrapper);
    EXPECT_EQ(CountOf(source, "void main()"), 1u) << "only the wrapper's main is left";
    EXPECT_EQ(CountOf(source, "void fxMainVyr()"), 1u);
    EXPECT_LT(source.find("void fxMainVyr()"), wrapper);

    EXPECT_NE(source.find("return fxPow(x, 2.0) + fxSqrt(fxUV.x);"), std::string::npos)
        << "the body is edited and rewritten";
    EXPECT_NE(source.find("fxSmoothstep(0.0015, 0.005, dl)"), std::string::npos) << "the wrapper main is rewritten";
    EXPECT_NE(source.find("fxNormalize(vec3(-0.45, 0.55, 0.7))"), std::string::npos)
        << "the common library is rewritten";
}

// The fragment is the quick header verbatim, then one uniform float per name in the order given,
// then the code unchanged.
TEST(EffectAssemblyTest, MainProgramSourceHeaderThenParameterUniformsInOrderThenCode) {
    const std::vector<std::string_view> names = {"Hue", "Motion_Sens", "Render_Scale"};
    const std::string fragment = shaders::ComposeMainFragment(names, "void main() {}\n");
    const std::string header = kGlsl_quick_header;
    ASSERT_EQ(fragment.rfind("#version 410 core\n", 0), 0u);
    ASSERT_EQ(fragment.compare(0, header.size(), header), 0);
    EXPECT_EQ(fragment.substr(header.size()),
              "uniform float Hue;\n"
              "uniform float Motion_Sens;\n"
              "uniform float Render_Scale;\n"
              "void main() {}\n");
}

}  // namespace

// The default look keeps only the generic inertia switch, whatever make 3D and motion reveal say;
// the third argument true adds FX_WITHOUT_VOLUME_3D in front, false adds nothing.
TEST(EffectAssemblyTest, DefaultLookLeavesOutTheStudioLookTheRevealAndTheVolume) {
    const std::string body = "void main() { fragColor = vec4(vol3D(vec3(1.0), fxUV, Volume_3D), 1.0); }\n";
    const shaders::EffectSwitches switches{true, true, true};
    const std::string lean = shaders::AssembleDefaultLookSource(body, switches, true);
    EXPECT_EQ(lean, "#define FX_WITHOUT_VOLUME_3D\n" + shaders::AssembleEffectSource(body, {true, false, false}));
    EXPECT_EQ(shaders::AssembleDefaultLookSource(body, switches, false),
              shaders::AssembleEffectSource(body, {true, false, false}));
}

// True when every vol3D and vol3DPM call passes Volume_3D, including a body with no call at all;
// one call with a literal or another name makes it false.
TEST(EffectAssemblyTest, VolumeCanBeLeftOutOnlyWhenEveryUseNamesTheParameter) {
    EXPECT_TRUE(shaders::BodyShadesVolumeOnlyByParameter("no shading\n"));
    EXPECT_TRUE(
        shaders::BodyShadesVolumeOnlyByParameter("a = vol3D(c, uv, Volume_3D);\nb = vol3DPM(p, uv, Volume_3D);"));
    EXPECT_FALSE(shaders::BodyShadesVolumeOnlyByParameter("a = vol3D(c, uv, Volume_3D);\nb = vol3D(c, uv, 0.5);\n"));
    EXPECT_FALSE(shaders::BodyShadesVolumeOnlyByParameter("b = vol3DPM(p, uv, amount);"));
}
