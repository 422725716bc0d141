/*
 * Turns a SPIR-V text disassembly into counts of per-invocation work: scalar arithmetic,
 * transcendental slots and texture fetches by sampler. Parse reads types, constants, globals and
 * functions; Run then executes the entry point symbolically over value-numbered scalar nodes.
 * Constants and known uniforms fold, branches on known values take one side, and loops whose exit
 * test is known unroll. Branches on per-pixel values walk both sides and join through selects, and
 * loops whose exit depends on the pixel become one symbolic iteration at a nested level. Count
 * keeps what reaches an output, fuses multiply-adds and weights each level by its trip count.
 * CountShader gets the disassembly by running glslangValidator and spirv-dis on the GLSL.
 */
#include "tools/cost/ShaderCount.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#ifndef FX_GLSLANG_VALIDATOR
// The validator's command, found on PATH unless the build defines another.
#define FX_GLSLANG_VALIDATOR "glslangValidator"
#endif
#ifndef FX_SPIRV_DIS
// The disassembler's command, found on PATH unless the build defines another.
#define FX_SPIRV_DIS "spirv-dis"
#endif

namespace cost {

// Sums the fetch counts over every (sampler, filtered) key, so texelFetch reads and filtered
// samples count alike here.
double StageCount::FetchTotal() const {
    double total = 0;
    for (const auto& [key, n] : fetches) total += n;
    return total;
}

namespace {

// ---------------------------------------------------------------- parsing

struct Instr {
    // -1 when the instruction has no result id, as with OpStore or OpBranch.
    int result = -1;
    std::string op;
    std::vector<std::string> args;
};

// Splits on spaces and tabs and keeps a quoted string as one token, quotes included. A ';' only
// ends the line when it starts a token, so semicolons inside quoted names such as "main(vf2;"
// survive. An unterminated quote takes the rest of the line.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == ';') {
            break;
        } else if (line[i] == '"') {
            size_t j = line.find('"', i + 1);
            if (j == std::string::npos) j = line.size();
            out.push_back(line.substr(i, j - i + 1));
            i = j + 1;
        } else {
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
            out.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return out;
}

// Ids arrive as "%N" because spirv-dis runs with --raw-id, so the number follows the '%'. Anything
// without the '%' throws rather than read as an id.
int Id(const std::string& token) {
    if (token.empty() || token[0] != '%') throw std::runtime_error("expected an id, got " + token);
    return std::atoi(token.c_str() + 1);
}

// A basic block: its OpLabel id and the instructions after the label, the label itself left out.
struct Block {
    int label = 0;
    std::vector<Instr> body;
};

// One parsed function. blocks.front() is its entry block, and `index` finds any block by label for
// branch targets and phis.
struct Function {
    int id = 0;
    std::string name;
    std::vector<int> params;
    std::vector<Block> blocks;
    std::unordered_map<int, size_t> index;  // label -> block
};

// `elem` is the component, column, element or pointee type id and `count` the vector, matrix or
// array length. `members` lists a struct's member types and `storage` a pointer's storage class.
struct Type {
    enum Kind { Void, Bool, Int, Float, Vector, Matrix, Array, Struct, Pointer, Image, SampledImage, Sampler, Func };
    Kind kind = Void;
    int elem = -1, count = 0;
    bool isSigned = false;
    std::vector<int> members;
    std::string storage;
};

// ---------------------------------------------------------------- values

struct Node {
    std::string op;
    std::vector<int> args;
    // Nodes are scalar operations in one shared table; an operand is an index into that table.
    int level = 0;  // the data-dependent loop it runs in (0: once per invocation)
    // isConst marks a folded literal. `known` means the value is known while counting, from a
    // literal, a known uniform or an evaluation of known operands, so it can decide a branch.
    // `varying` means the value may differ between pixels.
    bool isConst = false, known = false, varying = false;
    double value = 0;
    double alu = 0, special = 0;
    // `fetch` marks a texture read; `filtered` is false for texelFetch-style reads, which are
    // keyed apart in the counts.
    bool fetch = false, filtered = true;
    std::string tag;  // sampler of a fetch, name of a leaf
};

// One SSA value. Composites keep their scalars in member order, so a mat2 is four nodes, column by
// column.
struct Val {
    std::vector<int> c;  // scalar nodes, flattened
    // Pointers: an object and the candidate offsets of the pointee (more than
    // one when indexed by a value only known per pixel; `index` then holds it).
    int obj = -1, type = -1, index = -1;
    std::vector<int> offs;
    std::string sampler;  // images and sampled images
};

using Memory = std::map<int, std::vector<int>>;

// A nesting level for data-dependent loops. Level 0 runs once per invocation; `key` names the loop
// whose trip count weights the level, and `parent` chains the weights outward.
struct Level {
    int parent = 0, depth = 0;
    std::string key;
};

// Thrown when an unrolled walk meets a loop exit test whose value is not known; RunLoop for the
// same header catches it and reruns the loop as dynamic.
struct DynamicLoop {
    int header;
};

class Machine {
public:
    // Level 0 must exist before parsing, since every node defaults to it. options_ is held by
    // reference, so the CountOptions must outlive the Machine.
    Machine(const std::string& text, const CountOptions& options) : options_(options) {
        levels_.push_back(Level{});
        Parse(text);
    }

    StageCount Run();

private:
    const CountOptions& options_;
    std::unordered_map<int, Type> types_;
    std::unordered_map<int, Val> constants_;
    std::unordered_map<int, std::string> names_;
    std::unordered_map<int, std::string> builtins_;
    std::unordered_map<int, Instr> globals_;  // module-scope variables
    std::unordered_map<int, Function> functions_;
    // Module variables in declaration order, so Run creates their objects in a fixed order.
    std::vector<int> globalOrder_;
    int entry_ = -1;

    std::vector<Node> nodes_;
    // Value numbering: the same op on the same operands (and the same value, for literals) returns
    // the existing node. A repeated expression is counted once, and the cost given on the first
    // call is the one that sticks.
    std::map<std::tuple<std::string, std::vector<int>, double>, int> numbering_;
    std::vector<Level> levels_;
    // Nodes kept alive regardless of outputs: the conditions of branches decided by a known value,
    // then each output slot.
    std::vector<int> roots_;
    int nextObj_ = 0;
    std::unordered_map<int, int> objOfGlobal_;
    std::unordered_map<int, std::string> objStorage_;

    // An exit (break, continue or return) waiting to be merged. `guard` is the innermost per-pixel
    // condition it was taken under, and `mem` is the memory at that point.
    struct Pending {
        int guard;  // -1: unconditional
        Memory mem;
        Val value;
    };
    // `dynamic` lets a varying exit test be recorded in exitCond rather than aborting the unrolled
    // run.
    struct LoopCtx {
        int header = 0, merge = 0, cont = 0;
        bool dynamic = false;
        int exitCond = -1;
        std::vector<Pending> breaks, continues;
    };
    // Per-call state. `guards` stacks the per-pixel conditions of the branches being walked, and
    // `objects` lists the call's local variables, erased from memory when it returns.
    struct Activation {
        Function* fn;
        std::unordered_map<int, Val> ssa;
        std::vector<LoopCtx> loops;
        std::vector<Pending> returns;
        std::vector<int> guards;
        std::vector<int> objects;
    };
    // Reached: the walk arrived at its stop block, `pred` being the block it came from. Exited: it
    // left by break, continue, return or kill.
    enum class Outcome { Reached, Exited };
    struct Walk {
        Outcome kind;
        int pred = -1;
    };

    // ------------------------------------------------------------ parsing
    void Parse(const std::string& text) {
        // A line is either "%id = OpX operands" or "OpX operands"; everything outside a block that
        // is not a name, entry point, built-in decoration, type, constant, global or function
        // marker is dropped.
        std::istringstream in(text);
        std::string line;
        Function* fn = nullptr;
        Block* block = nullptr;
        while (std::getline(in, line)) {
            std::vector<std::string> t = Tokens(line);
            if (t.empty()) continue;
            Instr ins;
            size_t k = 0;
            if (t.size() > 2 && t[1] == "=") {
                ins.result = Id(t[0]);
                k = 2;
            }
            ins.op = t[k];
            ins.args.assign(t.begin() + static_cast<long>(k) + 1, t.end());
            // For value instructions the first id operand is the result type; TypeOfValue reads it
            // for composite extracts and inserts.
            if (ins.result >= 0 && !ins.args.empty() && ins.args[0][0] == '%')
                resultType_[ins.result] = Id(ins.args[0]);
            const std::string& op = ins.op;
            if (op == "OpName") {
                std::string n = ins.args[1];
                // Strips the quotes Tokens kept around the name.
                names_[Id(ins.args[0])] = n.substr(1, n.size() - 2);
            } else if (op == "OpEntryPoint") {
                // OpEntryPoint's operands are the execution model, then the function id.
                entry_ = Id(ins.args[1]);
            } else if (op == "OpDecorate" && ins.args.size() >= 3 && ins.args[1] == "BuiltIn") {
                // Built-in variables are named by their built-in, such as FragCoord, which Run
                // prefers to any OpName.
                builtins_[Id(ins.args[0])] = ins.args[2];
            } else if (op.rfind("OpType", 0) == 0) {
                ParseType(ins);
            } else if (op.rfind("OpConstant", 0) == 0 || op == "OpUndef") {
                ParseConstant(ins);
            } else if (op == "OpVariable" && fn == nullptr) {
                globals_[ins.result] = ins;
                globalOrder_.push_back(ins.result);
            } else if (op == "OpFunction") {
                // The pointer stays valid as the map grows, since unordered_map never moves its
                // elements.
                fn = &functions_[ins.result];
                fn->id = ins.result;
                fn->name = names_.count(ins.result) ? names_[ins.result] : "fn" + std::to_string(ins.result);
                // glslang names functions with their signature, as "foo(vf2;", and only "foo" is
                // kept.
                fn->name = fn->name.substr(0, fn->name.find('('));
            } else if (op == "OpFunctionParameter") {
                fn->params.push_back(ins.result);
            } else if (op == "OpFunctionEnd") {
                fn = nullptr;
                block = nullptr;
            } else if (op == "OpLabel") {
                // The block's index is its position before the push.
                fn->index[ins.result] = fn->blocks.size();
                fn->blocks.push_back(Block{ins.result, {}});
                block = &fn->blocks.back();
            } else if (block != nullptr) {
                block->body.push_back(ins);
            }
        }
        // Throws when no entry point was declared or its function was never defined.
        if (entry_ < 0 || !functions_.count(entry_)) throw std::runtime_error("no entry point in the SPIR-V");
    }

