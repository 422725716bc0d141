// What vyri-render answers and refuses before it renders: the parameter
// table, its version, requests it turns down with one message and no file
// touched, and the GPU it lists, picks and names.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "RenderCliSuite.h"
#include "pipeline/ParameterTable.h"
#include "plugin/CollageParameters.h"

namespace {

using namespace fxtest;  // the command-line tests' own support

using RenderCliRequestsGLTest = RenderCliSuite;

// Runs --list-params and checks the table three ways: the number of rows, a set of fragments that
// must appear anywhere in it, and the blend-or-step column for one standard parameter and one
// option parameter.
TEST_F(RenderCliRequestsGLTest, ListParamsPrintsTheWholeTable) {
    const Result r = Render({"--list-params"});
    ASSERT_EQ(r.code, 0) << r.err;
    int rows = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // A line counts as a row only when it is longer than five characters and its fifth
        // character is a digit. Headers, blank lines and any line without a digit in that column
        // are skipped, so the table's index column must keep a digit at that position on every
        // parameter row.
        if (line.size() > 5 && std::isdigit(static_cast<unsigned char>(line[4]))) ++rows;
    }
    // The count must equal collage::kParameterCount exactly. Any other line that happens to have a
    // digit in that column, such as an option label placed there, would push the count past it.
    EXPECT_EQ(rows, static_cast<int>(collage::kParameterCount)) << r.out;
    // The last row is the framework table's last parameter.
    const std::string last =
        std::to_string(collage::kParameterCount - 1) + "  " + std::rbegin(params::kFramework)->name;
    // The fragments cover the plug-in name, the first row, the last row, built as the index
    // kParameterCount - 1, two spaces, then the name of the last entry of params::kFramework. They
    // also cover the word option, numbered option labels in quotes and a numeric range.
    for (const std::string& part :
         {std::string("Vyri Collage"), std::string("0  Hue"), last, std::string("option"),
          std::string("4 \"Leaf Paper\""), std::string("0 \"Alpha (VyrAlpha)\""), std::string("2 \"75%\""),
          std::string("0 .. 0.99"), std::string("0 \"Full Frame\"")}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
    // Which parameters keyframes blend and which they step.
    const auto row = [&](const char* name) {
        // Returns the text from the first match of name to the end of that line, or an empty
        // string when name is absent. On the last line, with no newline after it, find gives npos
        // and substr takes the rest. The spaces around the names below keep them from matching
        // inside longer names.
        const size_t at = r.out.find(name);
        return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
    };
    // A standard parameter such as Hue must blend linearly between keys, while an option such as
    // Scope must step.
    EXPECT_NE(row("  Hue ").find("standard  linear"), std::string::npos) << row("  Hue ");
    EXPECT_NE(row("  Scope ").find("option    steps"), std::string::npos) << row("  Scope ");
}

TEST_F(RenderCliRequestsGLTest, VersionIsTheProjectVersion) {
    const Result r = Render({"--version"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The first line must be exactly "vyri-render " followed by FX_PROJECT_VERSION. That joins two
    // adjacent string literals, so the macro has to expand to a string literal.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "vyri-render " FX_PROJECT_VERSION) << r.out;
}

// One refused command line: its arguments, the exit code it must give and a piece of text its
// single error line must contain.
struct BadRequest {
    const char* name;
    std::vector<std::string> args;  // "@" starts an input name, "%" an output name
    // In the cases below, 1 goes with bad options and values, 2 with inputs that can't be read, 3
    // with output and progress-file locations, and 4 with a plug-in that won't load, crashes or
    // raises a GL error.
    int code;
    const char* errorHas;
};

// Every case must exit with its own code and print exactly one line naming the problem. It must
// also leave the folder holding only keep.mp4, unchanged. That includes the plug-in faults at
// frames 6 and 9, after earlier frames were already rendered.
TEST_F(RenderCliRequestsGLTest, BadRequestsFailWithOneMessageAndTouchNothing) {
    const BadRequest kCases[] = {
        {"missing input", {"@nothing.mp4", "-o", "%a.mp4"}, 2, "does not exist"},
        {"not a video", {"@garbage.mp4", "-o", "%a.mp4"}, 2, "garbage.mp4"},
        {"truncated picture", {"@truncated.png", "-o", "%a.png"}, 2, "truncated.png"},
        {"unknown parameter", {"-o", "%a.mp4", "--set", "Colour=1"}, 1, "Hue, Paper, Tear"},
        {"out of range", {"-o", "%a.mp4", "--set", "Inertia=2.5"}, 1, "0 to 2"},
        {"unknown label", {"-o", "%a.mp4", "--set", "Scope=Everyone"}, 1, "1 \"Person\""},
        {"option number past the labels", {"-o", "%a.mp4", "--set", "Render_Scale=4"}, 1, "3 \"50%\""},
        {"folder missing", {"-o", "%missing/a.mp4"}, 3, "does not exist"},
        {"folder is a file", {"-o", "%keep.mp4/a.mp4"}, 3, "not a folder"},
        {"output exists", {"-o", "%keep.mp4"}, 3, "--overwrite"},
        {"unknown extension", {"-o", "%a.avi"}, 1, ".mp4"},
        {"no output named", {"--frames", "2"}, 1, "--output"},
        {"malformed option value", {"-o", "%a.mp4", "--fps", "0"}, 1, "--fps"},
        // Bounds keep every frame count and timestamp far from overflow.
        {"duration past any clip", {"-o", "%a.mp4", "-t", "1e300"}, 1, "--duration"},
        {"duration past any clip, with a frame limit",
         {"-o", "%a.mp4", "-t", "1e18", "--frames", "5"},
         1,
         "--duration"},
        {"start past any clip", {"-o", "%a.mp4", "--start", "1e300"}, 1, "--start"},
        {"frame rate past any camera", {"-o", "%a.mp4", "--fps", "1e30"}, 1, "--fps"},
        {"frame count past any clip", {"-o", "%a.mp4", "--frames", "1e300"}, 1, "--frames"},
        {"fractional frame count", {"-o", "%a.mp4", "--frames", "2.5"}, 1, "--frames"},
        {"infinite tempo", {"-o", "%a.mp4", "--bpm", "inf"}, 1, "--bpm"},
        {"gap in a numbered sequence", {"@gap_%02d.png", "-o", "%a.mp4"}, 2, "\"gap_03.png\" is missing"},
        {"two numbers in an output name", {"-o", "%a_%d_%d.png"}, 1, "one number"},
        {"number wider than a name allows", {"-o", "%a_%099d.png"}, 1, "one number"},
        {"number in an output folder's name", {"-o", "%a_%d/b.png"}, 1, "one number"},
        {"odd size for H.264", {"-o", "%a.mp4", "-s", "63x36"}, 1, "even"},
        {"plug-in not loadable", {"-o", "%a.mp4", "--plugin", "%keep.mp4"}, 4, "keep.mp4"},
        {"HAP slices for H.264", {"-o", "%a.mp4", "--hap-chunks", "4"}, 1, "--hap-chunks"},
        {"more HAP slices than the format has",
         {"-o", "%a.mov", "--codec", "hap", "--hap-chunks", "65"},
         1,
         "--hap-chunks"},
        {"negative pre-roll", {"-o", "%a.mp4", "--preroll", "-1"}, 1, "--preroll"},
        {"progress file in a missing folder", {"-o", "%a.mp4", "--progress", "%missing/p.txt"}, 3, "progress file"},
        // Faults of a fuzzing run.
        {"empty file in a sequence",
         {"@empty_%02d.png", "-o", "%a.mp4", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH},
         2,
         "frame 3: \"empty_03.png\" is empty"},
        {"number wider than FFmpeg's sequence reader takes", {"@wide_%020d.png", "-o", "%a.mp4"}, 2, "at most 19"},
        {"frame rate times duration past any clip",
         {"-o", "%a.mp4", "--fps", "1000", "-t", "1000000"},
         1,
         "more than 100000000 frames"},
        {"picture larger than FFmpeg decodes", {"@huge.png", "-o", "%a.png"}, 2, "16384x16384, larger than FFmpeg"},
        {"picture past the memory budget", {"@big.png", "-o", "%a.png"}, 2, "of memory, more than"},
        {"picture past the memory budget names the way out", {"@big.png", "-o", "%a.png"}, 2, "-s 1920x-1"},
        {"picture wider than GL allows",
         {"@wide.png", "-o", "%a.png", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH},
         2,
         "pixels a side; render it smaller with -s, e.g. -s 1920x-1"},
        {"plug-in crashes",
         {"-o", "%a.mp4", "-s", "64x36", "--frames", "8", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "--set",
          "Fail_At_Frame=6", "--set", "Fault=Crash"},
         4,
         "the plug-in crashed (SIGSEGV) in PROCESS_OPENGL at frame 6"},
        {"plug-in crashes writing a sequence",
         {"-o", "%a_%02d.png", "-s", "64x36", "--frames", "12", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "--set",
          "Fail_At_Frame=9", "--set", "Fault=Crash"},
         4,
         "crashed (SIGSEGV) in PROCESS_OPENGL at frame 9"},
        {"plug-in raises a GL error",
         {"-o", "%a.mp4", "-s", "64x36", "--frames", "8", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "--set",
          "Fail_At_Frame=6", "--set", "Fault=GL Error"},
         4,
         "GL_INVALID_ENUM (0x0500) in PROCESS_OPENGL at frame 6"},
        {"no such GPU", {"-o", "%a.mp4", "--gpu", "99"}, 1, "--gpu 99: there is no such GPU"},
        // Keyframes are checked before any frame.
        {"key times going back",
         {"-o", "%a.mp4", "--key", "Hue=1:0,0.5:1"},
         1,
         "--key \"Hue=1:0,0.5:1\": the key times"},
        {"key value out of range", {"-o", "%a.mp4", "--key", "Inertia=0:0,1:3"}, 1, "0 to 2"},
        {"key with an unknown label", {"-o", "%a.mp4", "--key", "Scope=0:Everyone"}, 1, "1 \"Person\""},
        {"key without a time", {"-o", "%a.mp4", "--key", "Hue=0.5"}, 1, "TIME:VALUE"},
        {"key at a negative time", {"-o", "%a.mp4", "--key", "Hue=-1:0"}, 1, "from 0"},
        {"key and --set on one parameter",
         {"-o", "%a.mp4", "--set", "Hue=0.5", "--key", "Hue=0:0,1:1"},
         1,
         "also given a fixed value with --set"},
        {"key of an unknown parameter", {"-o", "%a.mp4", "--key", "Colour=0:1"}, 1, "--key \"Colour=0:1\": unknown"},
    };
    // Written once before the loop, this file serves the output-exists, folder-is-a-file and
    // plug-in-not-loadable cases. Because every case checks it afterwards, a case that overwrote
    // or removed it fails there and also shows up in each later case.
    std::ofstream(dir_ / "keep.mp4") << "old";
    for (const BadRequest& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            // Only the first character is tested. "%a_%d.png" therefore becomes Out("a_%d.png")
            // with its inner % kept, and "%missing/p.txt" after --progress also lands in the
            // output folder.
            args.push_back(a[0] == '@' ? In(a.c_str() + 1) : a[0] == '%' ? Out(a.c_str() + 1) : a);
        }
        const Result r = Render(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.errorHas), std::string::npos) << r.err;
        // Exactly one newline in standard error means the message is a single line. Any warning,
        // trace or second line added before or after it fails the case.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message:\n" << r.err;
        // Nothing may appear beside keep.mp4: no partial video, no first numbered picture and no
        // created folder such as missing.
        EXPECT_EQ(Listing(dir_), std::vector<std::string>{"keep.mp4"});
        EXPECT_EQ(ReadFile(dir_ / "keep.mp4"), "old");
    }
}

// The device list, the default choice, --gpu N of the default device
// rendering the same pictures, and the summary naming the GL renderer.
TEST_F(RenderCliRequestsGLTest, GpuListChoiceAndRendererInTheSummary) {
    // --list-gpus must print a header naming the GL renderer column, then one row per device. Each
    // row says software or hardware, and one row is marked as the default.
    const Result list = Render({"--list-gpus"});
    ASSERT_EQ(list.code, 0) << list.err;
    std::istringstream lines(list.out);
    std::string header, defaultRow;
    std::getline(lines, header);
    EXPECT_NE(header.find("GL renderer"), std::string::npos) << list.out;
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        ++rows;
        EXPECT_TRUE(line.find("software") != std::string::npos || line.find("hardware") != std::string::npos) << line;
        if (line.find("the default") != std::string::npos) defaultRow = line;
    }
    ASSERT_GE(rows, 1) << list.out;
    ASSERT_FALSE(defaultRow.empty()) << list.out;
    // stoi skips the leading spaces and reads the index, e.g. 0 from the example row below.
    const int defaultIndex = std::stoi(defaultRow);
    // "    0  software  llvmpipe (LLVM 15.0.6, 256 bits)  [EGL device, the default]"
    const size_t rendererAt = defaultRow.find_first_not_of(' ', defaultRow.find("ware") + 4);
    const std::string renderer = defaultRow.substr(rendererAt, defaultRow.rfind("  [") - rendererAt);

