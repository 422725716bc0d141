/*
 * Turns the command line into RenderOptions with CLI11. A table of option rows is registered one
 * by one through AddOption, and number options get the NumberIn checks. After CLI11 has parsed,
 * checks that span several options or take free text run in order: output required, the fps times
 * duration bound, the size, the HAP slice count, then the background colour. Help and version
 * print to standard output and return a result without the parsed options. Any parse error prints
 * one line to standard error and sets the usage exit code.
 */
#include "RenderOptions.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <variant>

#include "FrameSink.h"
#include "RenderError.h"

namespace render {
namespace {

constexpr const char* kDescription =
    "Renders a picture, a picture sequence, a video or the built-in sample clip through the "
    "Vyri Collage FFGL effect, without a display. The output's extension picks the format.";

// Shown in the help after the codec list that ParseCommandLine puts in front of it; the raw string
// keeps its column layout as written.
constexpr const char* kFooter = R"(Inputs:
  picture.png, photo.jpg        one picture: one frame
  shots/frame_%04d.png          a numbered picture sequence (printf-style number),
                                from its lowest number on; a missing number in
                                between is an error, not the end of the sequence
  clip.mp4, clip.mov, ...       any video FFmpeg decodes
  (none)                        the built-in sample clip: a figure walking over
                                transparency, 1280x720, 30 fps, 4 s unless -t says otherwise

Outputs (into an existing folder: the renderer never creates one):
  still.png                     one picture with alpha (the first frame rendered)
  frame_%04d.png                a numbered PNG sequence with alpha, numbered from 1
  clip.mp4                      H.264 over the --background colour
  clip.mov                      ProRes 4444 with alpha unless --codec says otherwise

Sound: the input's first audio stream goes into .mp4 and .mov outputs, cut to
the rendered frames and starting with the first: AAC stays AAC, PCM stays PCM in
.mov, anything else becomes AAC (.mp4) or PCM (.mov); --no-audio or -an leaves it out.

Segments: --start with --preroll renders the time before the start without
writing it, so a segment carries the effect's state as in a whole render.

A picture the decoder can only partly read (a truncated JPEG, a broken video
frame) renders as decoded, with a warning; the summary counts such frames.

Outputs are written under hidden temporary names (.NAME.TOKEN.partial, TOKEN
random for each render, which holds the lock file .vyri-render.TOKEN.lock while
it writes) and renamed when done; a render removes the files of renders that
no longer hold their lock, and never those of a running one, on this machine
or another.

Time: the plug-in gets each frame's timestamp in seconds, counted from the input's
first frame (so --start 2 begins at host time 2); with --bpm it also gets the bar
phase, fract(time * bpm / 240), a 4/4 bar. Output timestamps start at 0.

Keyframes: --key Hue=0:0,2:0.5,4:1 moves Hue from 0 to 1 over the first 4 s of
output; --key Material=0:None,1.5:Sparks switches at 1.5 s. The value of each
frame is sent with that frame.

Presets: --preset "Blue Paper" starts from a look of the GStreamer element's preset
files, the user's (~/.local/share/gstreamer-1.0/presets) before GST_PRESET_PATH's and
the system's (/usr/share/gstreamer-1.0/presets); --list-presets lists them.

GPU: the renderer takes a hardware GPU before a software rasterizer; --list-gpus
lists them, --gpu N picks one, and the summary names the GL renderer that ran.

Exit codes:
  0                             done
  1                             bad command line, parameter or value
  2                             input missing or undecodable
  3                             output exists or cannot be written
  4                             plug-in, GL or internal error
  130                           interrupted

Examples:
  vyri-render -o sample.mp4

  vyri-render dancer.mov -o collage.mov --codec hap-alpha --set Material="Leaf Paper"

  vyri-render shots/frame_%04d.png -o collage_%04d.png --set Scope=Person --bpm 128)";

// help2man makes the lines after the version the man page's COPYRIGHT section.
constexpr const char* kCopyright =
    "Copyright (c) 2026 the Vyri Collage developers.\n"
    "Released under the MIT licence: free to use, copy, modify, merge, publish,\n"
    "distribute, sublicense and sell, with the copyright and licence notice kept.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

// Goes through unsigned char because std::tolower on a negative char is undefined; used for the
// case-insensitive HAP codec check.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// rfind starting at position 0 can only match at index 0, so this tests the prefix without
// searching the rest; an empty `start` always matches.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Trailing whitespace is removed first, then the leading run is skipped with one substr; used on
// CLI11's error text so it prints on a single line.
std::string Trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    return text.substr(first);
}