    void ParseType(const Instr& ins) {
        Type t;
        const std::string& op = ins.op;
        if (op == "OpTypeVoid")
            t.kind = Type::Void;
        else if (op == "OpTypeBool")
            t.kind = Type::Bool;
        else if (op == "OpTypeInt") {
            t.kind = Type::Int;
            // OpTypeInt's operands are width then signedness, "1" meaning signed.
            t.isSigned = ins.args[1] == "1";
        } else if (op == "OpTypeFloat")
            t.kind = Type::Float;
        else if (op == "OpTypeVector" || op == "OpTypeMatrix") {
            t.kind = op == "OpTypeVector" ? Type::Vector : Type::Matrix;
            t.elem = Id(ins.args[0]);
            t.count = std::atoi(ins.args[1].c_str());
        } else if (op == "OpTypeArray") {
            t.kind = Type::Array;
            t.elem = Id(ins.args[0]);
            // SPIR-V declares an array length constant before the array type, so its node already
            // exists.
            t.count = static_cast<int>(ConstantNode(Id(ins.args[1])).value);
        } else if (op == "OpTypeStruct") {
            t.kind = Type::Struct;
            for (const std::string& a : ins.args) t.members.push_back(Id(a));
        } else if (op == "OpTypePointer") {
            t.kind = Type::Pointer;
            t.storage = ins.args[0];
            t.elem = Id(ins.args[1]);
        } else if (op == "OpTypeImage")
            t.kind = Type::Image;
        else if (op == "OpTypeSampledImage")
            t.kind = Type::SampledImage;
        else if (op == "OpTypeSampler")
            t.kind = Type::Sampler;
        else
            t.kind = Type::Func;
        types_[ins.result] = t;
    }

    // The first scalar node of a parsed constant.
    const Node& ConstantNode(int id) { return nodes_[constants_.at(id).c.at(0)]; }

    // Size in scalars, recursively: a mat3 is 3 × 3 = 9, and a struct of a vec4 and a float is 5.
    // Scalars, images, samplers and pointers are 1.
    int Size(int type) {
        const Type& t = types_.at(type);
        switch (t.kind) {
            case Type::Vector:
            case Type::Matrix:
            case Type::Array: return t.count * Size(t.elem);
            case Type::Struct: {
                int n = 0;
                for (int m : t.members) n += Size(m);
                return n;
            }
            default: return 1;
        }
    }

    // Strips vectors, matrices and arrays down to their scalar type id; a struct's id comes back
    // unchanged.
    int ScalarType(int type) {
        const Type& t = types_.at(type);
        if (t.kind == Type::Vector || t.kind == Type::Matrix || t.kind == Type::Array) return ScalarType(t.elem);
        return type;
    }

    void ParseConstant(const Instr& ins) {
        const int type = Id(ins.args[0]);
        Val v;
        if (ins.op == "OpConstant") {
            const Type& t = types_.at(type);
            // Floats parse with strtod; integers parse with base 0, so a hex literal reads too.
            double value = t.kind == Type::Float ? std::strtod(ins.args[1].c_str(), nullptr)
                                                 : static_cast<double>(std::strtoll(ins.args[1].c_str(), nullptr, 0));
            v.c.push_back(Const(value));
        } else if (ins.op == "OpConstantTrue" || ins.op == "OpConstantFalse") {
            v.c.push_back(Const(ins.op == "OpConstantTrue" ? 1.0 : 0.0));
        } else if (ins.op == "OpConstantComposite") {
            // A composite's scalars are its constituents' scalars in order, each already parsed.
            for (size_t i = 1; i < ins.args.size(); ++i)
                for (int n : constants_.at(Id(ins.args[i])).c) v.c.push_back(n);
        } else if (ins.op == "OpConstantNull") {
            // Null and undefined constants are zero-filled to the type's scalar size, so an
            // undefined value folds as 0.
            v.c.assign(static_cast<size_t>(Size(type)), Const(0.0));
        } else {  // OpUndef
            v.c.assign(static_cast<size_t>(Size(type)), Const(0.0));
        }
        constants_[ins.result] = v;
    }

    // ------------------------------------------------------------ nodes
    int Const(double value) {
        auto key = std::make_tuple(std::string("const"), std::vector<int>{}, value);
        auto it = numbering_.find(key);
        if (it != numbering_.end()) return it->second;
        Node n;
        n.op = "const";
        n.isConst = n.known = true;
        n.value = value;
        nodes_.push_back(n);
        return numbering_[key] = static_cast<int>(nodes_.size()) - 1;
    }

    // Keyed by name only: a second call with the same name returns the first node whatever
    // varying, known or value it passes. Names carry a prefix such as "in:", "u:", "sampler:" or
    // "size:".
    int Leaf(const std::string& name, bool varying, bool known, double value) {
        auto key = std::make_tuple("leaf:" + name, std::vector<int>{}, 0.0);
        auto it = numbering_.find(key);
        if (it != numbering_.end()) return it->second;
        Node n;
        n.op = "leaf";
        n.tag = name;
        n.varying = varying;
        n.known = known;
        n.value = value;
        nodes_.push_back(n);
        return numbering_[key] = static_cast<int>(nodes_.size()) - 1;
    }

    // Of two levels, the more deeply nested; ties go to `a`. An operation lands in the innermost
    // loop any operand belongs to, so work not tied to a loop's changing values stays outside it.
    int Deeper(int a, int b) const { return levels_[a].depth >= levels_[b].depth ? a : b; }

    // Sorting these operands numbers add(a, b) and add(b, a) as one node.
    static bool Commutes(const std::string& op) {
        static const std::set<std::string> ops = {"add", "mul", "min", "max",  "and", "or",
                                                  "xor", "eq",  "ne",  "band", "bor"};
        return ops.count(op) != 0;
    }

    // Returns false for operations it cannot evaluate, such as fetches, derivatives, msb and
    // indexed reads, whose results then stay unknown. Bit operations go through int64 to uint32,
    // so -1 becomes 0xFFFFFFFF, and shift counts use only their low five bits. Integer division or
    // remainder by zero yields 0.
    static bool Evaluate(const std::string& op, const std::vector<double>& a, double& out) {
        auto u = [](double x) { return static_cast<uint32_t>(static_cast<int64_t>(x)); };
        if (op == "add")
            out = a[0] + a[1];
        else if (op == "sub")
            out = a[0] - a[1];
        else if (op == "mul")
            out = a[0] * a[1];
        else if (op == "rcp")
            out = 1.0 / a[0];
        else if (op == "neg")
            out = -a[0];
        else if (op == "abs")
            out = std::fabs(a[0]);
        else if (op == "min")
            out = std::min(a[0], a[1]);
        else if (op == "max")
            out = std::max(a[0], a[1]);
        else if (op == "floor")
            out = std::floor(a[0]);
        else if (op == "ceil")
            out = std::ceil(a[0]);
        else if (op == "fract")
            out = a[0] - std::floor(a[0]);
        else if (op == "trunc" || op == "ftoi")
            out = std::trunc(a[0]);
        else if (op == "round")
            out = std::round(a[0]);
        else if (op == "sign")
            out = a[0] > 0 ? 1 : (a[0] < 0 ? -1 : 0);
        else if (op == "sqrt")
            out = std::sqrt(a[0]);
        else if (op == "rsqrt")
            out = 1.0 / std::sqrt(a[0]);
        else if (op == "exp2")
            out = std::exp2(a[0]);
        else if (op == "log2")
            out = std::log2(a[0]);
        else if (op == "sin")
            out = std::sin(a[0]);
        else if (op == "cos")
            out = std::cos(a[0]);
        else if (op == "atan2")
            out = std::atan2(a[0], a[1]);
        else if (op == "atan")
            out = std::atan(a[0]);
        else if (op == "step")
            out = a[1] < a[0] ? 0 : 1;
        else if (op == "idiv")
            out = a[1] != 0 ? std::trunc(a[0] / a[1]) : 0;
        else if (op == "imod")
            out = a[1] != 0 ? std::fmod(a[0], a[1]) : 0;
        else if (op == "lt")
            out = a[0] < a[1];
        else if (op == "le")
            out = a[0] <= a[1];
        else if (op == "gt")
            out = a[0] > a[1];
        else if (op == "ge")
            out = a[0] >= a[1];
        else if (op == "eq")
            out = a[0] == a[1];
        else if (op == "ne")
            out = a[0] != a[1];
        else if (op == "and")
            out = (a[0] != 0) && (a[1] != 0);
        else if (op == "or")
            out = (a[0] != 0) || (a[1] != 0);
        else if (op == "not")
            out = a[0] == 0;
        else if (op == "select")
            out = a[0] != 0 ? a[1] : a[2];
        else if (op == "band")
            out = u(a[0]) & u(a[1]);
        else if (op == "bor")
            out = u(a[0]) | u(a[1]);
        else if (op == "xor")
            out = u(a[0]) ^ u(a[1]);
        else if (op == "shl")
            out = static_cast<uint32_t>(u(a[0]) << (u(a[1]) & 31u));
        else if (op == "shr")
            out = u(a[0]) >> (u(a[1]) & 31u);
        else if (op == "conv" || op == "bitcast")
            out = a[0];
        else if (op == "isnan")
            out = std::isnan(a[0]);
        else if (op == "isinf")
            out = std::isinf(a[0]);
        else if (op == "lsb") {
            // Lowest set bit, -1 for zero: 12 (binary 1100) gives 2.
            uint32_t x = u(a[0]);
            int i = 0;
            if (x == 0) {
                out = -1;
                return true;
            }
            while (!(x & 1u)) {
                x >>= 1;
                ++i;
            }
            out = i;
        } else
            return false;
        return true;
    }

