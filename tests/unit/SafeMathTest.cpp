/*
 * Checks shaders::SafeMathRewrite against one table of inputs and expected outputs. A call of
 * smoothstep, normalize, sqrt, pow, atan, log2 or log becomes the fx-prefixed name, but only when
 * no letter, digit, underscore or dot touches the name and only spaces or tabs stand before its
 * bracket. The same table then checks that a second pass changes nothing. The part of the
 * assembled collage source from its common block on is checked the same way.
 */
#include <gtest/gtest.h>

#include <string>

#include "shaders/EffectAssembly.h"
#include "shaders/GlslTexts.h"
#include "shaders/SafeMath.h"

namespace {

struct RewriteCase {
    const char* name;
    const char* input;
    const char* expected;
};

// The rows show that the rewrite reads no GLSL structure: names in comments, #define lines and
// function definitions change too. A newline or carriage return before the bracket leaves the name
// as it is. The fx forms stay untouched on a second pass because their capital letter no longer
// spells a table name.
constexpr RewriteCase kRewriteCases[] = {
    {"empty text", "", ""},
    {"every name", "smoothstep(a,b,x) normalize(v) sqrt(x) pow(x,y) atan(y,x) log2(x) log(x)",
     "fxSmoothstep(a,b,x) fxNormalize(v) fxSqrt(x) fxPow(x,y) fxAtan(y,x) fxLog2(x) fxLog(x)"},
    {"at the very start", "sqrt(x)", "fxSqrt(x)"},
    {"nested calls", "sqrt(sqrt(x))", "fxSqrt(fxSqrt(x))"},
    {"after operators and brackets", "a=-pow(x,y)*(log(z)+sqrt(w))", "a=-fxPow(x,y)*(fxLog(z)+fxSqrt(w))"},
    {"after a newline or tab", "x;\nsqrt(x);\tpow(x,y)", "x;\nfxSqrt(x);\tfxPow(x,y)"},

    {"spaces before the bracket", "pow  (x, y)", "fxPow  (x, y)"},
    {"tabs and spaces before the bracket", "sqrt\t \t(x)", "fxSqrt\t \t(x)"},
    {"newline before the bracket", "pow\n(x, y)", "pow\n(x, y)"},
    {"space then newline before the bracket", "pow \n(x, y)", "pow \n(x, y)"},
    {"carriage return before the bracket", "pow\r\n(x, y)", "pow\r\n(x, y)"},
    {"name at the end of the text", "x = pow", "x = pow"},
    {"name and blanks at the end of the text", "x = pow \t", "x = pow \t"},
    {"name not called", "float pow = 1.0; sqrt;", "float pow = 1.0; sqrt;"},

    {"member access", "v.sqrt(x) s.log(y)", "v.sqrt(x) s.log(y)"},
    {"inversesqrt keeps the built-in", "inversesqrt(x)", "inversesqrt(x)"},
    {"letter before", "mysqrt(x) mypow(x)", "mysqrt(x) mypow(x)"},
    {"digit before", "v2sqrt(x)", "v2sqrt(x)"},
    {"underscore before", "_pow(x) my_log(x)", "_pow(x) my_log(x)"},
    {"letter or digit after", "sqrt2(x) powder(x) logo(x) atan2(y, x)", "sqrt2(x) powder(x) logo(x) atan2(y, x)"},
    {"table name at both ends", "sqrtsqrt(x)", "sqrtsqrt(x)"},
    {"longer name, then a real call", "mysqrt(sqrt(x))", "mysqrt(fxSqrt(x))"},

    {"log2 is not taken for log", "log2(x) + log(y)", "fxLog2(x) + fxLog(y)"},
    {"function definition of a table name", "float sqrt(float x) { return x; }", "float fxSqrt(float x) { return x; }"},
    {"prototype of a table name", "vec3 normalize (vec3 v);", "vec3 fxNormalize (vec3 v);"},
    {"line comment", "// pow(a, b) is slow", "// fxPow(a, b) is slow"},
    {"block comment", "/* normalize(v) */", "/* fxNormalize(v) */"},
    {"preprocessor line", "#define SQ(x) sqrt(x)\n#define pow(x) x", "#define SQ(x) fxSqrt(x)\n#define fxPow(x) x"},
    {"already rewritten", "fxPow(x, y) fxLog2(x) fxSmoothstep(a, b, x)", "fxPow(x, y) fxLog2(x) fxSmoothstep(a, b, x)"},
};

TEST(SafeMathTest, RewritesOnlyCallsOfTheSevenNames) {
    for (const RewriteCase& c : kRewriteCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shaders::SafeMathRewrite(c.input), c.expected);
    }
}

TEST(SafeMathTest, SecondApplicationChangesNothing) {
    for (const RewriteCase& c : kRewriteCases) {
        SCOPED_TRACE(c.name);
        const std::string once = shaders::SafeMathRewrite(c.input);
        EXPECT_EQ(shaders::SafeMathRewrite(once), once);
    }
    const shaders::EffectSwitches allOn{true, true, true};
    const std::string assembled = shaders::AssembleEffectSource(kGlsl_collage_body, allOn);
    // If the marker text is missing, find gives npos and substr throws std::out_of_range, which
    // fails the test rather than checking an empty string.
    const std::string guardedPart = assembled.substr(assembled.find("VyrFX common"));
    EXPECT_EQ(shaders::SafeMathRewrite(guardedPart), guardedPart);
}

}  // namespace
