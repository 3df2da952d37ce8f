/*
 * Checks the platform helpers for file names, directories, library handles and locking, including
 * empty and null input.
 */
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velorin;

TEST(Platform, FileStem) {
    struct Case { const char* path; const char* stem; };
    // The stem runs from the last separator to the last dot after it, so the dot in "dir.d" does
    // not count and ".hidden" leaves nothing.
    const Case cases[] = {
        {"dir/sub/name.tar.gz", "name.tar"},
        {"dir.d/name", "name"},
        {"", ""},
        {"C:\\img\\a.b.png", "a.b"},
        {"bare", "bare"},
        {".hidden", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFileStem(c.path), c.stem) << c.path;
}

TEST(Platform, Paths) {
    std::string p;
    EXPECT_TRUE(GetSystemConfigPath("x.ini", p));
    EXPECT_EQ(p, "/etc/x.ini");

    std::string dir = "a";
    ASSERT_TRUE(GetExecutableDirectory(dir));
    EXPECT_EQ(dir.substr(0, 2), "a/");  // appends, does not replace
    EXPECT_EQ(dir.back(), '/');

    std::string lib;
    ASSERT_TRUE(GetThisLibraryDirectory(lib));
    EXPECT_EQ(lib.back(), '/');
}

TEST(Platform, NullLibraryHandles) {
    EXPECT_EQ(GetLibrarySymbol(nullptr, "x"), nullptr);
    // Passes by returning: closing a null handle must do nothing.
    CloseLibrary(nullptr);
    EXPECT_EQ(OpenLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_GT(GetCurrentThreadId(), 0);
}

TEST(Platform, SyncObjectSerialises) {
    SyncObject sync;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                SyncLock lock(sync);
                // A plain int, so without the lock increments from the four threads could get lost
                // and the total fall short of 40000.
                ++counter;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 40000);
}