    // One scalar operation; folded when its operands are constants, numbered
    // otherwise. `alu` and `special` are its cost when it survives.
    int Op(const std::string& op, std::vector<int> args, double alu = 1, double special = 0) {
        // Sorted first, so commuted calls share a number.
        if (Commutes(op)) std::sort(args.begin(), args.end());
        // The identities every GPU compiler applies: x + 0, x - 0, x * 1.
        auto isConst = [&](int n, double v) { return nodes_[n].isConst && nodes_[n].value == v; };
        if (args.size() == 2) {
            if (op == "add" && isConst(args[0], 0)) return args[1];
            if ((op == "add" || op == "sub") && isConst(args[1], 0)) return args[0];
            if (op == "mul" && isConst(args[0], 1)) return args[1];
            if (op == "mul" && isConst(args[1], 1)) return args[0];
            // Logic with a constant side.
            for (int k = 0; k < 2; ++k) {
                const int c = args[static_cast<size_t>(k)], other = args[static_cast<size_t>(1 - k)];
                // and(x, 0) is 0, and(x, 1) is x, or(x, 1) is 1, or(x, 0) is x, whichever side
                // holds the constant.
                if (op == "and" && isConst(c, 0)) return c;
                if (op == "and" && isConst(c, 1)) return other;
                if (op == "or" && isConst(c, 1)) return c;
                if (op == "or" && isConst(c, 0)) return other;
            }
        }
        // A known literal condition picks its side, and no select is counted.
        if (op == "select" && nodes_[args[0]].isConst) return nodes_[args[0]].value != 0 ? args[1] : args[2];
        // The result varies if any operand does and sits at the deepest operand level.
        bool allConst = true, allKnown = true, varying = false;
        int level = 0;
        std::vector<double> values;
        for (int a : args) {
            const Node& n = nodes_[a];
            allConst = allConst && n.isConst;
            allKnown = allKnown && n.known;
            varying = varying || n.varying;
            level = Deeper(level, n.level);
            values.push_back(n.value);
        }
        double value = 0;
        // Folding needs every operand known and an operation Evaluate handles.
        const bool evaluated = allKnown && Evaluate(op, values, value);
        // Only all-literal operands fold to a free literal. Known but non-literal operands, such
        // as a known uniform, keep a costed node whose value is known, so the work counts yet can
        // still decide branches.
        if (allConst && evaluated) return Const(value);
        auto key = std::make_tuple(op, args, 0.0);
        auto it = numbering_.find(key);
        if (it != numbering_.end()) return it->second;
        Node n;
        n.op = op;
        n.args = args;
        n.level = level;
        n.varying = varying;
        n.known = evaluated;
        n.value = value;
        n.alu = alu;
        n.special = special;
        nodes_.push_back(n);
        return numbering_[key] = static_cast<int>(nodes_.size()) - 1;
    }

    // Prepending the sampler's leaf keeps reads of different textures apart, while two reads of
    // one texture at the same coordinates, lod and offsets share a node. The read itself costs no
    // alu; Count tallies it as a fetch.
    int Fetch(const std::string& sampler, bool filtered, std::vector<int> args) {
        args.insert(args.begin(), Leaf("sampler:" + sampler, false, false, 0));
        int n = Op(filtered ? "sample" : "texel", args, 0, 0);
        Node& node = nodes_[n];
        node.fetch = true;
        node.filtered = filtered;
        node.tag = sampler;
        node.varying = true;
        node.known = false;
        return n;
    }

    // A value that changes from iteration to iteration of a data-dependent loop.
    int Opaque(const std::string& op, int level) {
        Node n;
        n.op = op;
        n.level = level;
        n.varying = true;
        nodes_.push_back(n);
        return static_cast<int>(nodes_.size()) - 1;
    }

    bool IsConst(int n) const { return nodes_[n].isConst; }
    bool Known(int n, double& v) const {
        v = nodes_[n].value;
        return nodes_[n].known;
    }

    // ------------------------------------------------------------ helpers over scalars
    int Add(int a, int b) { return Op("add", {a, b}); }
    int Sub(int a, int b) { return Op("sub", {a, b}); }
    int Mul(int a, int b) { return Op("mul", {a, b}); }
    // Division is a reciprocal (one special slot, no alu) times a multiply: a / b costs 1 alu and
    // 1 special.
    int Div(int a, int b) { return Mul(a, Op("rcp", {b}, 0, 1)); }
    // Equal sides need no select and cost nothing.
    int Select(int c, int a, int b) { return a == b ? a : Op("select", {c, a, b}); }
    // A chain of multiplies and adds. For vec3 operands whose products are used nowhere else,
    // Count fuses two of the three multiplies into the adds, so the dot costs 3 alu.
    int Dot(const std::vector<int>& a, const std::vector<int>& b) {
        int s = Mul(a[0], b[0]);
        for (size_t i = 1; i < a.size(); ++i) s = Add(s, Mul(a[i], b[i]));
        return s;
    }
    // max then min: 2 alu.
    int Clamp(int x, int lo, int hi) { return Op("min", {Op("max", {x, lo}), hi}); }

    // ------------------------------------------------------------ memory
    int NewObject(int type, const std::string& storage, const std::string& name, Memory& mem,
                  const std::vector<int>* init) {
        // Object ids are handed out in creation order and never reused.
        const int obj = nextObj_++;
        const int size = Size(type);
        std::vector<int>& slots = mem[obj];
        objStorage_[obj] = storage;
        // An initializer's scalars are copied as they are.
        if (init != nullptr) {
            slots = *init;
        } else if (storage == "Input" || storage == "UniformConstant" || storage == "Uniform") {
            const bool varying = storage == "Input";
            for (int i = 0; i < size; ++i) {
                std::string leaf = name + (size > 1 ? "[" + std::to_string(i) + "]" : "");
                auto k = options_.knownUniforms.find(leaf);
                const bool known = !varying && k != options_.knownUniforms.end();
                slots.push_back(Leaf((varying ? "in:" : "u:") + leaf, varying, known, known ? k->second : 0));
            }
        } else {
            // Function, private and output variables start as literal zeros.
            slots.assign(static_cast<size_t>(size), Const(0.0));
        }
        return obj;
    }

    // Offset of member/element `index` of `type`, in scalars.
    int ElementOffset(int type, int index, int& elemType) {
        const Type& t = types_.at(type);
        if (t.kind == Type::Struct) {
            int off = 0;
            for (int i = 0; i < index; ++i) off += Size(t.members[static_cast<size_t>(i)]);
            elemType = t.members[static_cast<size_t>(index)];
            return off;
        }
        elemType = t.elem;
        return index * Size(t.elem);
    }

    // A pointer Val carries its pointee's type id in `type`.
    int PointeeOf(const Val& p) { return p.type; }

    Val Load(const Val& p, const Memory& mem) {
        Val v;
        const Type& t = types_.at(p.type);
        // Images and samplers hold no scalars; only the variable's name travels, for Fetch.
        if (t.kind == Type::SampledImage || t.kind == Type::Image || t.kind == Type::Sampler) {
            v.sampler = p.sampler;
            return v;
        }
        const std::vector<int>& slots = mem.at(p.obj);
        const int size = Size(p.type);
        for (int j = 0; j < size; ++j) {
            if (p.offs.size() == 1) {
                v.c.push_back(slots.at(static_cast<size_t>(p.offs[0] + j)));
            } else {
                // With several candidate offsets, each loaded scalar is one "indexed" operation
                // over the index and every candidate slot: float a[4] read at a per-pixel i gives
                // indexed(i, a0, a1, a2, a3), 1 alu per scalar.
                std::vector<int> args{p.index};
                for (int o : p.offs) args.push_back(slots.at(static_cast<size_t>(o + j)));
                v.c.push_back(Op("indexed", args));
            }
        }
        return v;
    }

    void Store(const Val& p, const Val& v, Memory& mem) {
        // Loaded images carry no scalars, so a store of one changes nothing.
        if (v.c.empty()) return;  // images are not stored
        std::vector<int>& slots = mem.at(p.obj);
        const int size = Size(p.type);
        for (int j = 0; j < size; ++j) {
            if (p.offs.size() == 1) {
                slots.at(static_cast<size_t>(p.offs[0] + j)) = v.c.at(static_cast<size_t>(j));
            } else {
                // A store through a per-pixel index rewrites every candidate slot as
                // indexedstore(index, k, value, old), 1 alu per candidate and scalar.
                for (size_t k = 0; k < p.offs.size(); ++k) {
                    int& slot = slots.at(static_cast<size_t>(p.offs[k] + j));
                    slot = Op("indexedstore",
                              {p.index, Const(static_cast<double>(k)), v.c.at(static_cast<size_t>(j)), slot});
                }
            }
        }
    }

    // Memory after two paths join on `guard`.
    Memory Join(int guard, const Memory& a, const Memory& b) {
        Memory out = b;
        for (auto& [obj, slots] : out) {
            auto it = a.find(obj);
            if (it == a.end()) continue;
            for (size_t i = 0; i < slots.size(); ++i)
                if (it->second[i] != slots[i])
                    slots[i] = guard < 0 ? it->second[i] : Select(guard, it->second[i], slots[i]);
        }
        return out;
    }