// Bounds past any real use, so no count, time or rate can overflow what is
// computed from it: 1e6 s is eleven and a half days, and 1e6 s at 1000 fps
// stays far inside a 64-bit frame count.
constexpr double kMaxSeconds = 1e6;
// With kMaxFrames, also bounds the product of --fps and --duration checked after parsing.
constexpr double kMaxFramesPerSec = 1000.0;
constexpr double kMaxBeatsPerMin = 1000.0;
constexpr double kMaxFrames = 1e8;

// No decimals, so the bounds read as whole numbers: 1e8 prints as "100000000", not in exponent
// form.
std::string BoundText(double bound) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", bound);
    return text;
}

// A finite number above `low` (or equal to it, when `lowIncluded`) and at
// most `high`; `whole` asks for an integer. CLI11's own number checks print
// their bounds as 300-digit floats and let inf and 1e300 through.
CLI::Validator NumberIn(double low, bool lowIncluded, double high, bool whole = false) {
    // For --frames this reads "a whole number > 0 and at most 100000000".
    const std::string rule = std::string(whole ? "a whole number " : "a number ") + (lowIncluded ? ">= " : "> ") +
                             BoundText(low) + " and at most " + BoundText(high);
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // The whole text must be consumed and the value finite: "inf" parses but fails
            // isfinite, "12abc" leaves `end` on 'a', and "" is refused outright.
            const bool number = !text.empty() && *end == '\0' && std::isfinite(value);
            // 1e300 parses as finite and is refused here, by the upper bound.
            const bool inRange = (lowIncluded ? value >= low : value > low) && value <= high;
            // A whole number may hold only digits and '+', so "2.0" and "1e3" are refused although
            // they parse. A lone "+" already failed above, because strtod consumes nothing.
            const bool shape = !whole || text.find_first_not_of("0123456789+") == std::string::npos;
            // An empty string is CLI11's sign that the value is accepted; any other text is its
            // error message.
            if (number && inRange && shape) return "";
            return "takes " + rule + ", not \"" + text + "\"";
        },
        "");
}

}  // namespace

// "1280x-1" splits at the first x or X into "1280" and "-1". Each side must be non-empty and fully
// consumed by strtol, so "1280x720x3" fails on the second side.
bool ParseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    char* end = nullptr;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    const long wv = std::strtol(w.c_str(), &end, 10);
    if (w.empty() || *end != '\0') return false;
    const long hv = std::strtol(h.c_str(), &end, 10);
    if (h.empty() || *end != '\0') return false;
    // 16384 is the largest texture GL 4.1 drivers commonly allow.
    const auto valid = [](long v) { return v == -1 || (v >= 1 && v <= 16384); };
    // -1 on one side only: that side is later derived from the input's proportions. "-1x-1" is
    // refused. On any false return, `width` and `height` keep their values.
    if (!valid(wv) || !valid(hv) || (wv == -1 && hv == -1)) return false;
    width = static_cast<int>(wv);
    height = static_cast<int>(hv);
    return true;
}

// Names are matched after lowering the text, then six hex digits with an optional '#'. On false,
// `colour` is left as it was.
bool ParseColour(const std::string& text, Rgb8& colour) {
    struct Named {
        const char* name;
        Rgb8 colour;
    };
    constexpr Named kNames[] = {{"black", {0, 0, 0}},      {"white", {255, 255, 255}}, {"grey", {128, 128, 128}},
                                {"gray", {128, 128, 128}}, {"green", {0, 255, 0}},     {"blue", {0, 0, 255}}};
    std::string lower;
    for (unsigned char c : text) lower += static_cast<char>(std::tolower(c));
    for (const Named& n : kNames) {
        if (lower == n.name) {
            colour = n.colour;
            return true;
        }
    }
    const std::string hex = !lower.empty() && lower[0] == '#' ? lower.substr(1) : lower;
    // The text is already lowered, so "#FF8000" passes this digit check.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    const unsigned long value = std::strtoul(hex.c_str(), nullptr, 16);
    // The casts to uint8_t keep the low byte of each shift: 0xff8000 gives {255, 128, 0}.
    colour = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return true;
}

