// What a successful render writes: formats that keep alpha, frame counts
// and timestamps, parameters and keyframes reaching the plug-in, stills,
// the built-in sample, sound in step, progress for programs, pre-rolled
// segments and HAP.
#include <gtest/gtest.h>

#include "RenderCliSuite.h"

namespace {

using namespace fxtest;  // the command-line tests' own support

using RenderCliOutputGLTest = RenderCliSuite;

TEST_F(RenderCliOutputGLTest, AlphaFormatsKeepTheAlphaOfTheLosslessReference) {
    const Result reference = Render({In("keyed.mov"), "-o", Out("ref_%02d.png"), "-q"});
    ASSERT_EQ(reference.code, 0) << reference.err;
    EXPECT_EQ(Listing(dir_).size(), static_cast<size_t>(kFrames));
    EXPECT_TRUE(fs::exists(dir_ / "ref_01.png")) << "numbered from 1";
    const std::vector<uint8_t> expected = DecodeRgba(Out("ref_%02d.png"));
    ASSERT_EQ(expected.size(), kFrameBytes * kFrames);
    int clear = 0, solid = 0;
    for (size_t i = 3; i < expected.size(); i += 4) {
        clear += expected[i] < 16;
        solid += expected[i] > 240;
    }
    ASSERT_GT(clear, 100) << "the keyed input must leave transparent pixels, or this test proves nothing";
    ASSERT_GT(solid, 100);

    struct AlphaCodec {
        const char* codec;
        const char* encoder;
        const char* probeHas;
        int maxError;
        double meanError;
    };
    const AlphaCodec kCodecs[] = {
        {"qtrle", "qtrle", "pix_fmt=argb", 0, 0.0},  // lossless
        // ProRes 4444 stores alpha losslessly at 16 bits; 8 -> 16 -> 8 bits can round by one.
        {"prores4444", "prores_ks", "profile=4444", 1, 0.5},
        // HAP Alpha is DXT5: each 4x4 block's alpha snaps to 8 levels between
        // its extremes, so a block with a hard edge and a ramp loses a little
        // (measured: at most 14, 0.34 on average).
        {"hap-alpha", "hap", "codec_tag_string=Hap5", 32, 1.5},
    };
    for (const AlphaCodec& c : kCodecs) {
        SCOPED_TRACE(c.codec);
        if (!HasEncoder(c.encoder)) {
            std::printf("skipping %s: this FFmpeg has no %s encoder\n", c.codec, c.encoder);
            continue;
        }
        const std::string out = Out((std::string(c.codec) + ".mov").c_str());
        const Result r = Render({In("keyed.mov"), "-o", out, "--codec", c.codec, "-q"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(Probe(out, "stream=pix_fmt,profile,codec_tag_string").find(c.probeHas), std::string::npos);
        const std::vector<double> times = FrameTimes(out);
        ASSERT_EQ(times.size(), static_cast<size_t>(kFrames));
        EXPECT_NEAR(times.back(), 0.9, 1e-3);
        const std::vector<uint8_t> actual = DecodeRgba(out);
        ASSERT_EQ(actual.size(), expected.size());
        if (c.maxError == 0) {
            EXPECT_EQ(actual, expected) << "lossless: colour too";
        }
        const AlphaDifference d = CompareAlpha(expected, actual);
        EXPECT_LE(d.max, c.maxError);
        EXPECT_LE(d.mean, c.meanError);
    }
}

TEST_F(RenderCliOutputGLTest, VideoKeepsFrameCountAndUnevenTimestampsAndCuts) {
    const std::vector<double> input = FrameTimes(In("uneven.mp4"));
    ASSERT_EQ(input.size(), static_cast<size_t>(kFrames));
    ASSERT_NEAR(input[2] - input[1], 0.05, 1e-3) << "the input must be uneven, or this test proves nothing";

    const Result mp4 = Render({In("uneven.mp4"), "-o", Out("clip.mp4"), "--bpm", "128"});
    ASSERT_EQ(mp4.code, 0) << mp4.err;
    EXPECT_NE(mp4.err.find("wrote 10 frames of 64x36"), std::string::npos) << mp4.err;
    const std::string stream = Probe(Out("clip.mp4"), "stream=codec_name,pix_fmt,width,height,color_space");
    for (const char* part : {"codec_name=h264", "pix_fmt=yuv420p", "width=64", "height=36", "color_space=bt709"}) {
        EXPECT_NE(stream.find(part), std::string::npos) << part << "\n" << stream;
    }
    const std::vector<double> mp4Times = FrameTimes(Out("clip.mp4"));
    ASSERT_EQ(mp4Times.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) EXPECT_NEAR(mp4Times[i], input[i], 1e-3) << "frame " << i;

    // A cut: --start and -t pick the frames in [0.15 s, 0.65 s), and the
    // output starts at 0 with the input's spacing. HAP when this FFmpeg has it.
    const bool hap = HasEncoder("hap");
    const Result cut = Render({In("uneven.mp4"), "-o", Out("cut.mov"), "--codec", hap ? "hap" : "h264", "--start",
                               "0.15", "-t", "0.5", "-q"});
    ASSERT_EQ(cut.code, 0) << cut.err;
    if (hap) {
        EXPECT_NE(Probe(Out("cut.mov"), "stream=codec_tag_string").find("Hap1"), std::string::npos);
    }
    std::vector<double> expected;
    for (double t : input) {
        if (t > 0.15 - 1e-3 && t < 0.65 - 1e-3) expected.push_back(t - 0.15);
    }
    ASSERT_EQ(expected.size(), 6u);
    const std::vector<double> cutTimes = FrameTimes(Out("cut.mov"));
    ASSERT_EQ(cutTimes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(cutTimes[i], expected[i], 1e-3) << "frame " << i;
}

// A sequence in, a sequence out: once with defaults, once with one parameter
// by label and one by number. The values must reach the plug-in and change
// the picture.
TEST_F(RenderCliOutputGLTest, ParametersByLabelAndNumberChangeThePicture) {
    const Result plain = Render({In("seq_%02d.png"), "-o", Out("plain_%02d.png"), "--frames", "3", "-q"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const Result set = Render({In("seq_%02d.png"), "-o", Out("set_%02d.png"), "--frames", "3", "-q", "--set",
                               "Render_Scale=50%", "--set", "Hue=0.5"});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(Listing(dir_).size(), 6u);
    const std::vector<uint8_t> a = DecodeRgba(Out("plain_%02d.png"));
    const std::vector<uint8_t> b = DecodeRgba(Out("set_%02d.png"));
    ASSERT_EQ(a.size(), 3 * kFrameBytes);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_NE(a, b);
}

TEST_F(RenderCliOutputGLTest, StillPicturesInAndOut) {
    const Result png = Render({In("still.png"), "-o", Out("collage.png"), "-q"});
    ASSERT_EQ(png.code, 0) << png.err;
    const std::string stream = Probe(Out("collage.png"), "stream=pix_fmt,width,height");
    for (const char* part : {"pix_fmt=rgba", "width=64", "height=36"}) {
        EXPECT_NE(stream.find(part), std::string::npos) << part << "\n" << stream;
    }

    const Result jpeg = Render({In("photo.jpg"), "-o", Out("photo.mp4"), "-q"});
    ASSERT_EQ(jpeg.code, 0) << jpeg.err;
    EXPECT_EQ(FrameTimes(Out("photo.mp4")).size(), 1u);
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"collage.png", "photo.mp4"}));
}

// Keyframes: a ramp of a standard parameter gives each frame what a constant
// render of that value gives, and an option parameter switches on the frame
// its key falls on. Inertia 0 leaves the look without state carried from
// frame to frame, so a one-frame render is a fair reference.
TEST_F(RenderCliOutputGLTest, KeyframedRampsAndStepsLandOnTheirFrames) {
    const std::vector<std::string> look = {"--set", "Inertia=0", "--set", "Background=1", "-q"};
    const auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {In("keyed.mov"), "-o", Out(out.c_str())};
        args.insert(args.end(), look.begin(), look.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Render(args);
        EXPECT_EQ(r.code, 0) << r.err;
    };
    const auto frame = [&](const std::string& pattern, int number) {
        char name[64];
        std::snprintf(name, sizeof name, pattern.c_str(), number);
        return ReadFile(dir_ / name);
    };
    // Hue from 0 at 0 s to 0.9 at 0.9 s: frame n (from 1) at (n - 1) / 10 s has Hue (n - 1) / 10.
    render("ramp_%02d.png", {"--key", "Hue=0:0,0.9:0.9"});
    for (const int n : {4, 8}) {
        SCOPED_TRACE("ramp frame " + std::to_string(n));
        const std::string at = "0." + std::to_string(n - 1);
        render("const" + std::to_string(n) + ".png", {"--start", at, "--set", "Hue=" + at});
        const std::string expected = ReadFile(dir_ / ("const" + std::to_string(n) + ".png"));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(frame("ramp_%02d.png", n) == expected);
        EXPECT_FALSE(frame("ramp_%02d.png", n + 1) == expected) << "the ramp moves on";
    }
    // Render_Scale steps from Full to 50% at 0.5 s: frames 1 to 5 as a
    // constant Full render, 6 to 10 as a constant 50% one.
    render("step_%02d.png", {"--key", "Render_Scale=0:Full,0.5:50%"});
    render("full_%02d.png", {"--set", "Render_Scale=Full"});
    render("half_%02d.png", {"--set", "Render_Scale=50%"});
    for (int n = 1; n <= kFrames; ++n) {
        SCOPED_TRACE("step frame " + std::to_string(n));
        const std::string expected = frame(n <= 5 ? "full_%02d.png" : "half_%02d.png", n);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(frame("step_%02d.png", n) == expected);
    }
    EXPECT_FALSE(frame("full_%02d.png", 6) == frame("half_%02d.png", 6)) << "the step must change the picture";
}

TEST_F(RenderCliOutputGLTest, SampleClipWhenNoInputIsGiven) {
    // 64x-1 keeps the sample's 16:9: 64x36.
    const Result r = Render({"-o", Out("sample_%d.png"), "-s", "64x-1", "--frames", "3", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"sample_1.png", "sample_2.png", "sample_3.png"}));
    const std::vector<uint8_t> frames = DecodeRgba(Out("sample_%d.png"));
    ASSERT_EQ(frames.size(), 3 * kFrameBytes);
    size_t transparent = 0;
    for (size_t i = 3; i < frames.size(); i += 4) transparent += frames[i] == 0;
    EXPECT_GT(transparent, frames.size() / 8) << "the figure walks over transparency";
}

// The renderer runs the plug-in on the host clock: the 3D rim, which animates
// on the main program's time, and the debris come out the same on every run,
// file for file.
TEST_F(RenderCliOutputGLTest, TwoRendersOfTheSampleAreIdentical) {
    const std::vector<std::string> look = {
        "-s",          "128x72", "--start",  "1",     "--frames",           "4", "-q", "--set", "Scope=Person", "--set",
        "Studio_3D=1", "--set",  "Debris=1", "--set", "Material=Leaf Paper"};
    for (const char* run : {"a", "b"}) {
        std::vector<std::string> args = {"-o", Out(run) + "_%d.png"};
        args.insert(args.end(), look.begin(), look.end());
        const Result r = Render(args);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    for (int frame = 1; frame <= 4; ++frame) {
        const std::string name = "_" + std::to_string(frame) + ".png";
        const std::string a = ReadFile(Out("a") + name), b = ReadFile(Out("b") + name);
        ASSERT_FALSE(a.empty()) << "frame " << frame;
        EXPECT_TRUE(a == b) << "frame " << frame << " differs between two runs";
    }
}

// The input's sound comes along, cut to the frames rendered and in step with
// them: a tone that leaps in pitch at 1.2 s must leap at 0.7 s in a render
// from 0.5 s, within a few milliseconds (a 880 Hz period), and the sound must
// last as long as the video. AAC stays AAC; PCM stays PCM in QuickTime and
// becomes AAC in MP4.
TEST_F(RenderCliOutputGLTest, SoundIsKeptCutToTheRenderedSpanAndInStep) {
    struct Case {
        const char* name;
        const char* input;
        const char* output;
        std::vector<std::string> args;
        const char* audioCodec;
        double leapSec, durationSec;
    };
    const Case kCases[] = {
        {"AAC, cut", "tone.mp4", "aac.mp4", {"--start", "0.5", "-t", "1"}, "aac", 0.7, 1.0},
        {"PCM, cut", "tone.mov", "pcm.mov", {"--codec", "qtrle", "--start", "0.5", "-t", "1"}, "pcm_s16le", 0.7, 1.0},
        {"AAC into QuickTime, cut",
         "tone.mp4",
         "aac.mov",
         {"--codec", "qtrle", "--start", "0.5", "-t", "1"},
         "aac",
         0.7,
         1.0},
        {"PCM into MP4, whole", "tone.mov", "whole.mp4", {}, "aac", 1.2, 2.0},
        {"ended by a frame count", "tone.mp4", "frames.mp4", {"--start", "1", "--frames", "6"}, "aac", 0.2, 0.3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {In(c.input), "-o", Out(c.output), "--plugin", FX_PASS_THROUGH_PLUGIN_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("with the input's sound (") + c.audioCodec + ")"), std::string::npos) << r.err;
        const std::string audio = Shell(
                                      "ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate "
                                      "-of default=nw=1 " +
                                      Quote(Out(c.output)))
                                      .out;
        EXPECT_EQ(audio, std::string("codec_name=") + c.audioCodec + "\nsample_rate=48000\n");
        EXPECT_NEAR(StreamDuration(Out(c.output), "v"), c.durationSec, 1e-3);
        EXPECT_NEAR(StreamDuration(Out(c.output), "a"), c.durationSec, 1e-3);
        const std::vector<float> sound = DecodeSound(Out(c.output));
        // A decoder may keep the padding of AAC's last frame: up to 1024 samples more.
        EXPECT_GE(sound.size(), static_cast<size_t>(c.durationSec * 48000));
        EXPECT_LE(sound.size(), static_cast<size_t>(c.durationSec * 48000) + 1024);
        EXPECT_NEAR(PitchLeapSec(sound, 48000), c.leapSec, 0.003);
    }

    for (const char* leaveOut : {"--no-audio", "-an"}) {
        SCOPED_TRACE(leaveOut);
        const Result r = Render({In("tone.mp4"), "-o", Out("silent.mp4"), "-y", "--frames", "2", leaveOut, "--plugin",
                                 FX_PASS_THROUGH_PLUGIN_PATH});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("sound"), std::string::npos) << r.err;
        EXPECT_EQ(StreamDuration(Out("silent.mp4"), "a"), -1.0) << "no audio stream";
    }
}

// Progress for programs, on standard output and in a file: FFmpeg's blocks,
// frame counts rising, the last block ending the report.
TEST_F(RenderCliOutputGLTest, ProgressForProgramsRisesAndEnds) {
    for (const std::string& target : {std::string("-"), Out("progress.txt")}) {
        SCOPED_TRACE(target);
        const Result r = Render({In("tone.mp4"), "-o", Out("p.mp4"), "-y", "-q", "--progress", target, "--plugin",
                                 FX_PASS_THROUGH_PLUGIN_PATH});
        ASSERT_EQ(r.code, 0) << r.err;
        std::istringstream in(target == "-" ? r.out : ReadFile(target));
        std::vector<std::map<std::string, std::string>> blocks(1);
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            blocks.back()[line.substr(0, eq)] = line.substr(eq + 1);
            if (line.rfind("progress=", 0) == 0) blocks.emplace_back();
        }
        ASSERT_TRUE(blocks.back().empty()) << "the report ends with a whole block";
        blocks.pop_back();
        ASSERT_GE(blocks.size(), 2u) << "the first frame is reported at once";
        long long lastFrame = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE("block " + std::to_string(i));
            for (const char* key : {"frame", "fps", "out_time_us", "out_time", "speed", "progress"}) {
                EXPECT_EQ(blocks[i].count(key), 1u) << key;
            }
            // The final block may repeat the count of a periodic one written at the last frame.
            const long long frame = std::stoll(blocks[i]["frame"]);
            EXPECT_GE(frame, lastFrame);
            lastFrame = frame;
            EXPECT_EQ(blocks[i]["progress"], i + 1 == blocks.size() ? "end" : "continue");
        }
        EXPECT_EQ(blocks.front()["frame"], "1");
        EXPECT_EQ(blocks.back()["frame"], "40");
        EXPECT_EQ(blocks.back()["out_time_us"], "2000000");
        EXPECT_EQ(blocks.back()["out_time"], "00:00:02.000000");
    }
}