    void Fold(std::vector<Pending>& pending, Memory& mem, Val* value, bool alive) {
        // `alive`: the fall-through path reaches here with `mem`; otherwise the
        // last pending exit is the base.
        size_t start = 0;
        // With no fall-through, the last pending exit becomes the base with no select, and the
        // rest join onto it.
        if (!alive) {
            if (pending.empty()) return;
            mem = pending.back().mem;
            if (value) *value = pending.back().value;
            pending.pop_back();
        }
        for (size_t i = start; i < pending.size(); ++i) {
            Pending& p = pending[i];
            mem = Join(p.guard, p.mem, mem);
            // Return values join like memory: each guarded return selects between its value and
            // the one gathered so far.
            if (value && !p.value.c.empty()) {
                if (value->c.empty())
                    *value = p.value;
                else
                    for (size_t k = 0; k < value->c.size(); ++k)
                        value->c[k] = p.guard < 0 ? p.value.c[k] : Select(p.guard, p.value.c[k], value->c[k]);
            }
        }
        // Every pending exit has been merged, so the list is emptied for the next use.
        pending.clear();
    }

    // ------------------------------------------------------------ execution
    Val& Get(Activation& act, const std::string& token) {
        // Looked up as a local SSA value, then a constant, then a module variable.
        const int id = Id(token);
        auto it = act.ssa.find(id);
        if (it != act.ssa.end()) return it->second;
        auto c = constants_.find(id);
        if (c != constants_.end()) return c->second;
        auto g = objOfGlobal_.find(id);
        if (g != objOfGlobal_.end()) {
            // A global's pointer is built into one shared static Val, which the next global lookup
            // overwrites; the callers here copy it or use it before looking up another.
            static Val tmp;
            tmp = GlobalPointer(id);
            return tmp;
        }
        throw std::runtime_error("unknown value " + token + " in " + act.fn->name);
    }

    Val GlobalPointer(int id) {
        const Instr& v = globals_.at(id);
        Val p;
        // Pointers to a global start at offset 0 of its object. `sampler` is the variable's name,
        // used when an image is loaded through it.
        p.obj = objOfGlobal_.at(id);
        p.type = types_.at(Id(v.args[0])).elem;
        p.offs = {0};
        p.sampler = names_.count(id) ? names_[id] : "";
        return p;
    }

    Val Call(Function& fn, const std::vector<Val>& args, Memory& mem) {
        Activation act;
        act.fn = &fn;
        // Arguments bind to the parameters as they are, so a pointer argument lets the callee
        // write the caller's memory.
        for (size_t i = 0; i < fn.params.size(); ++i) act.ssa[fn.params[i]] = args.at(i);
        // With -1 as the stop, no block ends the walk as reached; it ends only through returns,
        // kills, or a loop's exits.
        Walk w = WalkFrom(act, fn.blocks.front().label, -1, -1, mem);
        Val result;
        // The returns are merged into memory and the result; the local objects go once the call
        // ends.
        Fold(act.returns, mem, &result, w.kind == Outcome::Reached);
        for (int obj : act.objects) mem.erase(obj);
        return result;
    }

    // Moves on to `target` from `pred`: a loop's merge or continue target
    // ends the path as a break or continue, `stop` ends it as reached.
    enum class Next { Go, Stop, Exit };
    // The stop is tested first. Only the innermost loop is checked: entering its merge records a
    // break and entering its continue target a continue, each with the current guard and a copy of
    // memory.
    Next Enter(Activation& act, int target, int stop, Memory& mem) {
        if (target == stop) return Next::Stop;
        if (!act.loops.empty()) {
            LoopCtx& loop = act.loops.back();
            const int guard = act.guards.empty() ? -1 : act.guards.back();
            if (target == loop.merge) {
                loop.breaks.push_back(Pending{guard, mem, {}});
                return Next::Exit;
            }
            if (target == loop.cont) {
                loop.continues.push_back(Pending{guard, mem, {}});
                return Next::Exit;
            }
        }
        return Next::Go;
    }

    // Enter as a step of a walk that is at `from`: the walk's end when `target`
    // ends it, else nothing, with `block` and `pred` moved on to `target`.
    std::optional<Walk> Step(Activation& act, int from, int target, int stop, Memory& mem, int& block, int& pred) {
        switch (Enter(act, target, stop, mem)) {
            case Next::Stop: return Walk{Outcome::Reached, from};
            case Next::Exit: return Walk{Outcome::Exited};
            case Next::Go: break;
        }
        // The block walked from becomes the predecessor for the phis of `target`.
        pred = from;
        block = target;
        return std::nullopt;
    }

    Walk WalkFrom(Activation& act, int block, int pred, int stop, Memory& mem) {
        for (;;) {
            Function& fn = *act.fn;
            const Block& b = fn.blocks.at(fn.index.at(block));
            // A loop header not yet entered: run the loop, then go on at its merge.
            bool isHeader = false;
            // A block holding OpLoopMerge is a loop header.
            for (const Instr& i : b.body)
                if (i.op == "OpLoopMerge") isHeader = true;
            // When the innermost active loop has this header, the walk is inside that loop's own
            // iteration and runs the header's instructions. Otherwise the whole loop runs here
            // first.
            if (isHeader && (act.loops.empty() || act.loops.back().header != block)) {
                const Instr& lm =
                    *std::find_if(b.body.begin(), b.body.end(), [](const Instr& i) { return i.op == "OpLoopMerge"; });
                const int merge = Id(lm.args[0]);
                // OpLoopMerge's operands are the merge block, then the continue target.
                RunLoop(act, block, pred, Id(lm.args[0]), Id(lm.args[1]), mem);
                // After the loop, the walk carries on at the merge, which may also end it as the
                // stop or as a break from an enclosing loop.
                if (auto end = Step(act, block, merge, stop, mem, block, pred)) return *end;
                continue;
            }
            int selectionMerge = -1;
            for (const Instr& ins : b.body) {
                const std::string& op = ins.op;
                if (op == "OpSelectionMerge") {
                    // OpSelectionMerge precedes its branch, so a conditional branch without one is
                    // a loop's exit test.
                    selectionMerge = Id(ins.args[0]);
                } else if (op == "OpLoopMerge") {
                } else if (op == "OpBranch") {
                    if (auto end = Step(act, block, Id(ins.args[0]), stop, mem, block, pred)) return *end;
                    break;
                } else if (op == "OpBranchConditional") {
                    const int cond = Get(act, ins.args[0]).c.at(0);
                    const int t = Id(ins.args[1]), f = Id(ins.args[2]);
                    double value = 0;
                    int target = -1;
                    // A known condition takes its side, and the condition becomes a root so the
                    // work deciding it is counted.
                    if (Known(cond, value)) {
                        target = value != 0 ? t : f;
                        roots_.push_back(cond);
                    } else if (selectionMerge < 0) {
                        // A loop's own exit test, in its header or continue block.
                        LoopCtx& loop = act.loops.back();
                        // In an unrolled run this aborts the loop so RunLoop can restart it as
                        // dynamic.
                        if (!loop.dynamic) throw DynamicLoop{loop.header};
                        // In a dynamic run the test is recorded and the walk stays in the loop,
                        // taking whichever side is not the merge.
                        loop.exitCond = cond;
                        target = t == loop.merge ? f : t;
                    } else {
                        // Both sides are walked and joined; pred comes back as -2 when neither
                        // reaches the merge.
                        WalkSelection(act, block, cond, t, f, selectionMerge, mem, pred);
                        if (pred == -2) return Walk{Outcome::Exited};
                        // The merge is entered from the joined paths: `pred` stays.
                        if (auto end = Step(act, pred, selectionMerge, stop, mem, block, pred)) return *end;
                        break;
                    }
                    if (auto end = Step(act, block, target, stop, mem, block, pred)) return *end;
                    break;
                } else if (op == "OpSwitch") {
                    const int sel = Get(act, ins.args[0]).c.at(0);
                    double value = 0;
                    // Only a switch whose selector is known is followed.
                    if (!Known(sel, value)) throw std::runtime_error("switch on a varying value is not modelled");
                    // The default target comes first, then literal and label pairs; when several
                    // literals match, the last one wins.
                    int target = Id(ins.args[1]);
                    for (size_t k = 2; k + 1 < ins.args.size(); k += 2)
                        if (std::atof(ins.args[k].c_str()) == value) target = Id(ins.args[k + 1]);
                    if (auto end = Step(act, block, target, stop, mem, block, pred)) return *end;
                    break;
                } else if (op == "OpReturn" || op == "OpReturnValue") {
                    // A return records its guard, memory and value; Call merges them after the
                    // walk.
                    Pending p{act.guards.empty() ? -1 : act.guards.back(), mem, {}};
                    if (op == "OpReturnValue") p.value = Get(act, ins.args[0]);
                    act.returns.push_back(p);
                    return Walk{Outcome::Exited};
                } else if (op == "OpKill" || op == "OpUnreachable") {
                    // A killed path leaves no pending exit, so its memory is discarded.
                    return Walk{Outcome::Exited};
                } else if (op == "OpPhi") {
                    // The merge's phis were already set by WalkSelection when both sides joined.
                    if (pred == kJoined) continue;
                    Val v;
                    // Phi operands are value and label pairs; the pair for the arriving
                    // predecessor is chosen.
                    for (size_t k = 1; k + 1 < ins.args.size(); k += 2)
                        if (Id(ins.args[k + 1]) == pred) v = Get(act, ins.args[k]);
                    // A phi value may be scalars or a pointer; neither means no pair matched the
                    // predecessor.
                    if (v.c.empty() && v.obj < 0) throw std::runtime_error("phi without its predecessor");
                    act.ssa[ins.result] = v;
                } else {
                    Execute(act, ins, mem);
                }
            }
        }
    }

