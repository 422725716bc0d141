#pragma once
// Process-wide GPU timers for the frame's eight pass groups. Switched on by "FX_PASS_TIMES" (any
// value) when the library is loaded; then every 30 collected frames, counted over all instances,
// one "passes ms:" line of per-group averages goes to standard error. Off, a call tests one flag.

constexpr int kPassGroupCount = 8;

// Stable names of the pass groups in frame order (0 "stab" ... 7 "debris"); "?" outside 0..7.
const char* PassGroupName(int group);

namespace PassTimers {

// Starts group 0..7 and ends the open one, in the order of the frame. Other values are ignored.
void Mark(int group);
// Once at the end of every drawn frame, before the performance log's End. Waits for the GPU.
void Collect();
bool Enabled();

}  // namespace PassTimers
