/*
 * Parses each --key argument into a ParameterTrack and evaluates a track at a given output time.
 * ResolveKeyframes splits NAME=TIME:VALUE,... by hand. It relies on ResolveParameter, ResolveValue
 * and StepsBetweenKeys for the name, each value and whether keys blend, and rethrows every failure
 * as a usage error that quotes the whole --key. It also refuses a parameter that a --set or an
 * earlier --key already drives, so each parameter has at most one source. Every track it builds
 * has at least one key with strictly increasing times, which ValueAt depends on.
 */
#include "Keyframes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ParameterValues.h"
#include "RenderError.h"

namespace render {
namespace {

// The same bound as --start and --duration: far past any clip.
constexpr double kMaxKeyTimeSec = 1e6;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

[[noreturn]] void Fail(const std::string& key, const std::string& what) {
    throw RenderError(kExitUsage, "--key " + Quoted(key) + ": " + what);
}

double KeyTime(const std::string& key, const std::string& text) {
    double value = 0.0;
    // ParseNumber already rejects empty, partly numeric or infinite text, so the range check only
    // ever sees a finite number.
    if (!ParseNumber(text, value) || value < 0.0 || value > kMaxKeyTimeSec) {
        Fail(key, "a key's time is a number of seconds from 0 to 1000000, not " + Quoted(text));
    }
    return value;
}

}  // namespace

float ParameterTrack::ValueAt(double timeSec) const {
    // Times before the first key or after the last hold that key's value; a one-key track always
    // returns here.
    if (timeSec <= keys.front().timeSec) return keys.front().value;
    if (timeSec >= keys.back().timeSec) return keys.back().value;
    size_t next = 1;
    while (keys[next].timeSec <= timeSec) ++next;
    const Keyframe& a = keys[next - 1];
    const Keyframe& b = keys[next];
    // A stepping track keeps the earlier key's value until the next key's time is reached.
    if (steps) return a.value;
    // Example: keys 0s:0 and 2s:10 at 0.5s give along 0.25 and value 2.5. The divisor is never 0
    // because key times strictly increase.
    const double along = (timeSec - a.timeSec) / (b.timeSec - a.timeSec);
    // The difference is taken in double and narrowed to float only at the end.
    return static_cast<float>(a.value + (static_cast<double>(b.value) - a.value) * along);
}

std::vector<ParameterTrack> ResolveKeyframes(const std::vector<std::string>& keys,
                                             const std::vector<headless::ParameterInfo>& parameters,
                                             const std::vector<ParameterAssignment>& settings) {
    std::vector<ParameterTrack> tracks;
    for (const std::string& key : keys) {
        const size_t equals = key.find('=');
        if (equals == std::string::npos) Fail(key, "takes NAME=TIME:VALUE[,TIME:VALUE...]");
        const std::string name = Trimmed(key.substr(0, equals));
        const headless::ParameterInfo* p = nullptr;
        try {
            p = &ResolveParameter(name, parameters);
        } catch (const RenderError& e) {
            // Rethrown through Fail so the message names the --key that failed, not just the
            // parameter.
            Fail(key, e.what());
        }
        // A parameter may not be both fixed by --set and keyed, nor keyed by two --key arguments.
        for (const ParameterAssignment& s : settings) {
            if (s.index == p->index) Fail(key, p->name + " is also given a fixed value with --set");
        }
        for (const ParameterTrack& t : tracks) {
            if (t.index == p->index) Fail(key, p->name + " has keys in another --key already");
        }
        ParameterTrack track;
        track.index = p->index;
        track.steps = StepsBetweenKeys(*p);
        const std::string list = key.substr(equals + 1);
        // Because begin may equal the size, an empty last piece (a trailing comma, or nothing
        // after '=') is still parsed, and it fails as a pair without a colon instead of being
        // skipped.
        for (size_t begin = 0; begin <= list.size();) {
            // find gives npos after the last comma, and min clamps it to the size. Example:
            // "0:1,2:3" yields "0:1" and then "2:3", after which begin is 8, past the size of 7.
            const size_t comma = std::min(list.find(',', begin), list.size());
            const std::string pair = list.substr(begin, comma - begin);
            const size_t colon = pair.find(':');
            if (colon == std::string::npos) Fail(key, "each key is TIME:VALUE, not " + Quoted(Trimmed(pair)));
            Keyframe keyframe;
            keyframe.timeSec = KeyTime(key, Trimmed(pair.substr(0, colon)));
            try {
                keyframe.value = ResolveValue(*p, Trimmed(pair.substr(colon + 1)));
            } catch (const RenderError& e) {
                Fail(key, e.what());
            }
            // Equal or decreasing times are refused, which keeps ValueAt's scan and division
            // valid.
            if (!track.keys.empty() && keyframe.timeSec <= track.keys.back().timeSec) {
                Fail(key, "the key times must increase from one key to the next");
            }
            track.keys.push_back(keyframe);
            begin = comma + 1;
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace render