    // Both sides of a branch on a value that differs between pixels; the paths
    // join at `merge`. `pred` becomes the joining predecessor, or -2 when
    // neither side reaches the merge.
    void WalkSelection(Activation& act, int block, int cond, int t, int f, int merge, Memory& mem, int& pred) {
        // The false side runs on its own copy of memory; the true side runs on `mem`.
        Memory memF = mem;
        // While the sides run, their breaks, continues and returns record this condition as their
        // guard.
        act.guards.push_back(cond);
        // A side that branches straight to the merge reaches it at once, the branching block being
        // its predecessor.
        Walk a = t == merge ? Walk{Outcome::Reached, block} : WalkBranch(act, block, t, merge, mem);
        Walk b = f == merge ? Walk{Outcome::Reached, block} : WalkBranch(act, block, f, merge, memF);
        act.guards.pop_back();
        const bool aLive = a.kind == Outcome::Reached, bLive = b.kind == Outcome::Reached;
        if (!aLive && !bLive) {
            pred = -2;
            return;
        }
        // Phis of the merge block choose by predecessor: one per side here.
        Function& fn = *act.fn;
        const Block& m = fn.blocks.at(fn.index.at(merge));
        for (const Instr& ins : m.body) {
            if (ins.op != "OpPhi") continue;
            Val va, vb;
            for (size_t k = 1; k + 1 < ins.args.size(); k += 2) {
                if (aLive && Id(ins.args[k + 1]) == a.pred) va = Get(act, ins.args[k]);
                if (bLive && Id(ins.args[k + 1]) == b.pred) vb = Get(act, ins.args[k]);
            }
            // A phi chooses each side's value by that side's predecessor, then per scalar
            // select(cond, true side, false side).
            Val v = aLive ? va : vb;
            if (aLive && bLive)
                for (size_t k = 0; k < v.c.size(); ++k) v.c[k] = Select(cond, va.c[k], vb.c[k]);
            act.ssa[ins.result] = v;
        }
        if (aLive && bLive)
            mem = Join(cond, mem, memF);
        else if (bLive)
            mem = memF;
        // kJoined stops the merge block's phis from being chosen a second time.
        pred = aLive && bLive ? kJoined : (aLive ? a.pred : b.pred);
    }

    Walk WalkBranch(Activation& act, int from, int target, int merge, Memory& mem) {
        // The first step may already be the merge, a break or a continue.
        switch (Enter(act, target, merge, mem)) {
            case Next::Stop: return Walk{Outcome::Reached, from};
            case Next::Exit: return Walk{Outcome::Exited};
            case Next::Go: break;
        }
        return WalkFrom(act, target, from, merge, mem);
    }

    // The predecessor of a merge block both sides of a branch reached: its
    // phis were chosen when the paths joined.
    static constexpr int kJoined = -3;
    // Result id to the type id given as its first operand, filled during parsing.
    std::unordered_map<int, int> resultType_;
    int TypeOfValue(Activation&, const std::string& token) { return resultType_.at(Id(token)); }

    void RunLoop(Activation& act, int header, int pred, int merge, int cont, Memory& mem) {
        // The state before the loop, restored if the unrolled attempt is abandoned.
        const Memory entry = mem;
        const size_t returns = act.returns.size(), guards = act.guards.size();
        try {
            RunUnrolled(act, header, pred, merge, cont, mem);
        } catch (const DynamicLoop& d) {
            // An abort for another loop's header goes up to that loop's RunLoop.
            if (d.header != header) throw;
            while (act.loops.size() && act.loops.back().header != header) act.loops.pop_back();
            if (!act.loops.empty()) act.loops.pop_back();
            act.returns.resize(returns);
            act.guards.resize(guards);
            mem = entry;
            RunDynamic(act, header, pred, merge, cont, mem);
        }
    }

    // Runs the loop's iterations one after another while its exit test is a
    // constant: the unrolled loop.
    void RunUnrolled(Activation& act, int header, int pred, int merge, int cont, Memory& mem) {
        const size_t guards = act.guards.size();
        LoopCtx ctx;
        ctx.header = header;
        ctx.merge = merge;
        ctx.cont = cont;
        act.loops.push_back(ctx);
        for (int iteration = 0;; ++iteration) {
            // Bounds the unrolling, so a loop whose known exit test never fires ends in an error.
            if (iteration > 4096) throw std::runtime_error("loop in " + act.fn->name + " runs past 4096 iterations");
            const int from = pred;
            Walk body = WalkHeader(act, header, from, mem);
            LoopCtx& loop = act.loops.back();
            const bool reachedCont = body.kind == Outcome::Reached;
            // Stops when no path reached the continue construct.
            if (!reachedCont && loop.continues.empty()) break;  // every path broke out
            Fold(loop.continues, mem, nullptr, reachedCont);
            // The continue construct runs up to the back edge.
            Walk back = WalkFrom(act, cont, -1, header, mem);
            // Stops when the continue construct itself leaves the loop, as a test at the bottom
            // does.
            if (back.kind != Outcome::Reached) break;
            pred = back.pred;
        }
        LoopCtx loop = act.loops.back();
        act.loops.pop_back();
        act.guards.resize(guards);
        const bool alive = false;
        // After the loop only breaks arrive, so the last one is the base the others join onto.
        Fold(loop.breaks, mem, nullptr, alive);
    }

    Walk WalkHeader(Activation& act, int header, int pred, Memory& mem) {
        // The header's own instructions, then the body up to the continue target.
        return WalkFrom(act, header, pred, act.loops.back().cont, mem);
    }

    // A loop whose exit depends on the pixel: one symbolic iteration, its
    // work counted `trips` times, with every value the loop changes standing
    // for any iteration's value.
    void RunDynamic(Activation& act, int header, int pred, int merge, int cont, Memory& mem) {
        // Numbered in the order the program first reaches them, which moving
        // a loop into a function of its own does not change.
        auto known = dynamicLoops_.find({act.fn->id, header});
        // The first dynamic loop reached is number 0. The key's "loop N" part, before " (", is
        // what Count looks up in loopTrips.
        const int number = known != dynamicLoops_.end()
                               ? known->second
                               : (dynamicLoops_[{act.fn->id, header}] = static_cast<int>(dynamicLoops_.size()));
        const std::string key = "loop " + std::to_string(number) + " (" + act.fn->name + ")";
        // The new level nests in the dynamic loop being run, if any, so trip counts multiply along
        // the chain.
        const int parent = CurrentLevel(act);
        Level lv;
        lv.parent = parent;
        lv.depth = levels_[parent].depth + 1;
        lv.key = key;
        levels_.push_back(lv);
        const int level = static_cast<int>(levels_.size()) - 1;
        levelStack_.push_back(level);

        // Which slots the loop changes: run an iteration, mark what differs,
        // and again with those opaque until nothing new changes.
        const Memory entry = mem;
        std::set<std::pair<int, size_t>> varying;
        for (int round = 0; round < 4; ++round) {
            Memory trial = entry;
            for (const auto& [obj, i] : varying) trial[obj][i] = Opaque("trial", level);
            const Memory start = trial;
            Iterate(act, header, pred, merge, cont, trial);
            size_t before = varying.size();
            for (const auto& [obj, slots] : start) {
                auto it = trial.find(obj);
                if (it == trial.end()) continue;
                for (size_t i = 0; i < slots.size(); ++i)
                    if (it->second[i] != slots[i]) varying.insert({obj, i});
            }
            if (varying.size() == before) break;
        }
        std::map<std::pair<int, size_t>, int> phis;
        // Each changing slot gets a fresh loopvar node at the loop's level, and one real iteration
        // runs over them. Work depending on them lands at this level and counts once per trip;
        // work that does not stays at the outer level.
        for (const auto& [obj, i] : varying) phis[{obj, i}] = mem[obj][i] = Opaque("loopvar", level);
        const Memory start = mem;
        int exitCond = Iterate(act, header, pred, merge, cont, mem);
        levelStack_.pop_back();
        for (const auto& [slot, phi] : phis) {
            const int end = mem[slot.first][slot.second];
            // A loopvar's operands become its entry and end-of-iteration values, so when it is
            // live both are counted.
            nodes_[static_cast<size_t>(phi)].args = {entry.at(slot.first)[slot.second], end};
            // The value after the loop: what the last iteration left.
            Node out;
            // The value after the loop, at the parent level with no cost; it depends on the
            // iteration's end value and the exit test, so those stay live whenever later code
            // reads the slot.
            out.op = "loopout";
            out.level = parent;
            out.varying = true;
            out.args = {end};
            if (exitCond >= 0) out.args.push_back(exitCond);
            nodes_.push_back(out);
            mem[slot.first][slot.second] = static_cast<int>(nodes_.size()) - 1;
        }
        (void)start;
    }

    // One iteration of a data-dependent loop; returns its exit condition.
    int Iterate(Activation& act, int header, int pred, int merge, int cont, Memory& mem) {
        const size_t guards = act.guards.size();
        LoopCtx ctx;
        ctx.header = header;
        ctx.merge = merge;
        ctx.cont = cont;
        // Marked dynamic, so a per-pixel exit test is recorded rather than aborting.
        ctx.dynamic = true;
        act.loops.push_back(ctx);
        Walk body = WalkHeader(act, header, pred, mem);
        LoopCtx& loop = act.loops.back();
        const bool reachedCont = body.kind == Outcome::Reached;
        // The iteration goes on to the continue construct when the body reached it or took a
        // continue.
        bool alive = reachedCont || !loop.continues.empty();
        if (alive) {
            Fold(loop.continues, mem, nullptr, reachedCont);
            Walk back = WalkFrom(act, cont, -1, header, mem);
            alive = back.kind == Outcome::Reached;
        }
        LoopCtx done = act.loops.back();
        act.loops.pop_back();
        act.guards.resize(guards);
        // When the back edge is reached its memory is the base the breaks join onto; otherwise the
        // last break is.
        Fold(done.breaks, mem, nullptr, alive);
        // -1 when no per-pixel exit test was met.
        return done.exitCond;
    }