// A segment rendered with a pre-roll that reaches back to the clip's start
// carries the state of a whole render (inertia, debris): its frames are the
// whole render's, byte for byte. Without the pre-roll they are not, or this
// test would prove nothing.
TEST_F(RenderCliOutputGLTest, PrerolledSegmentEqualsTheWholeRender) {
    const std::vector<std::string> look = {"-s",    "64x36",     "-q",    "--set",   "Scope=Person",
                                           "--set", "Inertia=2", "--set", "Debris=1"};
    const auto render = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"-o", Out(name.c_str())});
        args.insert(args.end(), look.begin(), look.end());
        const Result r = Render(args);
        EXPECT_EQ(r.code, 0) << r.err;
    };
    render("whole_%02d.png", {"--frames", "10"});
    render("segment_%02d.png", {"--start", "0.2", "--preroll", "0.2", "--frames", "4"});
    render("cold_%02d.png", {"--start", "0.2", "--frames", "4"});
    int coldDiffers = 0;
    for (int i = 1; i <= 4; ++i) {
        char whole[32], segment[32], cold[32];
        // The sample runs at 30 fps: 0.2 s is frame 7 of the whole render.
        std::snprintf(whole, sizeof whole, "whole_%02d.png", i + 6);
        std::snprintf(segment, sizeof segment, "segment_%02d.png", i);
        std::snprintf(cold, sizeof cold, "cold_%02d.png", i);
        const std::string expected = ReadFile(Out(whole));
        ASSERT_FALSE(expected.empty()) << whole;
        EXPECT_TRUE(ReadFile(Out(segment)) == expected) << segment << " differs from " << whole;
        coldDiffers += ReadFile(Out(cold)) != expected;
    }
    EXPECT_GT(coldDiffers, 0) << "a cold start must differ, or this test proves nothing";
    EXPECT_FALSE(fs::exists(Out("segment_05.png")));
}

// HAP Q is tagged as such; slices split the same compressed pictures, so a
// sliced file decodes to exactly the pictures of an unsliced one.
TEST_F(RenderCliOutputGLTest, HapQAndHapSlices) {
    if (!HasEncoder("hap")) GTEST_SKIP() << "this FFmpeg has no hap encoder";
    const std::string whole = Out("hapq.mov"), sliced = Out("hapq_sliced.mov");
    for (const std::string& out : {whole, sliced}) {
        std::vector<std::string> args = {In("keyed.mov"), "-o", out,        "--codec",
                                         "hap-q",         "-q", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH};
        if (out == sliced) args.insert(args.end(), {"--hap-chunks", "4"});
        const Result r = Render(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(Probe(out, "stream=codec_tag_string").find("HapY"), std::string::npos);
    }
    const std::vector<uint8_t> pictures = DecodeRgba(whole);
    EXPECT_EQ(pictures.size(), kFrameBytes * kFrames);
    EXPECT_EQ(DecodeRgba(sliced), pictures);
    EXPECT_NE(ReadFile(sliced), ReadFile(whole)) << "the slices must show in the file";
}

}  // namespace
