// The shader counter on small programs: what a GPU compiler removes must not
// be counted, and what it keeps must be.
#include <gtest/gtest.h>

#include <string>

#include "tools/cost/ShaderCount.h"

namespace {

// Every test body is appended to this header, so a body must not repeat the version line and may
// use tex, knob, uv and color as declared here.
const char kHeader[] =
    "#version 410 core\n"
    "uniform sampler2D tex;\n"
    "uniform float knob;\n"
    "in vec2 uv;\n"
    "out vec4 color;\n";

// A const char array plus a std::string yields the whole program as a std::string; default options
// leave every uniform unknown and give no loop trip counts.
cost::StageCount Count(const std::string& body, const cost::CountOptions& options = {}) {
    return cost::CountShader(kHeader + body, cost::Stage::Fragment, options);
}

// Pairs of programs that compute the same values, the second with the work
// written out again or shared by hand: a compiler that splits vectors and
// numbers equal expressions makes both the same code.
TEST(ShaderCount, EquivalentRewritesCountTheSame) {
    struct Case {
        const char* what;
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"a vector expression written twice",
         "void main() { vec3 p = vec3(uv, 1.0); color = vec4(p * p.y + p * p.y, 1.0); }",
         "void main() { vec3 p = vec3(uv, 1.0); vec3 q = p * p.y; color = vec4(q + q, 1.0); }"},
        {"equal swizzled components", "void main() { vec3 p = fract(uv.xyx * 0.1031); color = vec4(p, p.x * p.z); }",
         "void main() { vec2 f = fract(uv * 0.1031); color = vec4(f.x, f.y, f.x, f.x * f.x); }"},
        {"a lattice hash per corner or per axis",
         "float h(vec2 p) { vec3 p3 = fract(p.xyx * 0.1031); p3 += dot(p3, p3.yzx + 33.33);"
         "  return fract((p3.x + p3.y) * p3.z); }\n"
         "void main() { vec2 i = floor(uv * 9.0); color = vec4(h(i), h(i + vec2(1.0, 0.0)),"
         "  h(i + vec2(0.0, 1.0)), h(i + vec2(1.0, 1.0))); }",
         "float h(float ax, float ay) { vec3 p3 = vec3(ax, ay, ax); p3 += dot(p3, p3.yzx + 33.33);"
         "  return fract((p3.x + p3.y) * p3.z); }\n"
         "void main() { vec2 i = floor(uv * 9.0); vec2 a0 = fract(i * 0.1031); vec2 a1 = fract((i + 1.0) * 0.1031);"
         "  color = vec4(h(a0.x, a0.y), h(a1.x, a0.y), h(a0.x, a1.y), h(a1.x, a1.y)); }"},
        {"a constant loop or its unrolled body",
         "void main() { float s = 0.0; for (int k = 0; k < 3; ++k) s += sin(uv.x * float(k + 1)); color = vec4(s); }",
         "void main() { color = vec4(sin(uv.x) + sin(uv.x * 2.0) + sin(uv.x * 3.0)); }"},
        {"the same lookup twice", "void main() { color = texture(tex, uv) + texture(tex, uv).wzyx; }",
         "void main() { vec4 t = texture(tex, uv); color = t + t.wzyx; }"},
        {"a branch a constant switch turns off",
         "const bool kOn = false;\n"
         "void main() { bool go = kOn && uv.x > 0.5; color = vec4(uv, 0.0, 1.0); if (go) color.x = sin(uv.y); }",
         "void main() { color = vec4(uv, 0.0, 1.0); }"},
        {"work no output reads", "void main() { float unused = sin(uv.x) * 7.0; color = vec4(uv, 0.0, 1.0); }",
         "void main() { color = vec4(uv, 0.0, 1.0); }"},
    };
    // A pair must agree on all three measures, plain arithmetic, special functions and total
    // fetches; `what` names the failing pair.
    for (const Case& c : cases) {
        const cost::StageCount a = Count(c.a), b = Count(c.b);
        EXPECT_EQ(a.alu, b.alu) << c.what;
        EXPECT_EQ(a.special, b.special) << c.what;
        EXPECT_EQ(a.FetchTotal(), b.FetchTotal()) << c.what;
    }
}

