// What the shipped library is built without. The testing builds compare the
// binding shadow with the driver whenever a state guard closes; the shipped
// one must carry none of that code, since the comparison asks the driver for
// every binding and a host would pay for it in each frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string FileBytes(const char* path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ShippedModule, CarriesNoCodeOfTheBindingShadowCheck) {
    // The check's report and its switch, which only its code uses.
    const char* const marks[] = {"behind the binding shadow", "FX_SHADOW_CHECK_OFF"};
    const std::string shipped = FileBytes(FX_PLUGIN_PATH);
    const std::string testing = FileBytes(FX_TESTING_PLUGIN_PATH);
    for (const char* mark : marks) {
        SCOPED_TRACE(mark);
        EXPECT_EQ(shipped.find(mark), std::string::npos);
        // The testing build has it, so the marks are the right ones to look for.
        EXPECT_NE(testing.find(mark), std::string::npos);
    }
}

}  // namespace
