#include "tools/cost/CostModel.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "debris/DebrisSystem.h"
#include "debris/MaterialTable.h"
#include "fields/MaskFieldPass.h"
#include "fields/PhysicsFieldPass.h"
#include "gl/GlslTexts.h"
#include "pipeline/FrameSettings.h"
#include "pipeline/MainPass.h"
#include "pipeline/TargetSizing.h"
#include "plugin/OrbaCollage.h"
#include "shaders/GlslTexts.h"
#include "shaders/MainProgramSource.h"
#include "shaders/PassSource.h"
#include "shaders/SharedConstants.h"

// The effect's configuration as the plug-in's test build reads it: the main
// program texts it assembled and its choice of variant for a look.
struct FxTestAccess {
    static const std::string& Code(const FXBase& effect, pipeline::MainVariant v) {
        return effect.mainSources_.code[v];
    }
    static bool DefaultLookFrame(const FXBase& effect) { return effect.DefaultLookFrame(); }
    static bool VolumeOffFrame(const FXBase& effect) { return effect.VolumeOffFrame(); }
};

namespace cost {

namespace {

// The plug-in as a host instantiates it, without GL: its parameters, its
// program texts and its choice of main-program variant.
class Probe : public ORBA_Collage {
public:
    const std::string& Code(pipeline::MainVariant v) const { return FxTestAccess::Code(*this, v); }
    // The variant the frame driver draws this look with (FXBase::FrameVariant, without GL).
    pipeline::MainVariant Variant() const {
        if (!Code(pipeline::kDefaultLookProgram).empty() && FxTestAccess::DefaultLookFrame(*this))
            return pipeline::kDefaultLookProgram;
        if (!Code(pipeline::kWithoutVolumeProgram).empty() && FxTestAccess::VolumeOffFrame(*this))
            return pipeline::kWithoutVolumeProgram;
        return pipeline::kFullProgram;
    }

    void Apply(const Look& look) {
        for (const auto& [name, value] : look.settings) {
            const int index = Parameters().Find(name);
            if (index < 0) throw std::runtime_error("look " + look.name + ": no parameter " + name);
            Parameters().Set(static_cast<uint32_t>(index), value);
        }
    }
    std::vector<std::string_view> Names() const {
        std::vector<std::string_view> names;
        for (const protocol::Parameter& p : Parameters().All()) names.emplace_back(p.name);
        return names;
    }
    std::map<std::string, double> Values() const {
        std::map<std::string, double> values;
        for (const protocol::Parameter& p : Parameters().All()) values[p.name] = p.value;
        return values;
    }
    const protocol::ParameterStore& Store() const { return Parameters(); }
};

// Program names of the main-program variants, by pipeline::MainVariant.
const char* const kVariantNames[pipeline::kMainVariants] = {"main (full)", "main (default look)",
                                                            "main (without volume)"};

std::string WithDefinesAfterVersion(std::string text, const std::string& defines) {
    const size_t lineEnd = text.find('\n');
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, defines);
    return text;
}

enum class Format { RGBA8, RGBA16F, RGBA32F };
double BytesPerTexel(Format f) { return f == Format::RGBA8 ? 4 : (f == Format::RGBA16F ? 8 : 16); }

// What each sampler of the programs reads; the names are the programs' own.
Format SamplerFormat(const std::string& program, const std::string& sampler) {
    if (sampler == "inputTexture" || sampler == "revealField" || sampler == "atlasTex" || sampler == "prevAtlas" ||
        sampler == "fxTex")
        return Format::RGBA8;
    if (program == "stabilise" || program == "reveal_history" || program == "blit") return Format::RGBA8;
    if (sampler == "signalTex" || (sampler.size() == 5 && sampler[0] == 's' && sampler.substr(2) == "Tex"))
        return Format::RGBA32F;
    return Format::RGBA16F;
}

// Texture cycles of one lookup: a filtered RGBA32F sample takes two, as on
// most GPUs; everything else one.
double FetchCycles(const std::string& program, const FetchKey& key) {
    return key.filtered && SamplerFormat(program, key.sampler) == Format::RGBA32F ? 2.0 : 1.0;
}

PassWork Work(const std::string& name, const std::string& group, double invocations, const StageCount& count,
              double targetBytes) {
    PassWork w;
    w.name = name;
    w.group = group;
    w.invocations = invocations;
    w.count = count;
    w.bytes = targetBytes;
    for (const auto& [key, n] : count.fetches) {
        w.fetchCycles += n * FetchCycles(name, key);
        // Each texture read once at about the pass's resolution: neighbouring
        // taps hit the cache.
    }
    std::map<std::string, double> seen;
    for (const auto& [key, n] : count.fetches) seen[key.sampler] = BytesPerTexel(SamplerFormat(name, key.sampler));
    for (const auto& [s, bytes] : seen) w.bytes += bytes;
    return w;
}

}  // namespace

