// fx_cost: what each look costs on reference GPUs, from the shaders' own work.
//   fx_cost                 programs, then every look's passes at 640x360, 1920x1080, 3840x2160
//   fx_cost --summary       one line per look and size and GPU
//   fx_cost --scales        4K at Auto, 75 % and 50 % on the integrated GPU
//   fx_cost --budget        the per-look counts as JSON (tests/cost/budget.json)
//   fx_cost --shares W      per pass group shares on a software rasteriser with fetch weight W
//   fx_cost --fit P         the same, W fitted so the default 640x360 frame spends P % in the analysis fields
//   fx_cost --totals W H    every look's counts per frame at W x H
//   fx_cost --dump PROGRAM  a program's text as the plug-in compiles it
//   fx_cost --count FILE [LOOK]  counts a main-program text (.frag or .vert) with LOOK's uniforms
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/cost/CostModel.h"

namespace {

struct Size {
    int w, h;
    const char* label;
};
constexpr Size kSizes[] = {{640, 360, "640x360"}, {1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};

void PrintPrograms(const cost::Model& model) {
    std::printf("Programs, per invocation, no uniform known (both sides of every branch):\n");
    std::printf("  %-32s %8s %8s %7s %8s  %s\n", "program", "alu", "special", "fetch", "uniform",
                "data-dependent loops");
    for (const auto& [name, c] : model.Programs()) {
        std::printf("  %-32s %8.0f %8.0f %7.0f %8.0f ", name.c_str(), c.alu, c.special, c.FetchTotal(), c.uniformAlu);
        for (const auto& [key, loop] : c.loops)
            std::printf(" %s: %.0f alu %.0f special %.0f fetch per trip;", key.c_str(), loop.alu, loop.special,
                        loop.fetches);
        std::printf("\n");
    }
    std::printf("\n");
}

struct Summary {
    double ms = 0;
    const cost::PassEstimate* dominant = nullptr;
    std::map<std::string, double> groups;
};

Summary Summarise(const std::vector<cost::PassEstimate>& estimates) {
    Summary s;
    for (const cost::PassEstimate& e : estimates) {
        s.ms += e.ms;
        s.groups[e.work->group] += e.ms;
        if (s.dominant == nullptr || e.ms > s.dominant->ms) s.dominant = &e;
    }
    return s;
}

void PrintLooks(const cost::Model& model, bool passes) {
    for (const Size& size : kSizes) {
        for (const cost::Gpu& gpu : cost::ReferenceGpus()) {
            std::printf("%s on the %s GPU:\n", size.label, gpu.name.c_str());
            std::printf("  %-24s %8s  %-44s %s\n", "look", "ms", "dominant pass (share, bound)", "groups ms");
            for (const cost::Look& look : cost::Looks()) {
                const std::vector<cost::PassWork> work = model.Frame(look, size.w, size.h);
                const std::vector<cost::PassEstimate> est = cost::Model::Estimate(work, gpu);
                const Summary s = Summarise(est);
                char dominant[96];
                std::snprintf(dominant, sizeof dominant, "%s (%.0f %%, %s)", s.dominant->work->name.c_str(),
                              100.0 * s.dominant->ms / s.ms, cost::BoundName(s.dominant->bound));
                std::printf("  %-24s %8.2f  %-44s", look.name.c_str(), s.ms, dominant);
                for (const auto& [group, ms] : s.groups) std::printf(" %s %.2f", group.c_str(), ms);
                std::printf("\n");
                if (!passes) continue;
                for (const cost::PassEstimate& e : est)
                    std::printf("      %-30s %10.0f inv %7.3f ms  %-10s  %6.0f alu %4.0f special %5.1f fetch /inv\n",
                                e.work->name.c_str(), e.work->invocations, e.ms, cost::BoundName(e.bound),
                                e.work->count.alu, e.work->count.special, e.work->count.FetchTotal());
            }
            std::printf("\n");
        }
    }
}

void PrintScales(const cost::Model& model) {
    const cost::Gpu& gpu = cost::ReferenceGpus().front();
    std::printf("3840x2160 on the %s GPU, by Render_Scale:\n", gpu.name.c_str());
    std::printf("  %-24s %16s %10s %10s %10s\n", "look", "Auto (scale)", "Full", "75 %", "50 %");
    for (const cost::Look& look : cost::Looks()) {
        auto ms = [&](float scale) {
            return Summarise(cost::Model::Estimate(model.Frame(look, 3840, 2160, scale), gpu)).ms;
        };
        const float autoScale = model.RenderScaleFor(look, 3840, 2160);
        char autoText[32];
        std::snprintf(autoText, sizeof autoText, "%.2f (%.2f)", ms(-1.0f), autoScale);
        std::printf("  %-24s %16s %10.2f %10.2f %10.2f\n", look.name.c_str(), autoText, ms(1.0f), ms(0.75f), ms(0.5f));
    }
    std::printf("\n");
}

void PrintTotals(const cost::Model& model, int w, int h) {
    std::printf("Per %dx%d frame, millions: arithmetic (alu + special), texture fetches\n", w, h);
    for (const cost::Look& look : cost::Looks()) {
        const cost::FrameTotals t = cost::Model::Totals(model.Frame(look, w, h));
        std::printf("  %-24s %10.2f %8.3f\n", look.name.c_str(), (t.alu + t.special) / 1e6, t.fetches / 1e6);
    }
}

void PrintBudget(const cost::Model& model) {
    // Counts per frame at 1920x1080, in millions: what the budget test compares.
    std::printf("{\n  \"size\": \"1920x1080\",\n  \"looks\": {\n");
    const auto& looks = cost::Looks();
    for (size_t i = 0; i < looks.size(); ++i) {
        const cost::FrameTotals t = cost::Model::Totals(model.Frame(looks[i], 1920, 1080));
        std::printf("    \"%s\": {\"arithmetic\": %.4f, \"fetches\": %.4f}%s\n", looks[i].name.c_str(),
                    (t.alu + t.special) / 1e6, t.fetches / 1e6, i + 1 < looks.size() ? "," : "");
    }
    std::printf("  }\n}\n");
}

// The fetch weight that gives the default frame at 640x360 the analysis share
// `fieldsShare` (0..1) on a software rasteriser: the one measurement fitted.
double FitFetchWeight(const cost::Model& model, double fieldsShare) {
    double alu[2] = {0, 0}, fetch[2] = {0, 0};  // fields, the rest
    for (const cost::PassWork& p : model.Frame(*cost::FindLook("default"), 640, 360, -1.0f, true)) {
        const int k = p.group == "fields" ? 0 : 1;
        alu[k] += (p.count.alu + p.count.special) * p.invocations;
        fetch[k] += p.count.FetchTotal() * p.invocations;
    }
    // (a0 + w f0) = s (a0 + a1 + w (f0 + f1))  =>  w = (s (a0 + a1) - a0) / (f0 - s (f0 + f1))
    const double s = fieldsShare;
    return (s * (alu[0] + alu[1]) - alu[0]) / (fetch[0] - s * (fetch[0] + fetch[1]));
}

void PrintShares(const cost::Model& model, double fetchWeight) {
    // A software rasteriser runs both sides of every branch and has no texture
    // unit: its time goes as arithmetic plus a weight per fetch.
    std::printf("Software-rasteriser shares per pass group (fetch weight %.1f):\n", fetchWeight);
    for (const Size& size : {kSizes[0], kSizes[1]}) {
        for (const cost::Look& look : cost::Looks()) {
            std::map<std::string, double> groups;
            double total = 0;
            for (const cost::PassWork& p : model.Frame(look, size.w, size.h, -1.0f, true)) {
                const double work =
                    (p.count.alu + p.count.special + fetchWeight * p.count.FetchTotal()) * p.invocations;
                groups[p.group] += work;
                total += work;
            }
            std::printf("  %-10s %-24s", size.label, look.name.c_str());
            for (const auto& [group, work] : groups) std::printf(" %s %.0f %%", group.c_str(), 100.0 * work / total);
            std::printf("\n");
        }
    }
}

int CountFile(const char* path, const char* lookName) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    const cost::Look* look = cost::FindLook(lookName);
    if (look == nullptr) {
        std::fprintf(stderr, "no look named %s\n", lookName);
        return 2;
    }
    const std::string name = path;
    const bool vertex = name.size() > 5 && name.substr(name.size() - 5) == ".vert";
    const cost::StageCount c = cost::CountShader(text.str(), vertex ? cost::Stage::Vertex : cost::Stage::Fragment,
                                                 cost::Model::MainOptions(*look));
    std::printf(
        "%s with the uniforms of \"%s\": %.0f alu %.0f special %.0f fetch per invocation, %.0f of them the same for "
        "every pixel\n",
        path, look->name.c_str(), c.alu, c.special, c.FetchTotal(), c.uniformAlu);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool summary = false, scales = false, budget = false, shares = false;
    double fetchWeight = 0;
    try {
        if (argc >= 3 && std::strcmp(argv[1], "--count") == 0)
            return CountFile(argv[2], argc > 3 ? argv[3] : "default");
        if (argc == 4 && std::strcmp(argv[1], "--totals") == 0) {
            PrintTotals(cost::Model(), std::atoi(argv[2]), std::atoi(argv[3]));
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) {
            std::fputs(cost::Model().Source(argv[2]).c_str(), stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fx_cost: %s\n", e.what());
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--summary") == 0)
            summary = true;
        else if (std::strcmp(argv[i], "--scales") == 0)
            scales = true;
        else if (std::strcmp(argv[i], "--budget") == 0)
            budget = true;
        else if (std::strcmp(argv[i], "--shares") == 0 && i + 1 < argc) {
            shares = true;
            fetchWeight = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--fit") == 0 && i + 1 < argc) {
            shares = true;
            fetchWeight = -std::atof(argv[++i]) / 100.0;  // a share to fit, in percent
        } else {
            std::fprintf(stderr,
                         "usage: %s [--summary | --scales | --budget | --shares FETCH_WEIGHT | --fit PERCENT |\n"
                         "          --totals W H | --dump PROGRAM | --count FILE [LOOK]]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        const cost::Model model;
        if (budget) {
            PrintBudget(model);
        } else if (scales) {
            PrintScales(model);
        } else if (shares) {
            if (fetchWeight < 0) {
                const double share = -fetchWeight;
                fetchWeight = FitFetchWeight(model, share);
                std::printf("fetch weight %.2f gives the default 640x360 frame %.0f %% analysis\n", fetchWeight,
                            100.0 * share);
            }
            PrintShares(model, fetchWeight);
        } else {
            if (!summary) PrintPrograms(model);
            PrintLooks(model, !summary);
            PrintScales(model);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fx_cost: %s\n", e.what());
        return 1;
    }
    return 0;
}
