#pragma once
// Counts what a GPU compiler leaves of one shader stage, per invocation: the
// SPIR-V that glslang makes of the text is run symbolically with every
// constant loop unrolled, every vector split into scalars and every scalar
// expression numbered (equal operations on equal operands are one value), and
// only the values that reach an output are counted.
#include <map>
#include <string>
#include <vector>

namespace cost {

enum class Stage { Vertex, Fragment };

// One texture lookup site after numbering: which sampler, and whether it is an
// exact texel read (texelFetch) or a filtered sample.
struct FetchKey {
    std::string sampler;
    bool filtered = true;
    bool operator<(const FetchKey& o) const {
        return sampler != o.sampler ? sampler < o.sampler : filtered < o.filtered;
    }
};

struct StageCount {
    double alu = 0;      // scalar arithmetic, compare, select, conversion (a fused multiply-add is one)
    double special = 0;  // transcendental unit: rcp, rsqrt, sqrt, exp2, log2, sin, cos
    std::map<FetchKey, double> fetches;
    double uniformAlu = 0;  // of alu + special: work whose operands are the same for every pixel
    // Loops whose trip count depends on the data, by "loop N (function)": the
    // trip count used, and the per-iteration work included above.
    struct Loop {
        double trips = 1, alu = 0, special = 0, fetches = 0;
    };
    std::map<std::string, Loop> loops;
    double FetchTotal() const;
};

struct CountOptions {
    // Values of uniforms known for a look, by name (scalar float or int):
    // branches on them are decided as a GPU's uniform branch is, one side.
    std::map<std::string, double> knownUniforms;
    // Trip counts of data-dependent loops, by "loop N": N numbers them from 0
    // in the order the program first reaches them.
    std::map<std::string, double> loopTrips;
};

// Compiles `glsl` with glslang for OpenGL SPIR-V and counts it. Throws
// std::runtime_error with the compiler's message when the text does not compile.
StageCount CountShader(const std::string& glsl, Stage stage, const CountOptions& options);

// The same on SPIR-V disassembly (spirv-dis --raw-id), for tests.
StageCount CountDisassembly(const std::string& disassembly, const CountOptions& options);

}  // namespace cost
