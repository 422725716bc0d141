// The renderer's small decisions, without GL: which format an output name
// asks for, numbered names, the command-line value parsers and the progress
// line. Pending output files have their own tests in PendingFileTest.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FrameSink.h"
#include "NumberedPattern.h"
#include "Progress.h"
#include "ProgressReport.h"
#include "RenderError.h"
#include "RenderOptions.h"

namespace fs = std::filesystem;

namespace {

// One table row: an output path, the codec name asked for, and the container and codec
// MakeOutputFormat must choose; an empty codec name asks for the extension's default.
struct OutputFormatCase {
    const char* path;
    const char* codec;
    render::Container container;
    render::Codec expected;
};

TEST(RenderPiecesTest, OutputFormatExtensionPicksContainerAndDefaultCodec) {
    using render::Codec;
    using render::Container;
    // The extension picks the container in any letter case ("clip.MOV" is Mov), and a %d in a .png
    // name makes it a sequence. A codec name in any case ("HAP-Alpha", "hap-q") replaces the
    // default, so "clip.mov" alone gives ProRes4444 but gives H264 with "h264".
    const OutputFormatCase kCases[] = {
        {"still.png", "", Container::Png, Codec::Png},
        {"out/frame_%04d.png", "", Container::PngSequence, Codec::Png},
        {"frame_%d.PNG", "", Container::PngSequence, Codec::Png},
        {"clip.mp4", "", Container::Mp4, Codec::H264},
        {"clip.MOV", "", Container::Mov, Codec::ProRes4444},
        {"clip.mov", "qtrle", Container::Mov, Codec::Qtrle},
        {"clip.mov", "HAP-Alpha", Container::Mov, Codec::HapAlpha},
        {"clip.mov", "h264", Container::Mov, Codec::H264},
        {"clip.mov", "hap-q", Container::Mov, Codec::HapQ},
    };
    for (const OutputFormatCase& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.codec);
        const render::OutputFormat format = render::MakeOutputFormat(c.path, c.codec);
        EXPECT_EQ(format.container, c.container);
        EXPECT_EQ(format.codec, c.expected);
    }
    // Hap drops the alpha channel while HapAlpha keeps it, so alpha depends on the codec, not on
    // the family name.
    EXPECT_FALSE(render::KeepsAlpha(Codec::H264));
    EXPECT_FALSE(render::KeepsAlpha(Codec::Hap));
    EXPECT_TRUE(render::KeepsAlpha(Codec::HapAlpha));
    EXPECT_TRUE(render::KeepsAlpha(Codec::ProRes4444));
}

TEST(RenderPiecesTest, OutputFormatRejectsUnknownExtensionsAndMisfitCodecs) {
    // Each pair must throw a RenderError carrying the usage exit code. These are an unknown or
    // missing extension, or a codec the container cannot hold: qtrle, prores4444 or hap-q in MP4,
    // h264 in a PNG still, vp9 in MOV.
    const std::pair<const char*, const char*> kCases[] = {
        {"clip.avi", ""},      {"clip", ""},        {"clip.mp4", "qtrle"}, {"clip.mp4", "prores4444"},
        {"still.png", "h264"}, {"clip.mov", "vp9"}, {"clip.mp4", "hap-q"},
    };
    for (const auto& [path, codec] : kCases) {
        SCOPED_TRACE(std::string(path) + " " + codec);
        try {
            render::MakeOutputFormat(path, codec);
            ADD_FAILURE() << "accepted";
        } catch (const render::RenderError& e) {
            EXPECT_EQ(e.Code(), render::kExitUsage);
        }
    }
}

TEST(RenderPiecesTest, NumberedPatternReadsPatternsAsFfmpegDoes) {
    struct Case {
        const char* pattern;
        int64_t number;
        const char* name;  // nullptr: not a numbered pattern
    };
    // A width zero-pads with or without a leading 0 ("%4d" also gives "0007"), and a wider number
    // prints whole (123 under %02d). "%%" is a literal percent. No %d, two of them, %s, a width of
    // 99 or a lone trailing % is not a pattern.
    const Case kCases[] = {
        {"f_%d.png", 7, "f_7.png"},
        {"f_%04d.png", 7, "f_0007.png"},
        {"f_%4d.png", 7, "f_0007.png"},
        {"f_%02d.png", 123, "f_123.png"},
        {"f_%020d.png", 2, "f_00000000000000000002.png"},
        {"100%%_%d.png", 1, "100%_1.png"},
        {"out_%d/f.png", 3, "out_3/f.png"},
        {"f.png", 1, nullptr},
        {"f_%d_%d.png", 1, nullptr},
        {"f_%s.png", 1, nullptr},
        {"f_%099d.png", 1, nullptr},
        {"f_%", 1, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pattern);
        const auto pattern = render::NumberedPattern::Parse(c.pattern);
        // ASSERT stops the case before a pattern that Parse wrongly accepted is compared against a
        // null name.
        ASSERT_EQ(pattern.has_value(), c.name != nullptr);
        if (!pattern) continue;
        EXPECT_EQ(pattern->Name(c.number), c.name);
        // NumberOf undoes Name: each generated name must read back as its own number.
        EXPECT_EQ(pattern->NumberOf(c.name), c.number);
    }
    const auto padded = render::NumberedPattern::Parse("f_%02d.png");
    // Only the spelling Name would write counts: "f_7.png" lacks the padding and "f_007.png" has a
    // zero too many. A non-digit, another prefix or extension, or no digits at all also yield
    // nothing.
    for (const char* other : {"f_7.png", "f_007.png", "f_0x.png", "g_07.png", "f_07.jpg", "f_.png"}) {
        EXPECT_FALSE(padded->NumberOf(other).has_value()) << other;
    }
}

