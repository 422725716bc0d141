#pragma once
// The command line of vyri-render, parsed with CLI11 into plain values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PixelConvert.h"

namespace render {

struct RenderOptions {
    std::string input;  // empty: the built-in sample clip
    std::string output;
    std::string codec;  // empty: the container's default
    std::string pluginPath;
    int width = 0, height = 0;  // 0: the input's size; one side -1: kept in proportion
    int64_t maxFrames = -1;     // -1: no limit
    double startSec = 0.0;
    double durationSec = -1.0;  // -1: no limit (the sample clip: its default length)
    double framesPerSec = 0.0;  // 0: the input's own (sequences and stills: 25, the sample: 30)
    double bpm = 0.0;           // 0: no beat information is sent
    std::vector<std::string> settings;
    std::string preset;  // a preset of the GStreamer element: its name or its file; empty: none
    bool listPresets = false;
    Rgb8 background;
    int h264Crf = 18;
    bool listParameters = false;
    bool overwrite = false;
    bool quiet = false;
    bool verbose = false;  // FFmpeg's own warnings too

    // For editing workflows: the input's sound, progress for programs, segments, HAP slices.
    bool noAudio = false;
    std::string progressPath;  // empty: none; "-" or "pipe:1": standard output
    double prerollSec = 0.0;   // rendered but not written before --start
    int hapChunks = 0;         // 0: the encoder's default (one)
    // Parameters over time and the GPU.
    std::vector<std::string> keys;  // "NAME=T:V,T:V", one per parameter
    int gpu = -1;                   // -1: hardware first (headless::kDefaultGpu)
    bool listGpus = false;
};

// The parsed options, or the exit code when the command line has been fully
// handled: --help prints the help and --version the version (code 0), a bad
// command line prints one message (code 1).
struct ParsedCommandLine {
    std::optional<RenderOptions> options;
    int exitCode = 0;
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

// "1280x720"; "1280x-1" keeps the input's aspect ratio. False when malformed.
bool ParseSize(const std::string& text, int& width, int& height);
// "#RRGGBB", "RRGGBB" or one of a few names. False when malformed.
bool ParseColour(const std::string& text, Rgb8& colour);

}  // namespace render
