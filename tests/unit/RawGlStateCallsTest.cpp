// The plug-in changes bindings, the viewport and the draw states only through
// the binding shadow's setters in gl/: one raw call elsewhere would leave the
// shadow wrong, and a later setter would skip a call it needs or act on the
// wrong unit. The testing builds catch such a call only on the paths the tests
// drive; this scan catches it on every path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every GL call that changes a state the shadow keeps.
const std::regex kRawStateCall(
    R"((^|[^\w:])gl(Bind\w*|ActiveTexture|UseProgram|Viewport|ClearColor|Enable|Disable|ColorMask|PolygonMode)\s*\()");

// Line numbers and lines of `text` with a raw state call, comments left out.
std::vector<std::string> RawStateCalls(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string code = line.substr(0, line.find("//"));
        if (std::regex_search(code, kRawStateCall)) found.push_back(std::to_string(number) + ": " + line);
    }
    return found;
}

TEST(RawGlStateCalls, TheScanTellsARawCallFromASetterAndAComment) {
    const struct {
        const char* line;
        bool raw;
    } cases[] = {
        {"    glBindTexture(GL_TEXTURE_2D, id);", true},
        {"glViewport(0, 0, w, h);", true},
        {"if (x) glActiveTexture(GL_TEXTURE1);", true},
        {"    glBindFramebuffer (GL_FRAMEBUFFER, fbo);", true},
        {"    glEnable(GL_BLEND);", true},
        {"    fxgl::BindTexture(0, id);", false},
        {"    fxgl::SetViewport(0, 0, w, h);", false},
        {"    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);", false},
        {"    quad.Draw();  // glViewport(0, 0, 1, 1) was set above", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RawStateCalls(c.line).size(), c.raw ? 1u : 0u);
    }
}

TEST(RawGlStateCalls, NoneInThePluginOutsideTheGlLayer) {
    // Every folder compiled into the plug-in module but gl/.
    const char* const folders[] = {"plugin", "protocol", "shaders", "perf", "fields", "debris", "pipeline"};
    int scanned = 0;
    for (const char* folder : folders) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(FX_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            ++scanned;
            for (const std::string& call : RawStateCalls(text.str()))
                ADD_FAILURE() << entry.path().lexically_relative(FX_SOURCE_DIR).string() << ":" << call;
        }
    }
    // The passes alone are more than this; fewer means the scan looked in the wrong place.
    EXPECT_GT(scanned, 20);
}

}  // namespace
