// Every look's arithmetic and texture fetches per 1080p frame, as the cost
// model counts them, against the budget in budget.json: a change that makes a
// look dearer by more than 2 % fails here, without a GPU and without timing.
// scripts/update-cost-budget.sh rewrites the file when a look grows on purpose.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tools/cost/CostModel.h"

namespace {

constexpr double kAllowedRise = 1.02;

struct Budget {
    double arithmetic = 0, fetches = 0;
};

std::map<std::string, Budget> ReadBudgets() {
    std::ifstream in(FX_COST_BUDGET);
    std::stringstream text;
    text << in.rdbuf();
    // One look per line: "name": {"arithmetic": A, "fetches": F}
    const std::regex line(R"re("([^"]+)":\s*\{"arithmetic":\s*([0-9.eE+-]+),\s*"fetches":\s*([0-9.eE+-]+)\})re");
    std::map<std::string, Budget> budgets;
    const std::string s = text.str();
    for (auto it = std::sregex_iterator(s.begin(), s.end(), line); it != std::sregex_iterator(); ++it)
        budgets[(*it)[1]] = Budget{std::stod((*it)[2]), std::stod((*it)[3])};
    return budgets;
}

TEST(CostBudget, NoLookCostsMoreThanItsBudget) {
    const std::map<std::string, Budget> budgets = ReadBudgets();
    ASSERT_FALSE(budgets.empty()) << "no budget read from " << FX_COST_BUDGET;
    const cost::Model model;
    for (const cost::Look& look : cost::Looks()) {
        auto it = budgets.find(look.name);
        ASSERT_NE(it, budgets.end()) << "look \"" << look.name << "\" has no budget: run scripts/update-cost-budget.sh";
        const cost::FrameTotals t = cost::Model::Totals(model.Frame(look, 1920, 1080));
        const double arithmetic = (t.alu + t.special) / 1e6, fetches = t.fetches / 1e6;
        EXPECT_LE(arithmetic, it->second.arithmetic * kAllowedRise)
            << look.name << ": arithmetic per 1080p frame rose from " << it->second.arithmetic << " M to " << arithmetic
            << " M";
        EXPECT_LE(fetches, it->second.fetches * kAllowedRise)
            << look.name << ": texture fetches per 1080p frame rose from " << it->second.fetches << " M to " << fetches
            << " M";
    }
}

}  // namespace