const std::vector<Look>& Looks() {
    // The looks of the README and of the frame benchmark, by the benchmark's names.
    static const std::vector<Look> looks = {
        {"default", {}},
        {"background", {{"Background", 1}}},
        {"person", {{"Scope", 1}}},
        {"person+3d+reveal", {{"Scope", 1}, {"Studio_3D", 1}, {"Motion_Mode", 1}}},
        {"person, no debris", {{"Scope", 1}, {"Edge_Smooth", 0}}},
        {"debris leaf paper", {{"Scope", 1}, {"Edge_Smooth", 0}, {"Material", 4}, {"Debris", 1}}},
        {"debris sparks", {{"Scope", 1}, {"Edge_Smooth", 0}, {"Material", 9}, {"Debris", 1}}},
        {"debris, no living piece", {{"Material", 4}, {"Debris", 1}}},
        {"everything",
         {{"Scope", 1},
          {"Studio_3D", 1},
          {"Volume_3D", 1},
          {"Motion_Mode", 1},
          {"Inertia", 1},
          {"Material", 4},
          {"Debris", 1},
          {"Background", 1}}},
    };
    return looks;
}

const Look* FindLook(const std::string& name) {
    for (const Look& l : Looks())
        if (l.name == name) return &l;
    return nullptr;
}

const std::vector<Gpu>& ReferenceGpus() {
    // A laptop's integrated GPU and a mid-range discrete one. An ALU rate is
    // FLOPS / 2 (a fused multiply-add counts two FLOPS); transcendentals run
    // at a quarter of it; the texture rate is units x clock.
    static const std::vector<Gpu> gpus = {
        {"integrated (1.5 TFLOPS, 48 TMU @ 1.3 GHz, 60 GB/s)", 0.75e12, 4.0, 48 * 1.3e9, 60e9},
        {"discrete (10 TFLOPS, 112 TMU @ 1.8 GHz, 360 GB/s)", 5.0e12, 4.0, 112 * 1.8e9, 360e9},
    };
    return gpus;
}

// Measured from a capture: the sample clip's frame 18 at 640x360 with the
// tile stage writing, in place of the picture, how many pieces a pixel's
// quarter list holds and how many it picks (README, performance section).
// Re-measured with the flutter reach grown by max(persp, 1): the same counts
// as with the old, constant allowance, pixel for pixel (above the floor band
// the tight reach bounds the leaves' lists, and sparks do not flutter).
// Sparks were captured on their own; every other shape uses the leaves.
DebrisLoad DebrisLoadFor(int shape) {
    constexpr int kSparkShape = 6;
    if (shape == kSparkShape) return DebrisLoad{0.694, 2.96, 1.40};
    return DebrisLoad{0.451, 5.17, 1.87};
}

const char* BoundName(Bound b) {
    switch (b) {
        case Bound::Arithmetic: return "arithmetic";
        case Bound::Texture: return "texture";
        case Bound::Memory: return "memory";
    }
    return "?";
}