    // Levels of the dynamic loops being run, innermost last.
    std::vector<int> levelStack_;
    std::map<std::pair<int, int>, int> dynamicLoops_;  // (function, header) -> number
    // Level 0 outside every dynamic loop.
    int CurrentLevel(const Activation&) const { return levelStack_.empty() ? 0 : levelStack_.back(); }

    // ------------------------------------------------------------ instructions
    std::vector<int> Scalars(Activation& act, const std::string& token) { return Get(act, token).c; }

    void Execute(Activation& act, const Instr& ins, Memory& mem);
    void ExecuteExt(Activation& act, const Instr& ins, Val& out);
    void Binary(Activation& act, const Instr& ins, const std::string& op, double alu, Val& out);

    void Count(StageCount& out);
};

// A one-scalar operand is reused for every component: vec3 + float gives three adds.
void Machine::Binary(Activation& act, const Instr& ins, const std::string& op, double alu, Val& out) {
    std::vector<int> a = Scalars(act, ins.args[1]), b = Scalars(act, ins.args[2]);
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) out.c.push_back(Op(op, {a[a.size() == 1 ? 0 : i], b[b.size() == 1 ? 0 : i]}, alu));
}

void Machine::Execute(Activation& act, const Instr& ins, Memory& mem) {
    const std::string& op = ins.op;
    Val out;
    auto unary = [&](const std::string& name, double alu, double special = 0) {
        for (int x : Scalars(act, ins.args[1])) out.c.push_back(Op(name, {x}, alu, special));
    };
    // SPIR-V opcode to the operation's name and alu cost; integer division and remainder cost 4.
    static const std::map<std::string, std::pair<std::string, double>> kBinary = {
        {"OpFAdd", {"add", 1}},
        {"OpIAdd", {"add", 1}},
        {"OpFSub", {"sub", 1}},
        {"OpISub", {"sub", 1}},
        {"OpFMul", {"mul", 1}},
        {"OpIMul", {"mul", 1}},
        {"OpSDiv", {"idiv", 4}},
        {"OpUDiv", {"idiv", 4}},
        {"OpSMod", {"imod", 4}},
        {"OpUMod", {"imod", 4}},
        {"OpSRem", {"imod", 4}},
        {"OpFOrdLessThan", {"lt", 1}},
        {"OpFOrdGreaterThan", {"gt", 1}},
        {"OpFOrdLessThanEqual", {"le", 1}},
        {"OpFOrdGreaterThanEqual", {"ge", 1}},
        {"OpFOrdEqual", {"eq", 1}},
        {"OpFOrdNotEqual", {"ne", 1}},
        {"OpFUnordNotEqual", {"ne", 1}},
        {"OpFUnordEqual", {"eq", 1}},
        {"OpFUnordLessThan", {"lt", 1}},
        {"OpFUnordGreaterThan", {"gt", 1}},
        {"OpSLessThan", {"lt", 1}},
        {"OpULessThan", {"lt", 1}},
        {"OpSLessThanEqual", {"le", 1}},
        {"OpULessThanEqual", {"le", 1}},
        {"OpSGreaterThan", {"gt", 1}},
        {"OpUGreaterThan", {"gt", 1}},
        {"OpSGreaterThanEqual", {"ge", 1}},
        {"OpUGreaterThanEqual", {"ge", 1}},
        {"OpIEqual", {"eq", 1}},
        {"OpINotEqual", {"ne", 1}},
        {"OpLogicalAnd", {"and", 1}},
        {"OpLogicalOr", {"or", 1}},
        {"OpLogicalEqual", {"eq", 1}},
        {"OpLogicalNotEqual", {"ne", 1}},
        {"OpBitwiseAnd", {"band", 1}},
        {"OpBitwiseOr", {"bor", 1}},
        {"OpBitwiseXor", {"xor", 1}},
        {"OpShiftLeftLogical", {"shl", 1}},
        {"OpShiftRightLogical", {"shr", 1}},
        {"OpShiftRightArithmetic", {"shr", 1}},
    };
    if (auto it = kBinary.find(op); it != kBinary.end()) {
        Binary(act, ins, it->second.first, it->second.second, out);
    } else if (op == "OpFDiv") {
        std::vector<int> a = Scalars(act, ins.args[1]), b = Scalars(act, ins.args[2]);
        // The divisor's reciprocal is numbered, so vec3 / float shares one reciprocal: 3 alu and 1
        // special.
        for (size_t i = 0; i < a.size(); ++i) out.c.push_back(Div(a[i], b[b.size() == 1 ? 0 : i]));
    } else if (op == "OpFMod") {
        std::vector<int> a = Scalars(act, ins.args[1]), b = Scalars(act, ins.args[2]);
        for (size_t i = 0; i < a.size(); ++i) {
            const int y = b[b.size() == 1 ? 0 : i];
            // x - y × floor(x / y). The outer multiply fuses into the subtract when used only
            // there, giving 3 alu and 1 special.
            out.c.push_back(Sub(a[i], Mul(y, Op("floor", {Div(a[i], y)}))));
        }
    } else if (op == "OpFNegate" || op == "OpSNegate") {
        unary("neg", 0);  // a source modifier
    } else if (op == "OpLogicalNot" || op == "OpNot") {
        unary("not", 1);
    } else if (op == "OpConvertSToF" || op == "OpConvertUToF" || op == "OpConvertFToS" || op == "OpConvertFToU") {
        // Float to integer truncates when evaluated; the other conversions keep the value.
        unary(op == "OpConvertFToS" || op == "OpConvertFToU" ? "ftoi" : "conv", 1);
    } else if (op == "OpBitcast" || op == "OpCopyObject") {
        // Same scalars, no cost.
        out = Get(act, ins.args[1]);
    } else if (op == "OpIsNan") {
        unary("isnan", 1);
    } else if (op == "OpIsInf") {
        unary("isinf", 1);
    } else if (op == "OpDPdx" || op == "OpDPdy" || op == "OpFwidth" || op == "OpDPdxFine" || op == "OpDPdyFine" ||
               op == "OpDPdxCoarse" || op == "OpDPdyCoarse") {
        // Derivatives are never known and keep their opcode as the operation's name; fwidth costs
        // 3 alu.
        unary(op == "OpFwidth" ? "fwidth" : op, op == "OpFwidth" ? 3 : 1);
    } else if (op == "OpAny" || op == "OpAll") {
        std::vector<int> v = Scalars(act, ins.args[1]);
        int r = v[0];
        // A chain of or or and: bvec3 costs 2.
        for (size_t i = 1; i < v.size(); ++i) r = Op(op == "OpAny" ? "or" : "and", {r, v[i]});
        out.c.push_back(r);
    } else if (op == "OpSelect") {
        std::vector<int> c = Scalars(act, ins.args[1]), a = Scalars(act, ins.args[2]), b = Scalars(act, ins.args[3]);
        // A scalar condition is reused for every component.
        for (size_t i = 0; i < a.size(); ++i) out.c.push_back(Select(c[c.size() == 1 ? 0 : i], a[i], b[i]));
    } else if (op == "OpVectorTimesScalar" || op == "OpMatrixTimesScalar") {
        std::vector<int> v = Scalars(act, ins.args[1]);
        const int s = Scalars(act, ins.args[2])[0];
        for (int x : v) out.c.push_back(Mul(x, s));
    } else if (op == "OpDot") {
        out.c.push_back(Dot(Scalars(act, ins.args[1]), Scalars(act, ins.args[2])));
    } else if (op == "OpMatrixTimesVector" || op == "OpVectorTimesMatrix" || op == "OpMatrixTimesMatrix") {
        // Matrices are column-major: row r of column c sits at c × rows + r. The result's type
        // supplies the count the operands lack.
        const int resultType = Id(ins.args[0]);
        std::vector<int> a = Scalars(act, ins.args[1]), b = Scalars(act, ins.args[2]);
        const Type& rt = types_.at(resultType);
        if (op == "OpMatrixTimesVector") {
            const size_t rows = static_cast<size_t>(rt.count), cols = b.size();
            for (size_t r = 0; r < rows; ++r) {
                std::vector<int> row, vec = b;
                for (size_t c = 0; c < cols; ++c) row.push_back(a[c * rows + r]);
                out.c.push_back(Dot(row, vec));
            }
        } else if (op == "OpVectorTimesMatrix") {
            const size_t rows = a.size(), cols = static_cast<size_t>(rt.count);
            for (size_t c = 0; c < cols; ++c)
                out.c.push_back(Dot(a, std::vector<int>(b.begin() + static_cast<long>(c * rows),
                                                        b.begin() + static_cast<long>((c + 1) * rows))));
        } else {
            const int colType = rt.elem;
            const size_t rows = static_cast<size_t>(types_.at(colType).count);
            // `inner` is the left matrix's column count, recovered from its scalar count: mat3 ×
            // mat3 gives 3 rows, 3 inner and 3 columns, nine 3-term dots.
            const size_t inner = a.size() / rows, cols = static_cast<size_t>(rt.count);
            for (size_t c = 0; c < cols; ++c)
                for (size_t r = 0; r < rows; ++r) {
                    std::vector<int> row, col;
                    for (size_t k = 0; k < inner; ++k) {
                        row.push_back(a[k * rows + r]);
                        col.push_back(b[c * inner + k]);
                    }
                    out.c.push_back(Dot(row, col));
                }
        }
    } else if (op == "OpCompositeConstruct") {
        for (size_t k = 1; k < ins.args.size(); ++k)
            for (int x : Scalars(act, ins.args[k])) out.c.push_back(x);
    } else if (op == "OpCompositeExtract" || op == "OpCompositeInsert") {
        const bool insert = op == "OpCompositeInsert";
        // Indices are literals following the composite; an insert's object comes before its
        // composite.
        const size_t base = insert ? 2 : 1;
        Val src = Get(act, ins.args[base]);
        int type = -1;
        // The composite's type: from its defining instruction's result type.
        type = TypeOfValue(act, ins.args[base]);
        int off = 0;
        for (size_t k = base + 1; k < ins.args.size(); ++k) {
            int elem = -1;
            // The offset accumulates down the index path: member 1, component 2 of {vec4, vec3} is
            // 4 + 2 = 6.
            off += ElementOffset(type, std::atoi(ins.args[k].c_str()), elem);
            type = elem;
        }
        const int size = Size(type);
        if (insert) {
            out = src;
            std::vector<int> obj = Scalars(act, ins.args[1]);
            for (int j = 0; j < size; ++j) out.c[static_cast<size_t>(off + j)] = obj[static_cast<size_t>(j)];
        } else {
            for (int j = 0; j < size; ++j) out.c.push_back(src.c.at(static_cast<size_t>(off + j)));
        }
    } else if (op == "OpVectorShuffle") {
        std::vector<int> a = Scalars(act, ins.args[1]), b = Scalars(act, ins.args[2]);
        // Shuffle indices count through the first vector, then the second.
        a.insert(a.end(), b.begin(), b.end());
        for (size_t k = 3; k < ins.args.size(); ++k) {
            const long idx = std::strtol(ins.args[k].c_str(), nullptr, 10);
            // An index past both vectors reads as literal 0.
            out.c.push_back(idx >= 0 && static_cast<size_t>(idx) < a.size() ? a[static_cast<size_t>(idx)] : Const(0));
        }
    } else if (op == "OpVariable") {
        const int ptrType = Id(ins.args[0]);
        const std::vector<int>* init = nullptr;
        Val initVal;
        // An optional initializer follows the storage class.
        if (ins.args.size() > 2) {
            initVal = Get(act, ins.args[2]);
            init = &initVal.c;
        }
        out.obj = NewObject(types_.at(ptrType).elem, "Function", "", mem, init);
        out.type = types_.at(ptrType).elem;
        out.offs = {0};
        // Recorded so Call erases the object once this call returns.
        act.objects.push_back(out.obj);
    } else if (op == "OpLoad") {
        out = Load(Get(act, ins.args[1]), mem);
    } else if (op == "OpStore") {
        Val p = Get(act, ins.args[0]);
        Store(p, Get(act, ins.args[1]), mem);
        // OpStore has no result to record.
        return;
    } else if (op == "OpAccessChain" || op == "OpInBoundsAccessChain") {
        out = Get(act, ins.args[1]);
        int type = out.type;
        for (size_t k = 2; k < ins.args.size(); ++k) {
            const int idx = Get(act, ins.args[k]).c.at(0);
            double value = 0;
            int elem = -1;
            // A known index moves every candidate offset.
            if (Known(idx, value)) {
                const int off = ElementOffset(type, static_cast<int>(value), elem);
                for (int& o : out.offs) o += off;
            } else {
                // A per-pixel index spreads each candidate over every element: vec4 a[3] at index
                // i gives offsets {0, 4, 8}, and a further known component 2 gives {2, 6, 10}.
                // Several per-pixel indices combine into one "index" node.
                const Type& t = types_.at(type);
                elem = t.elem;
                std::vector<int> offs;
                for (int o : out.offs)
                    for (int e = 0; e < t.count; ++e) offs.push_back(o + e * Size(elem));
                out.offs = offs;
                out.index = out.index < 0 ? idx : Op("index", {out.index, idx});
            }
            type = elem;
        }
        out.type = type;
    } else if (op == "OpFunctionCall") {
        Function& fn = functions_.at(Id(ins.args[1]));
        std::vector<Val> args;
        for (size_t k = 2; k < ins.args.size(); ++k) args.push_back(Get(act, ins.args[k]));
        out = Call(fn, args, mem);
    } else if (op == "OpExtInst") {
        ExecuteExt(act, ins, out);
    } else if (op == "OpSampledImage" || op == "OpImage") {
        // Combining or taking an image carries the sampler's name and no scalars.
        out.sampler = Get(act, ins.args[1]).sampler;
    } else if (op == "OpImageSampleImplicitLod" || op == "OpImageSampleExplicitLod" || op == "OpImageFetch") {
        const std::string sampler = Get(act, ins.args[1]).sampler;
        std::vector<int> args = Scalars(act, ins.args[2]);
        // Operands after the image-operands mask, such as lod or offsets, join the fetch's
        // operands so reads that differ in them stay apart.
        for (size_t k = 4; k < ins.args.size(); ++k)
            for (int x : Scalars(act, ins.args[k])) args.push_back(x);
        const int f = Fetch(sampler, op != "OpImageFetch", args);
        // Four free component nodes stand for the fetched RGBA.
        for (int k = 0; k < 4; ++k) out.c.push_back(Op("component" + std::to_string(k), {f}, 0));
    } else if (op == "OpImageQuerySizeLod" || op == "OpImageQuerySize") {
        const std::string sampler = Get(act, ins.args[1]).sampler;
        const int n = Size(Id(ins.args[0]));
        // A size query yields leaves that do not vary per pixel and are never known, one per
        // component.
        for (int k = 0; k < n; ++k) out.c.push_back(Leaf("size:" + sampler + std::to_string(k), false, false, 0));
    } else if (op == "OpUndef") {
        out.c.assign(static_cast<size_t>(Size(Id(ins.args[0]))), Const(0));
    } else if (op == "OpLine" || op == "OpNoLine" || op == "OpNop") {
        return;
    } else {
        // Any other instruction aborts the count rather than being skipped.
        throw std::runtime_error("instruction not modelled: " + op);
    }
    if (ins.result >= 0) act.ssa[ins.result] = out;
}