TEST(ShaderCount, CountsScalarOperationsPerComponent) {
    // Two scaled components, four multiplies by the knob fused into their
    // adds, then two sines (each with its range reduction) and their two adds.
    const cost::StageCount c = Count(
        "void main() { vec4 v = vec4(uv.x, uv.y, uv.x * 2.0, uv.y * 3.0); color = v * knob + vec4(1.0, 2.0, 3.0, 4.0);"
        " color.xy += vec2(sin(uv.x), sin(uv.y)); }");
    // 2 multiplies for the scaled components, 4 fused multiply-adds for v * knob + constant, 2
    // range reductions for the sines and 2 adds into color.xy give 10.
    EXPECT_EQ(c.alu, 2 + 4 + 2 + 2);
    // The two sines themselves count as special operations, not as arithmetic.
    EXPECT_EQ(c.special, 2);
    EXPECT_EQ(c.FetchTotal(), 0);
}

TEST(ShaderCount, AKnownUniformDecidesItsBranchAndAPixelValueRunsBoth) {
    const std::string body =
        "void main() { vec4 c = vec4(0.0);\n"
        "  if (knob > 0.5) c = texture(tex, uv * 2.0); else c = vec4(sin(uv.x));\n"
        "  if (uv.y > 0.5) c += texture(tex, uv);\n"
        "  color = c; }";
    cost::CountOptions on, off;
    on.knownUniforms["knob"] = 1.0;
    off.knownUniforms["knob"] = 0.0;
    // Worked counts: unknown knob keeps both sides of the first branch (one fetch and one sine)
    // plus the second branch's fetch, giving 2 fetches and 1 special; knob 1 keeps the fetch side,
    // giving 2 fetches and 0 special; knob 0 keeps the sine side, giving 1 fetch and 1 special.
    const cost::StageCount unknown = Count(body), taken = Count(body, on), other = Count(body, off);
    EXPECT_EQ(unknown.FetchTotal(), 2);  // both sides of both branches
    EXPECT_EQ(unknown.special, 1);
    EXPECT_EQ(taken.FetchTotal(), 2);
    EXPECT_EQ(taken.special, 0);
    EXPECT_EQ(other.FetchTotal(), 1);
    EXPECT_EQ(other.special, 1);
}

TEST(ShaderCount, ADataDependentLoopCountsItsBodyPerTrip) {
    const std::string body =
        "void main() { vec4 s = vec4(0.0); float x = uv.x;\n"
        "  do { s += texture(tex, vec2(x, uv.y)); x += 0.1; } while (s.a < 1.0);\n"
        "  color = s; }";
    cost::CountOptions three;
    // Trip counts are keyed by loop name alone, while the report below keys the same loop with its
    // function appended.
    three.loopTrips["loop 0"] = 3.0;
    // Without a trip count the body is counted once, so `once` holds one fetch and `thrice` holds
    // three.
    const cost::StageCount once = Count(body), thrice = Count(body, three);
    ASSERT_EQ(thrice.loops.count("loop 0 (main)"), 1u);
    EXPECT_EQ(thrice.loops.at("loop 0 (main)").fetches, 1);
    EXPECT_EQ(once.FetchTotal(), 1);
    EXPECT_EQ(thrice.FetchTotal(), 3);
    // `once` already holds one trip of the body, so the two extra trips add twice the per-trip
    // arithmetic.
    EXPECT_EQ(thrice.alu - once.alu, 2 * thrice.loops.at("loop 0 (main)").alu);
}

TEST(ShaderCount, SeparatesFilteredSamplesFromTexelReads) {
    const cost::StageCount c = Count("void main() { color = texture(tex, uv) + texelFetch(tex, ivec2(uv * 8.0), 0); }");
    // The bool in FetchKey marks a filtered sample from texture(); texelFetch is counted under
    // false.
    EXPECT_EQ((c.fetches.at(cost::FetchKey{"tex", true})), 1);
    EXPECT_EQ((c.fetches.at(cost::FetchKey{"tex", false})), 1);
}

TEST(ShaderCount, RefusesAProgramThatDoesNotCompile) {
    // An undeclared identifier makes compilation fail, and the counter reports that by throwing
    // std::runtime_error rather than returning counts.
    EXPECT_THROW(Count("void main() { color = undefinedThing; }"), std::runtime_error);
}

}  // namespace
