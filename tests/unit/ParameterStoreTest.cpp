/*
 * Checks ParameterStore: lookups by exact name, how an option's default is brought into its list,
 * and what value Set keeps for finite, NaN and infinite input on standard and option parameters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/ParameterStore.h"

namespace {

// Hue is index 0 and the four-label Render_Scale is index 1, which the cases below address by
// number.
protocol::ParameterStore MakeStore() {
    protocol::ParameterStore store;
    store.AddStandard("Hue", 0.25f, 0.0f, 1.0f);
    store.AddOption("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);
    return store;
}

TEST(ParameterStoreTest, LooksUpByExactName) {
    const protocol::ParameterStore store = MakeStore();
    EXPECT_EQ(store.Find("Render_Scale"), 1);
    // Neither a prefix nor a longer name matches; a miss is -1, and ValueOr then returns its
    // fallback.
    EXPECT_EQ(store.Find("Render"), -1);
    EXPECT_EQ(store.Find("Render_Scale2"), -1);
    EXPECT_FLOAT_EQ(store.ValueOr("Hue", 9.0f), 0.25f);
    EXPECT_FLOAT_EQ(store.ValueOr("Missing", 9.0f), 9.0f);
}

// A default of 5 with two labels lies outside 0..1 and is replaced by 0, while max is the last
// label index.
TEST(ParameterStoreTest, OptionDefaultBeyondTheListBecomesZero) {
    protocol::ParameterStore store;
    store.AddOption("Scope", {"Full Frame", "Person"}, 5);
    EXPECT_FLOAT_EQ(store.At(0)->defaultValue, 0.0f);
    EXPECT_FLOAT_EQ(store.At(0)->max, 1.0f);
}

// What a host sends and what the store keeps. Index 0: standard 0..1, default
// 0.25. Index 1: option of 4 labels, default 0. Index 2: option of 2 labels,
// default 1.
TEST(ParameterStoreTest, StoresFiniteValuesAsSentAndReplacesOnlyWhatIsNoNumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        uint32_t index;
        float sent, stored;
    };
    // Finite standard values are kept outside their range. An option loses only a value whose
    // whole part reaches the label count, such as 4.0 with four labels, which becomes 0, while
    // fractions and negatives stay as sent. Non-numbers are replaced: NaN by the default and
    // infinities by the matching bound, except that an option's +Inf counts as beyond the list.
    const Case cases[] = {
        {"standard in range", 0, 0.75f, 0.75f},
        {"standard above the range kept", 0, 7.5f, 7.5f},
        {"standard below the range kept", 0, -2.0f, -2.0f},
        {"standard 1e30 kept", 0, 1e30f, 1e30f},
        {"standard -1e30 kept", 0, -1e30f, -1e30f},
        {"standard NaN gives the default", 0, nan, 0.25f},
        {"standard +Inf gives the maximum", 0, inf, 1.0f},
        {"standard -Inf gives the minimum", 0, -inf, 0.0f},
        {"option inside the list", 1, 2.0f, 2.0f},
        {"option fraction inside the list kept as sent", 1, 3.4f, 3.4f},
        {"option whole part equal to the count", 1, 4.0f, 0.0f},
        {"option far beyond", 1, 99.0f, 0.0f},
        {"option negative fraction kept", 1, -0.5f, -0.5f},
        {"option -1 kept", 1, -1.0f, -1.0f},
        {"option -1e30 kept", 1, -1e30f, -1e30f},
        {"option NaN gives the default", 2, nan, 1.0f},
        {"option +Inf is beyond the list", 1, inf, 0.0f},
        {"option -Inf gives the first label", 1, -inf, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh store, with Scope added as index 2 and a default of 1 for the
        // option NaN case.
        protocol::ParameterStore store = MakeStore();
        store.AddOption("Scope", {"Full Frame", "Person"}, 1);
        ASSERT_TRUE(store.Set(c.index, c.sent));
        EXPECT_FLOAT_EQ(store.At(c.index)->value, c.stored);
    }
    protocol::ParameterStore store = MakeStore();
    // Without Scope there is no index 2, so Set reports false and At returns nullptr.
    EXPECT_FALSE(store.Set(2, 1.0f));
    EXPECT_EQ(store.At(2), nullptr);
}

}  // namespace