Model::Model() {
    Probe probe;
    const std::vector<std::string_view> names = probe.Names();
    for (int v = 0; v < pipeline::kMainVariants; ++v) {
        const std::string& code = probe.Code(static_cast<pipeline::MainVariant>(v));
        if (!code.empty()) sources_[kVariantNames[v]] = {shaders::ComposeMainFragment(names, code), Stage::Fragment};
    }
    sources_["main vertex"] = {shaders::MainVertexSource(), Stage::Vertex};
    sources_["internal vertex"] = {kGlsl_internal_vertex, Stage::Vertex};
    const std::pair<const char*, const char*> passes[] = {
        {"stabilise", kGlsl_stabilise},
        {"reveal_history", kGlsl_reveal_history},
        {"mask", kGlsl_mask},
        {"blur", kGlsl_blur},
        {"mask_ones", kGlsl_mask_ones},
        {"field_smooth", kGlsl_field_smooth},
        {"motion", kGlsl_motion},
        {"physics_signal", kGlsl_physics_signal},
        {"physics", kGlsl_physics},
        {"blit", kGlsl_blit},
        {"debris_sim", kGlsl_debris_sim},
        {"debris_atlas", kGlsl_debris_atlas},
        {"debris_base", kGlsl_debris_base},
    };
    for (const auto& [name, text] : passes) sources_[name] = {shaders::PassFragmentSource(text), Stage::Fragment};
    for (int shape = 0; shape < debris::kShapeCount; ++shape)
        for (int tight = 0; tight < 2; ++tight) {
            std::string defines = "#define FX_SHAPE " + std::to_string(shape) + "\n";
            if (!tight) defines += "#define FX_TIGHT_REACH 0\n";
            const std::string suffix = " " + std::to_string(shape) + (tight ? "" : " wide");
            sources_["debris_render" + suffix] = {
                WithDefinesAfterVersion(shaders::PassFragmentSource(kGlsl_debris_render), defines), Stage::Fragment};
            sources_["debris_render_vertex" + suffix] = {
                WithDefinesAfterVersion(shaders::WithSharedDefines(kGlsl_debris_render_vertex), defines),
                Stage::Vertex};
        }
}

const std::map<std::string, StageCount>& Model::Programs() const {
    if (programs_.empty())
        for (const auto& [name, source] : sources_) programs_[name] = Counted(name, {});
    return programs_;
}

const StageCount& Model::Counted(const std::string& program, const CountOptions& options) const {
    std::ostringstream key;
    key << program;
    for (const auto& [n, v] : options.knownUniforms) key << ';' << n << '=' << v;
    for (const auto& [n, v] : options.loopTrips) key << ';' << n << '#' << v;
    auto it = cache_.find(key.str());
    if (it != cache_.end()) return it->second;
    const ProgramText& source = sources_.at(program);
    return cache_[key.str()] = CountShader(source.text, source.stage, options);
}

CountOptions Model::MainOptions(const Look& look) {
    Probe probe;
    probe.Apply(look);
    CountOptions options;
    options.knownUniforms = probe.Values();
    return options;
}

float Model::RenderScaleFor(const Look& look, int w, int h, float renderScale) const {
    Probe probe;
    probe.Apply(look);
    pipeline::FrameSettings s = pipeline::ReadFrameSettings(probe.Store());
    if (renderScale >= 0) return renderScale;
    return pipeline::RenderScale(s.hasRenderScale, s.renderScale, w, h);
}