TEST(RenderPiecesTest, NumberedPatternListsTheNumbersOfExistingFilesInOrder) {
    const fs::path dir = fs::temp_directory_path() / ("numbered-" + std::to_string(getpid()));
    // A folder whose name fits the pattern must be skipped, so 5 never appears.
    fs::create_directories(dir / "f_05.png");  // a folder is no frame
    for (const char* name : {"f_10.png", "f_03.png", "f_3.png", "f_04.png", "other.png"}) std::ofstream(dir / name);
    const auto pattern = render::NumberedPattern::Parse((dir / "f_%02d.png").string());
    // The numbers come back sorted rather than in creation order. "f_3.png" lacks the padding and
    // "other.png" does not match, so only 3, 4 and 10 remain.
    EXPECT_EQ(pattern->ExistingNumbers(), (std::vector<int64_t>{3, 4, 10}));
    fs::remove_all(dir);
}

TEST(RenderPiecesTest, CommandLineValuesSizeAndColour) {
    int w = 0, h = 0;
    // Both sides must be positive, except that a height of -1 is accepted. Zero, a -1 width, a
    // missing side, a third side, spaces and a width of 99999 are refused.
    EXPECT_TRUE(render::ParseSize("64x36", w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 36);
    EXPECT_TRUE(render::ParseSize("1280x-1", w, h));
    EXPECT_EQ(h, -1);
    for (const char* bad : {"64", "x36", "64x", "0x36", "-1x-1", "64x36x2", "64 x 36", "99999x10"}) {
        EXPECT_FALSE(render::ParseSize(bad, w, h)) << bad;
    }
    render::Rgb8 c;
    // Hex digits give bytes 255, 128, 0. A name such as "White" is read too, while three hex
    // digits, non-hex digits, unknown names and an empty string are refused.
    EXPECT_TRUE(render::ParseColour("#FF8000", c));
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 128);
    EXPECT_EQ(c.b, 0);
    EXPECT_TRUE(render::ParseColour("White", c));
    EXPECT_EQ(c.b, 255);
    for (const char* bad : {"#FFF", "red-ish", "#GG0000", ""}) EXPECT_FALSE(render::ParseColour(bad, c)) << bad;
}

TEST(RenderPiecesTest, ProgressLineShowsCountsRateAndTimeLeft) {
    // 30 frames in 10 s is 3.0 fps, so the 90 left take 0:30. The last argument is the bar's width
    // (4 gives "[#---]", 0 none). A finished line drops the time left, and 2200 frames at 2500 fps
    // (0.88 s) shows as 0:01.
    EXPECT_EQ(render::Progress::Line(30, 120, 10.0, 0), " 25% 30/120 frames  3.0 fps  0:30 left");
    EXPECT_EQ(render::Progress::Line(120, 120, 40.0, 4), "[####] 100% 120/120 frames  3.0 fps");
    EXPECT_EQ(render::Progress::Line(1, 4, 1.0, 4), "[#---]  25% 1/4 frames  1.0 fps  0:03 left");
    EXPECT_EQ(render::Progress::Line(7, -1, 2.0, 10), "7 frames  3.5 fps") << "no total: no bar, no time left";
    EXPECT_EQ(render::Progress::Line(5000, 7200, 2.0, 0), " 69% 5000/7200 frames  2500.0 fps  0:01 left");
}

// FFmpeg's -progress keys, so readers of FFmpeg read these blocks too:
// out_time_ms holds microseconds there as well, and hours do not wrap.
TEST(RenderPiecesTest, ProgressReportBlockHasFfmpegsKeysAndUnits) {
    // 250 frames in 5 s is 50.00 fps, and 10 s of output in 5 s is speed 2x. With no elapsed time,
    // fps and speed show 0. 90061.25 s prints as 25:01:01.250000, and the final flag gives
    // progress=end.
    EXPECT_EQ(render::ProgressReport::Block(250, 10.0, 5.0, false),
              "frame=250\nfps=50.00\nout_time_us=10000000\nout_time_ms=10000000\nout_time=00:00:10.000000\n"
              "speed=2x\nprogress=continue\n");
    EXPECT_EQ(render::ProgressReport::Block(1, 90061.25, 0.0, true),
              "frame=1\nfps=0.00\nout_time_us=90061250000\nout_time_ms=90061250000\nout_time=25:01:01.250000\n"
              "speed=0x\nprogress=end\n");
}

}  // namespace