void Machine::ExecuteExt(Activation& act, const Instr& ins, Val& out) {
    // Operands are the result type, the extended set and the instruction's name, then its
    // arguments.
    const std::string& f = ins.args[2];
    std::vector<std::vector<int>> a;
    for (size_t k = 3; k < ins.args.size(); ++k) a.push_back(Scalars(act, ins.args[k]));
    // `n` is the widest argument's length; a one-scalar argument is reused for every component
    // through `arg`.
    const size_t n = a.empty() ? 0 : std::max_element(a.begin(), a.end(), [](const auto& x, const auto& y) {
                                         return x.size() < y.size();
                                     })->size();
    auto arg = [&](size_t which, size_t i) { return a[which][a[which].size() == 1 ? 0 : i]; };
    auto each = [&](const std::function<int(size_t)>& fn) {
        for (size_t i = 0; i < n; ++i) out.c.push_back(fn(i));
    };
    // exp(x) becomes exp2(x × log2 e), so it costs a multiply and a special slot.
    auto log2e = [&]() { return Const(1.4426950408889634); };
    if (f == "FAbs" || f == "SAbs")
        each([&](size_t i) { return Op("abs", {arg(0, i)}, 0); });  // a source modifier
    else if (f == "FSign" || f == "SSign")
        each([&](size_t i) { return Op("sign", {arg(0, i)}); });
    else if (f == "Floor")
        each([&](size_t i) { return Op("floor", {arg(0, i)}); });
    else if (f == "Ceil")
        each([&](size_t i) { return Op("ceil", {arg(0, i)}); });
    else if (f == "Fract")
        each([&](size_t i) { return Op("fract", {arg(0, i)}); });
    else if (f == "Trunc")
        each([&](size_t i) { return Op("trunc", {arg(0, i)}); });
    else if (f == "Round" || f == "RoundEven")
        each([&](size_t i) { return Op("round", {arg(0, i)}); });
    else if (f == "FMin" || f == "SMin" || f == "UMin" || f == "NMin")
        each([&](size_t i) { return Op("min", {arg(0, i), arg(1, i)}); });
    else if (f == "FMax" || f == "SMax" || f == "UMax" || f == "NMax")
        each([&](size_t i) { return Op("max", {arg(0, i), arg(1, i)}); });
    else if (f == "FClamp" || f == "SClamp" || f == "UClamp" || f == "NClamp")
        each([&](size_t i) { return Clamp(arg(0, i), arg(1, i), arg(2, i)); });
    else if (f == "FMix")
        each([&](size_t i) { return Add(arg(0, i), Mul(Sub(arg(1, i), arg(0, i)), arg(2, i))); });
    else if (f == "Step")
        each([&](size_t i) { return Op("step", {arg(0, i), arg(1, i)}); });
    else if (f == "SmoothStep")
        each([&](size_t i) {
            // t = clamp((x - e0) / (e1 - e0), 0, 1), then t × t × (3 - 2t).
            const int t = Clamp(Div(Sub(arg(2, i), arg(0, i)), Sub(arg(1, i), arg(0, i))), Const(0), Const(1));
            return Mul(Mul(t, t), Sub(Const(3), Mul(Const(2), t)));
        });
    else if (f == "Sqrt")
        each([&](size_t i) { return Op("sqrt", {arg(0, i)}, 0, 1); });
    else if (f == "InverseSqrt")
        each([&](size_t i) { return Op("rsqrt", {arg(0, i)}, 0, 1); });
    else if (f == "Exp2")
        each([&](size_t i) { return Op("exp2", {arg(0, i)}, 0, 1); });
    else if (f == "Log2")
        each([&](size_t i) { return Op("log2", {arg(0, i)}, 0, 1); });
    else if (f == "Exp")
        each([&](size_t i) { return Op("exp2", {Mul(arg(0, i), log2e())}, 0, 1); });
    else if (f == "Log")
        each([&](size_t i) { return Mul(Op("log2", {arg(0, i)}, 0, 1), Const(0.6931471805599453)); });
    else if (f == "Pow")
        each([&](size_t i) { return Op("exp2", {Mul(arg(1, i), Op("log2", {arg(0, i)}, 0, 1))}, 0, 1); });
    else if (f == "Sin")
        each([&](size_t i) { return Op("sin", {arg(0, i)}, 1, 1); });  // with its range reduction
    else if (f == "Cos")
        each([&](size_t i) { return Op("cos", {arg(0, i)}, 1, 1); });
    else if (f == "Tan")
        each([&](size_t i) { return Div(Op("sin", {arg(0, i)}, 1, 1), Op("cos", {arg(0, i)}, 1, 1)); });
    // Inverse trigonometry has no hardware unit: a polynomial of about ten
    // operations and a reciprocal.
    else if (f == "Atan")
        each([&](size_t i) { return Op("atan", {arg(0, i)}, 10, 1); });
    else if (f == "Atan2")
        each([&](size_t i) { return Op("atan2", {arg(0, i), arg(1, i)}, 12, 1); });
    else if (f == "Asin" || f == "Acos")
        each([&](size_t i) { return Op(f, {arg(0, i)}, 10, 1); });
    else if (f == "Length")
        out.c.push_back(Op("sqrt", {Dot(a[0], a[0])}, 0, 1));
    else if (f == "Distance") {
        // One sqrt over the dot of the difference.
        std::vector<int> d;
        for (size_t i = 0; i < a[0].size(); ++i) d.push_back(Sub(a[0][i], a[1][i]));
        out.c.push_back(Op("sqrt", {Dot(d, d)}, 0, 1));
    } else if (f == "Normalize") {
        // One reciprocal square root, multiplied into each component.
        const int r = Op("rsqrt", {Dot(a[0], a[0])}, 0, 1);
        for (int x : a[0]) out.c.push_back(Mul(x, r));
    } else if (f == "Reflect") {
        const int d = Mul(Const(2), Dot(a[1], a[0]));
        for (size_t i = 0; i < a[0].size(); ++i) out.c.push_back(Sub(a[0][i], Mul(d, a[1][i])));
    } else if (f == "Cross") {
        const auto& x = a[0];
        const auto& y = a[1];
        // The cross product's three differences of products.
        out.c = {Sub(Mul(x[1], y[2]), Mul(x[2], y[1])), Sub(Mul(x[2], y[0]), Mul(x[0], y[2])),
                 Sub(Mul(x[0], y[1]), Mul(x[1], y[0]))};
    } else if (f == "FindILsb" || f == "FindSMsb" || f == "FindUMsb")
        each([&](size_t i) { return Op(f == "FindILsb" ? "lsb" : "msb", {arg(0, i)}); });
    else if (f == "Fma")
        each([&](size_t i) { return Add(Mul(arg(0, i), arg(1, i)), arg(2, i)); });
    else
        throw std::runtime_error("GLSL function not modelled: " + f);
}

