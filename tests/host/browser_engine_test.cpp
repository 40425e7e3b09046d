// What prepareBrowserEngine does to the process before the engine starts: the engine's
// flags, and large blocks kept in mappings of their own however many have been freed.
#include "host/ui/browser_engine.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qilan {
namespace {

void prepare()
{
    static char name[] = "test_browser_engine";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    prepareBrowserEngine(argc, argv);
}

#ifdef __GLIBC__
// How many blocks glibc holds in mappings of their own.
std::size_t mappedBlocks()
{
    return ::mallinfo2().hblks;
}

// A large block freed must not lift the threshold for the next ones: left to itself glibc
// would then serve the next block of that size from the heap, where it fragments.
TEST(BrowserEngine, LargeBlocksStayMappedAfterOneIsFreed)
{
    prepare();
    constexpr std::size_t kFrame = 1136 * 608 * 4; // one frame of the study window's view
    for (const std::size_t size : {std::size_t{256 * 1024}, kFrame, std::size_t{200 * 1024}}) {
        SCOPED_TRACE(size);
        void* first = std::malloc(size);
        ASSERT_NE(first, nullptr);
        const std::size_t withFirst = mappedBlocks();
        std::free(first);
        const std::size_t afterFree = mappedBlocks();
        void* second = std::malloc(size);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(afterFree + 1, withFirst);
        EXPECT_EQ(mappedBlocks(), afterFree + 1) << "the block after a freed one came from the heap";
        std::free(second);
    }
}
#endif

TEST(BrowserEngine, AddsItsFlagsOnceAndKeepsTheCallersOwn)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--own-flag --no-pings");
    prepare();
    prepare();
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    EXPECT_TRUE(flags.startsWith("--own-flag ")) << flags.constData();
    EXPECT_EQ(flags.count("--no-pings"), 1) << flags.constData();
    EXPECT_EQ(flags.count("--disable-background-media-suspend"), 1) << flags.constData();
}

} // namespace
} // namespace qilan