std::vector<PassWork> Model::Frame(const Look& look, int w, int h, float renderScale, bool allBranches) const {
    Probe probe;
    probe.Apply(look);
    const pipeline::FrameSettings s = pipeline::ReadFrameSettings(probe.Store());
    const float scale = renderScale >= 0 ? renderScale : pipeline::RenderScale(s.hasRenderScale, s.renderScale, w, h);
    const pipeline::Size render = pipeline::RenderSize(w, h, scale);
    const bool scaled = scale < pipeline::kScaledBelow;
    const fields::FieldSize field =
        pipeline::FieldSizeForViewport(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 16384);
    const double fieldPx = static_cast<double>(field.width) * field.height;
    const double renderPx = static_cast<double>(render.width) * render.height;
    const double outputPx = static_cast<double>(w) * h;
    std::vector<PassWork> out;
    auto fragment = [&](const std::string& program, const std::string& group, double pixels, double targetBytes,
                        const CountOptions& known, int draws = 1) {
        CountOptions options = known;
        if (allBranches) options.knownUniforms.clear();
        PassWork p = Work(program, group, pixels * draws, Counted(program, options), targetBytes);
        out.push_back(p);
    };
    CountOptions none;

    // --- stab: the input at its own size, at most the render size on a scaled frame
    const bool revealOn = s.revealRequested;
    if ((s.personScope && s.edgeSmooth > shaders::kOffThreshold) || revealOn) {
        const double stabPx =
            scaled ? std::min<double>(w, render.width) * std::min<double>(h, render.height) : outputPx;
        CountOptions warm;
        warm.knownUniforms = {{"warm", 1}};
        fragment("stabilise", "stab", stabPx, 4, warm);
        if (revealOn) fragment("reveal_history", "stab", stabPx, 4, warm);
    }
    // --- fields
    CountOptions mask;
    mask.knownUniforms = {{"maskMode", static_cast<double>(fields::MaskModeUniform(s.maskMode))}};
    fragment("mask", "fields", fieldPx, 8, mask);
    if (s.maskMode == fields::MaskMode::WholePicture) {
        fragment("mask_ones", "fields", fieldPx, 8, none, 2);
    } else {
        for (int pass = 0; pass < 2; ++pass) {
            CountOptions blur;
            blur.knownUniforms = {{"passIndex", pass}};
            fragment("blur", "fields", fieldPx, 8, blur);
        }
    }
    CountOptions warm;
    warm.knownUniforms = {{"warm", 1}};
    fragment("field_smooth", "fields", fieldPx, 8, warm);
    // The motion field runs only for the debris or a main program that reads it.
    const std::string variant = kVariantNames[probe.Variant()];
    CountOptions params;
    params.knownUniforms = probe.Values();
    bool mainReadsMotion = false;
    for (const auto& [fetch, count] : Counted(variant, params).fetches)
        if (fetch.sampler == "motionField" && count > 0) mainReadsMotion = true;
    if (s.DebrisOn() || mainReadsMotion) fragment("motion", "fields", fieldPx, 8, warm);
    const double signalPx =
        static_cast<double>(field.width + 2 * fields::kSignalPad) * (field.height + 2 * fields::kSignalPad);
    fragment("physics_signal", "fields", signalPx, 16, none);
    CountOptions physics;
    physics.knownUniforms = {{"warm", 1}, {"inertia", s.inertia}};
    fragment("physics", "fields", fieldPx, 16, physics);  // two RGBA16F targets

    // --- main, with the variant the effect picks for the look
    fragment(variant, "main", renderPx, 4, params);
    const bool debrisFrame = s.DebrisOn();
    if (!debrisFrame && scaled) fragment("blit", "blit", outputPx, 4, none);

    // --- debris: 4 simulation stages of one texel per piece, the atlas, the
    // plain picture, then the tiles that living pieces touch.
    if (debrisFrame) {
        const debris::MaterialPreset& row =
            debris::MaterialRow(debris::SelectMaterialRow(s.material, debris::Material::LeafPaper));
        CountOptions material;
        for (const debris::MaterialUniform& u : debris::kMaterialUniforms)
            material.knownUniforms[u.name] = row.*u.field;
        material.knownUniforms["lastDt"] = 1.0 / 60.0;
        fragment("debris_sim", "debris", shaders::kDebrisPieceCount, 16, material, 4);
        fragment("debris_atlas", "debris", static_cast<double>(debris::kAtlasWidth) * debris::kAtlasHeight, 4,
                 material);
        fragment("debris_base", "debris", outputPx, 4, none);
        const std::string shape = " " + std::to_string(row.mShape);
        const bool alive = s.personScope;  // a figure with an outline sheds pieces
        PassWork vertex =
            Work("debris_render_vertex" + shape, "debris", 6.0 * shaders::kDebrisTilesX * shaders::kDebrisTilesY,
                 Counted("debris_render_vertex" + shape, material), 0);
        out.push_back(vertex);
        if (alive) {
            const DebrisLoad load = DebrisLoadFor(row.mShape);
            CountOptions tiles = material;
            tiles.loopTrips = {{"loop 0", load.picked}, {"loop 1", load.shaded}};
            fragment("debris_render" + shape, "debris", outputPx * load.tileCoverage, 4, tiles);
        }
    }
    return out;
}

FrameTotals Model::Totals(const std::vector<PassWork>& passes) {
    FrameTotals t;
    for (const PassWork& p : passes) {
        t.alu += p.count.alu * p.invocations;
        t.special += p.count.special * p.invocations;
        t.fetches += p.count.FetchTotal() * p.invocations;
    }
    return t;
}

std::vector<PassEstimate> Model::Estimate(const std::vector<PassWork>& passes, const Gpu& gpu) {
    std::vector<PassEstimate> out;
    for (const PassWork& p : passes) {
        const double alu = (p.count.alu + gpu.specialCost * p.count.special) * p.invocations / gpu.aluOpsPerSec;
        const double tex = p.fetchCycles * p.invocations / gpu.texelsPerSec;
        const double mem = p.bytes * p.invocations / gpu.bytesPerSec;
        PassEstimate e;
        e.work = &p;
        e.ms = std::max({alu, tex, mem}) * 1e3;
        e.bound = alu >= tex && alu >= mem ? Bound::Arithmetic : (tex >= mem ? Bound::Texture : Bound::Memory);
        out.push_back(e);
    }
    return out;
}

}  // namespace cost