StageCount Machine::Run() {
    Memory mem;
    std::vector<int> outputs;
    // Globals become objects in declaration order; a built-in name replaces any OpName, and an
    // initializer must be a parsed constant.
    for (int id : globalOrder_) {
        const Instr& v = globals_.at(id);
        const Type& ptr = types_.at(Id(v.args[0]));
        std::string name = names_.count(id) ? names_[id] : "";
        if (builtins_.count(id)) name = builtins_[id];
        std::vector<int> init;
        if (v.args.size() > 2) init = constants_.at(Id(v.args[2])).c;
        objOfGlobal_[id] = NewObject(ptr.elem, ptr.storage, name, mem, v.args.size() > 2 ? &init : nullptr);
        if (ptr.storage == "Output") outputs.push_back(objOfGlobal_[id]);
    }
    // The entry point takes no arguments; every input reaches it through module variables.
    Call(functions_.at(entry_), {}, mem);
    for (int obj : outputs)
        for (int n : mem.at(obj)) roots_.push_back(n);
    StageCount out;
    Count(out);
    return out;
}

void Machine::Count(StageCount& out) {
    // What reaches an output (or decides a uniform branch) survives.
    std::vector<char> live(nodes_.size(), 0);
    // Marks as live every node reachable from a root, by depth-first walk of operands.
    std::vector<int> stack = roots_;
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (live[static_cast<size_t>(n)]) continue;
        live[static_cast<size_t>(n)] = 1;
        for (int a : nodes_[static_cast<size_t>(n)].args) stack.push_back(a);
    }
    // A multiply whose only use is an add fuses with it.
    std::vector<int> uses(nodes_.size(), 0);
    for (size_t n = 0; n < nodes_.size(); ++n)
        if (live[n])
            for (int a : nodes_[n].args) ++uses[static_cast<size_t>(a)];
    std::vector<char> fused(nodes_.size(), 0);
    // Each live add or subtract absorbs at most one multiply operand: the first that is not a
    // literal, has this single use, sits at the same loop level and is not yet absorbed. The
    // absorbed multiply then costs no alu.
    for (size_t n = 0; n < nodes_.size(); ++n) {
        const Node& node = nodes_[n];
        if (!live[n] || (node.op != "add" && node.op != "sub")) continue;
        for (int a : node.args) {
            const Node& m = nodes_[static_cast<size_t>(a)];
            if (m.op == "mul" && !m.isConst && uses[static_cast<size_t>(a)] == 1 && m.level == node.level &&
                !fused[static_cast<size_t>(a)]) {
                fused[static_cast<size_t>(a)] = 1;
                break;
            }
        }
    }
    std::vector<double> multiplier(levels_.size(), 1.0);
    // A level's multiplier is its trip count times its parent's, defaulting to 1 per level;
    // parents always precede their children in levels_. A loop of 8 trips inside one of 4 weights
    // its work by 32.
    for (size_t l = 1; l < levels_.size(); ++l) {
        auto it = options_.loopTrips.find(levels_[l].key.substr(0, levels_[l].key.find(" (")));
        const double trips = it != options_.loopTrips.end() ? it->second : 1.0;
        multiplier[l] = multiplier[static_cast<size_t>(levels_[l].parent)] * trips;
        StageCount::Loop& loop = out.loops[levels_[l].key];
        loop.trips = trips;
    }
    // FX_COST_LIST_UNIFORM=1 lists on standard error the operations that are
    // the same for every pixel, one per line.
    const bool listUniform = std::getenv("FX_COST_LIST_UNIFORM") != nullptr;
    // Literal nodes cost nothing; every other live node adds its alu (zero once fused), special
    // slots and fetches, each weighted by its level.
    for (size_t n = 0; n < nodes_.size(); ++n) {
        if (!live[n]) continue;
        const Node& node = nodes_[n];
        if (node.isConst) continue;
        const double m = multiplier[static_cast<size_t>(node.level)];
        const double alu = fused[n] ? 0.0 : node.alu;
        out.alu += alu * m;
        out.special += node.special * m;
        if (node.fetch) out.fetches[FetchKey{node.tag, node.filtered}] += m;
        // Work on values the same for every pixel is also tallied apart, alu and special together.
        if (!node.varying) out.uniformAlu += (alu + node.special) * m;
        if (listUniform && !node.varying && (alu + node.special) > 0) {
            std::string d = "u" + std::to_string(n) + " = " + node.op + "(";
            for (int a : node.args) {
                const Node& an = nodes_[static_cast<size_t>(a)];
                d += an.isConst ? std::to_string(an.value) : (an.tag.empty() ? "u" + std::to_string(a) : an.tag);
                d += " ";
            }
            std::fprintf(stderr, "%s)\n", d.c_str());
        }
        // Per-loop totals are per trip, unweighted, and cover only nodes at that loop's own level,
        // not inner loops.
        if (node.level != 0) {
            StageCount::Loop& loop = out.loops[levels_[static_cast<size_t>(node.level)].key];
            loop.alu += alu;
            loop.special += node.special;
            loop.fetches += node.fetch ? 1 : 0;
        }
    }
}

// Reads a stream to its end in 64 KiB pieces.
std::string ReadAll(FILE* f) {
    std::string text;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    return text;
}

}  // namespace

// One Machine per disassembly; it borrows `options` for its whole run.
StageCount CountDisassembly(const std::string& disassembly, const CountOptions& options) {
    Machine machine(disassembly, options);
    return machine.Run();
}

StageCount CountShader(const std::string& glsl, Stage stage, const CountOptions& options) {
    // glslang reads files: a private temporary directory per call.
    char dir[] = "/tmp/fx_cost_XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    const std::string base = dir;
    // glslang picks the stage from the file extension.
    const std::string src = base + (stage == Stage::Vertex ? "/s.vert" : "/s.frag"), spv = base + "/s.spv";
    {
        std::ofstream out(src, std::ios::binary);
        out << glsl;
    }
    // Removes both files and the directory, on failure and on success alike.
    auto cleanup = [&] {
        std::remove(src.c_str());
        std::remove(spv.c_str());
        std::remove(dir);
    };
    // -G compiles under OpenGL semantics, and --aml and --amb assign locations and bindings the
    // source leaves out. Standard error is merged so the log carries the errors.
    const std::string compile = std::string(FX_GLSLANG_VALIDATOR) + " -G --aml --amb -o " + spv + " " + src + " 2>&1";
    FILE* p = popen(compile.c_str(), "r");
    std::string log = p ? ReadAll(p) : "";
    // A failed launch or a nonzero exit throws with glslang's output, after cleaning up.
    if (p == nullptr || pclose(p) != 0) {
        cleanup();
        throw std::runtime_error("glslang could not compile the program:\n" + log);
    }
    // --raw-id prints ids as "%N", the form Id parses.
    const std::string dis = std::string(FX_SPIRV_DIS) + " --raw-id " + spv;
    p = popen(dis.c_str(), "r");
    std::string text = p ? ReadAll(p) : "";
    const bool ok = p != nullptr && pclose(p) == 0;
    // The temporary files go before the result is checked, so neither outcome leaves them behind.
    cleanup();
    if (!ok) throw std::runtime_error("spirv-dis failed");
    return CountDisassembly(text, options);
}

}  // namespace cost