namespace {

// One row per option: where its value goes, its names, the placeholder the
// help shows, the help text, and a check of the value when it needs one. A
// bool target makes a flag. Adding an option is adding a row.
using Target = std::variant<std::string*, int*, int64_t*, double*, std::vector<std::string>*, bool*>;
struct OptionRow {
    const char* names;
    Target target;
    const char* typeName;
    std::string help;
    // No value means CLI11 applies no check beyond converting to the target's type.
    std::optional<CLI::Validator> check = std::nullopt;
};

// std::visit calls the lambda with the row's pointer, and `if constexpr` compiles only the branch
// that matches its pointed-to type.
void AddOption(CLI::App& app, const OptionRow& row) {
    std::visit(
        [&](auto* target) {
            using T = std::remove_pointer_t<decltype(target)>;
            if constexpr (std::is_same_v<T, bool>) {
                // A flag takes no value, so this branch never uses the row's typeName or check.
                app.add_flag(row.names, *target, row.help);
            } else {
                CLI::Option* option = app.add_option(row.names, *target, row.help)->type_name(row.typeName);
                // A repeatable option takes one value each time it is given.
                if constexpr (std::is_same_v<T, std::vector<std::string>>) option->allow_extra_args(false);
                // Applied after the type name so the validator sees each value as text before it
                // is converted into the target.
                if (row.check) option->check(*row.check);
            }
        },
        row.target);
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    RenderOptions o;
    // The background starts as "black", so ParseColour runs on every parse and o.background is set
    // even without --background. An empty sizeText leaves the size at the RenderOptions defaults.
    std::string sizeText, backgroundText = "black";

    CLI::App app{kDescription, "vyri-render"};
    app.get_formatter()->column_width(30);
    // The codec list comes first and kFooter follows it, separated by a blank line.
    app.footer("Codecs:\n" + CodecHelp() + "\n\n" + kFooter);
    // "INPUT" has no leading dash, so CLI11 takes it as the positional argument.
    const OptionRow kOptions[] = {
        {"INPUT", &o.input, "", "Picture, numbered sequence or video; none: the built-in sample clip"},
        {"-o,--output", &o.output, "PATH", "Output file: .png, frame_%04d.png, .mp4 or .mov"},
        {"-y,--overwrite", &o.overwrite, "", "Replace an existing output"},
        {"-s,--size", &sizeText, "WxH",
         "Output size, e.g. 1280x720; 1280x-1 keeps the input's proportions (default: the input's size)"},
        {"--frames", &o.maxFrames, "N", "Render at most N frames", NumberIn(0, false, kMaxFrames, true)},
        {"--start", &o.startSec, "SEC", "Skip the input before this time, in seconds", NumberIn(0, true, kMaxSeconds)},
        {"-t,--duration", &o.durationSec, "SEC", "Render at most this many seconds of the input",
         NumberIn(0, false, kMaxSeconds)},
        {"--fps", &o.framesPerSec, "FPS", "Frame rate of a picture sequence, a picture or the sample clip",
         NumberIn(0, false, kMaxFramesPerSec)},
        {"--bpm", &o.bpm, "BPM", "Tempo: send the bar phase of a 4/4 bar at this tempo (default: no beat)",
         NumberIn(0, false, kMaxBeatsPerMin)},
        {"--set", &o.settings, "NAME=VALUE",
         "Set a parameter: NAME=VALUE, VALUE a number or an option label; repeatable"},
        {"--list-params", &o.listParameters, "", "Print the plug-in's parameters and exit"},
        {"--preset", &o.preset, "NAME|FILE",
         "Start from a preset of the GStreamer element: its name, or a .prs file holding one; --set and --key win "
         "over it"},
        {"--list-presets", &o.listPresets, "", "Print the presets --preset finds, and their files, and exit"},
        {"--codec", &o.codec, "CODEC", "Video codec, one of the Codecs below (default: the container's)"},
        {"--background", &backgroundText, "COLOUR",
         "Colour under the picture for outputs without alpha: #RRGGBB, black, white, grey, green, blue "
         "(default black)"},
        {"--crf", &o.h264Crf, "CRF", "H.264 quality, 0 (lossless) to 51 (worst); default 18",
         CLI::Range(0, 51).description("")},
        {"--plugin", &o.pluginPath, "PATH",
         "The plug-in library (default: the one beside this program, then the installed one)"},
        {"-q,--quiet", &o.quiet, "", "No progress and no summary"},
        {"-v,--verbose", &o.verbose, "", "Also show FFmpeg's own warnings and the GL renderer"},
        // Parameters over time and the GPU.
        {"--key", &o.keys, "NAME=T:V,...",
         "Keyframes of a parameter, times in seconds of output time: NAME=T:V,T:V,...; standard parameters move "
         "linearly between keys, option parameters step at each key (--list-params says which); repeatable"},
        {"--gpu", &o.gpu, "N", "Render on this GPU of --list-gpus (default: a hardware one before a software one)",
         NumberIn(0, true, 1000, true)},
        {"--list-gpus", &o.listGpus, "", "Print the GPUs this machine can render on and exit"},
        // For editing workflows.
        {"--no-audio", &o.noAudio, "", "Leave the input's sound out (also -an)"},
        {"--progress", &o.progressPath, "FILE",
         "Write progress for programs to FILE (- or pipe:1: standard output): blocks of key=value lines, the "
         "last one ending progress=end"},
        {"--preroll", &o.prerollSec, "SEC",
         "Render, but do not write, this many seconds before --start, so effects that build up over time start "
         "a segment warm",
         NumberIn(0, true, kMaxSeconds)},
        {"--hap-chunks", &o.hapChunks, "N", "HAP: slices per frame, decompressed in parallel by players (1 to 64)",
         NumberIn(1, true, 64, true)},
    };
    for (const OptionRow& row : kOptions) AddOption(app, row);

    // FFmpeg's spelling of --no-audio; CLI11 takes only one letter after a single dash.
    std::vector<std::string> arguments;
    // Built from the last argument to the first, the order CLI11's vector overload of parse
    // expects. argv[0] is skipped, and only an argument exactly "-an" is rewritten.
    for (int i = argc - 1; i >= 1; --i) arguments.push_back(std::string(argv[i]) == "-an" ? "--no-audio" : argv[i]);
    // The text is reported back as CallForVersion and printed by the handler below.
    app.set_version_flag("--version", std::string("vyri-render ") + FX_VERSION + "\n" + kCopyright,
                         "Print the version and the licence, and exit");

    ParsedCommandLine result;
    try {
        app.parse(arguments);
        // Listing runs need no output. Throwing CLI11's own error makes the message and the usage
        // exit code match a missing required option.
        if (o.output.empty() && !o.listParameters && !o.listGpus && !o.listPresets)
            throw CLI::RequiredError("-o,--output");
        // Each bound alone still lets 1000 fps times 1e6 s through: a billion frames.
        if (o.framesPerSec > 0 && o.durationSec > 0 && o.maxFrames < 0 && o.framesPerSec * o.durationSec > kMaxFrames) {
            throw CLI::ValidationError("--fps", "times --duration gives more than " + BoundText(kMaxFrames) +
                                                    " frames; shorten the duration or add --frames");
        }
        // WxH is not a CLI11 type, so the text is parsed here; a failure is reported under --size
        // like CLI11's own errors.
        if (!sizeText.empty() && !ParseSize(sizeText, o.width, o.height)) {
            throw CLI::ValidationError("--size", "takes WxH such as 1280x720, not \"" + sizeText + "\"");
        }
        // The codec is lowered before the prefix test, so "HAP-Q" counts as a HAP codec.
        if (o.hapChunks > 0 && !StartsWith(Lower(o.codec), "hap")) {
            throw CLI::ValidationError("--hap-chunks",
                                       "applies to the HAP codecs only (--codec hap, hap-alpha or hap-q)");
        }
        if (!ParseColour(backgroundText, o.background)) {
            throw CLI::ValidationError("--background",
                                       "takes #RRGGBB or a colour name, not \"" + backgroundText + "\"");
        }
    } catch (const CLI::CallForHelp&) {
        // Help is printed whole and the result carries no options, so the caller runs no render.
        std::fputs(app.help().c_str(), stdout);
        return result;
    } catch (const CLI::CallForVersion& e) {
        std::puts(e.what());
        return result;
    } catch (const CLI::ParseError& e) {
        // CLI11's message, trimmed, followed by a pointer to --help; every kind of ParseError
        // thrown above ends here.
        std::fprintf(stderr, "vyri-render: %s (see vyri-render --help)\n", Trim(e.what()).c_str());
        result.exitCode = kExitUsage;
        return result;
    }
    // Options are copied into the result only after every check has passed.
    result.options = o;
    return result;
}

}  // namespace render
