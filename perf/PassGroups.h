#pragma once
// The frame's pass groups, in the order the frame driver runs them. The names
// are the words of the pass timers' "passes ms:" line and of the driver's
// record of a frame; they are written here and nowhere else.
#include <array>

namespace perf {

enum class PassGroup : int { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };

constexpr int kPassGroupCount = 8;
constexpr std::array<const char*, kPassGroupCount> kPassGroupNames = {"stab",  "fields", "hist", "pre",
                                                                      "state", "main",   "blit", "debris"};

// The name of group 0..7; "?" outside.
constexpr const char* PassGroupName(int group) {
    return group >= 0 && group < kPassGroupCount ? kPassGroupNames[static_cast<std::size_t>(group)] : "?";
}

// The groups one frame began, in the order it began them. Fixed size: the
// driver fills it every frame without allocating.
struct PassGroupRecord {
    std::array<PassGroup, kPassGroupCount> ran{};
    int count = 0;

    void Clear() { count = 0; }
    void Add(PassGroup group) {
        if (count < kPassGroupCount) ran[static_cast<std::size_t>(count++)] = group;
    }
};

}  // namespace perf
