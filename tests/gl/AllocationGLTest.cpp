// Steady-state frames allocate nothing on the heap. This executable replaces
// the global operator new, which also serves the plug-in module it loads, and
// counts allocations while frames run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "GlTestSupport.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// Creating an instance allocates the host's Instance object and its error text
// at most; everything beyond that comes from the module (about 200 today).
constexpr long kHostAllocationsPerInstance = 4;

}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(AllocationGLTest, SteadyFramesMakeNoHeapAllocation) {
#ifdef _WIN32
    // A DLL binds operator new inside itself (its C++ runtime is linked in), so
    // no executable can count the module's allocations; the same code is
    // checked on Linux, where the executable's operator new serves the module.
    GTEST_SKIP() << "the module's allocations cannot be counted from the executable on Windows";
#endif
    std::string error;
    auto library = headless::PluginLibrary::Load(FX_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
    // The positive control: creating an instance allocates inside the module
    // (the effect, its parameters, shader texts), far more than the host's one
    // object. Counting nothing here means the module does not use this
    // operator new and the check below would pass whatever the frames do.
    g_allocations = 0;
    g_counting = true;
    auto instance = headless::Instance::Create(*library, 48, 27, error);
    g_counting = false;
    ASSERT_TRUE(instance) << error;
    EXPECT_GT(g_allocations.load(), kHostAllocationsPerInstance) << "the module's allocations are not counted";
    ASSERT_TRUE(instance->SetParameter("Scope", 1));
    ASSERT_TRUE(instance->SetParameter("Motion_Mode", 1));
    ASSERT_TRUE(instance->SetParameter("Studio_3D", 1));
    ASSERT_TRUE(instance->SetParameter("Material", 4));
    const auto picture = fxtest::SolidPicture(48, 27, 0.5f, 0.4f, 0.3f, 1);
    instance->SetInput(picture.data(), 48, 27);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(instance->Process());

    g_allocations = 0;
    g_counting = true;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        ok &= instance->SetTime(1.0 + i / 60.0);
        ok &= instance->SetBeatInfo(120.0f, 0.25f * static_cast<float>(i));
        ok &= instance->SetParameter(0u, 0.1f * static_cast<float>(i));
        ok &= instance->Process();
    }
    g_counting = false;
    EXPECT_TRUE(ok);
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