    // A small, short look keeps both renders quick and lets their pictures be compared byte for
    // byte.
    const std::vector<std::string> look = {"-s",    "64x36",        "--frames", "2",
                                           "--set", "Background=1", "--set",    "Inertia=0"};
    std::vector<std::string> chosen = {"-o", Out("chosen_%d.png"), "--gpu", std::to_string(defaultIndex)};
    // Only the automatic run passes -v, so only its standard error is checked for the "GL
    // renderer:" line.
    std::vector<std::string> automatic = {"-o", Out("auto_%d.png"), "-v"};
    chosen.insert(chosen.end(), look.begin(), look.end());
    automatic.insert(automatic.end(), look.begin(), look.end());
    const Result a = Render(automatic);
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.err.find("GL renderer: " + renderer), std::string::npos) << "-v names it:\n" << a.err;
    EXPECT_NE(a.err.find("wrote 2 frames of 64x36 to " + Out("auto_%d.png") + " in"), std::string::npos) << a.err;
    // The closing summary must name the output pattern and end with " on " and the same renderer
    // the list showed for the default device.
    EXPECT_NE(a.err.find(" on " + renderer), std::string::npos) << "the summary names it:\n" << a.err;
    const Result c = Render(chosen);
    ASSERT_EQ(c.code, 0) << c.err;
    // Choosing the default index with --gpu must give the same bytes as the automatic choice. This
    // ties the list's "the default" mark to the device actually used.
    for (const char* frame : {"_1.png", "_2.png"}) {
        const std::string expected = ReadFile(Out("auto") + frame);
        ASSERT_FALSE(expected.empty()) << frame;
        EXPECT_TRUE(ReadFile(Out("chosen") + frame) == expected) << frame;
    }
}

}  // namespace
