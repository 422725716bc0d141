#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/ParameterStore.h"

namespace {

protocol::ParameterStore MakeStore() {
    protocol::ParameterStore store;
    store.AddStandard("Hue", 0.25f, 0.0f, 1.0f);
    store.AddOption("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);
    return store;
}

TEST(ParameterStore, LooksUpByExactName) {
    const protocol::ParameterStore store = MakeStore();
    EXPECT_EQ(store.Find("Render_Scale"), 1);
    EXPECT_EQ(store.Find("Render"), -1);
    EXPECT_EQ(store.Find("Render_Scale2"), -1);
    EXPECT_FLOAT_EQ(store.ValueOr("Hue", 9.0f), 0.25f);
    EXPECT_FLOAT_EQ(store.ValueOr("Missing", 9.0f), 9.0f);
}

TEST(ParameterStore, OptionDefaultBeyondTheListBecomesZero) {
    protocol::ParameterStore store;
    store.AddOption("Scope", {"Full Frame", "Person"}, 5);
    EXPECT_FLOAT_EQ(store.At(0)->defaultValue, 0.0f);
    EXPECT_FLOAT_EQ(store.At(0)->max, 1.0f);
}

struct OptionSetCase {
    const char* name;
    float sent, stored;
};
constexpr OptionSetCase kOptionSets[] = {
    {"inside the list", 2.0f, 2.0f},
    {"fraction inside the list kept as sent", 3.4f, 3.4f},
    {"whole part equal to the count", 4.0f, 0.0f},
    {"far beyond", 99.0f, 0.0f},
    {"negative fraction truncates to 0", -0.5f, -0.5f},
};

TEST(ParameterStore, OptionValuesBeyondTheLabelsBecomeZero) {
    for (const auto& c : kOptionSets) {
        SCOPED_TRACE(c.name);
        protocol::ParameterStore store = MakeStore();
        ASSERT_TRUE(store.Set(1, c.sent));
        EXPECT_FLOAT_EQ(store.At(1)->value, c.stored);
    }
    protocol::ParameterStore store = MakeStore();
    ASSERT_TRUE(store.Set(1, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ(store.At(1)->value, 0.0f);
}

TEST(ParameterStore, StandardValuesAreStoredAsTheyCome) {
    protocol::ParameterStore store = MakeStore();
    ASSERT_TRUE(store.Set(0, 7.5f));
    EXPECT_FLOAT_EQ(store.At(0)->value, 7.5f);
    EXPECT_FALSE(store.Set(2, 1.0f));
    EXPECT_EQ(store.At(2), nullptr);
}

}  // namespace
