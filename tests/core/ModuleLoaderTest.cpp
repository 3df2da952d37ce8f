/*
 * Exercises the loaders that open plug-in libraries by name, look up their exports and fall back
 * to built-in behaviour when either is missing. Copies of the real zlib, placed under chosen names
 * in temporary directories, stand for plug-ins without the expected exports, and ProbeLoader
 * points a loader at such a directory and exposes its name map. The tests follow a name from the
 * check on its spelling, through the directory search, to the cached handle. The last part, built
 * only when a test plug-in is configured, checks that arguments and results pass through the
 * wrappers unchanged.
 */
#include "imaging/ImageModuleLoaders.h"

#include "core/VLLogger.h"
#include "imaging/VLMatrix.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace velorin;

namespace {

// Clears what an earlier run left, so a library copied then cannot satisfy a lookup now. The
// result of mkdir on the root is ignored because the root usually exists already. The returned
// path ends in a slash, as callers append file names directly.
std::string TempDir(const std::string& name) {
    std::string root = KORVATH_TEST_TMP;
    mkdir(root.c_str(), 0755);
    std::string dir = root + "/loader_" + name + "/";
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    mkdir(dir.c_str(), 0755);
    return dir;
}

// A real shared library without any plug-in export: the zlib the engine links against.
std::string ZlibPath() {
    // dladdr reports which loaded object holds the address of zlibVersion, so the test finds the
    // library wherever the system keeps it.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&zlibVersion), &info) == 0 || !info.dli_fname) return std::string();
    return info.dli_fname;
}

// Returns void because the ASSERT macros need that. A failed assertion leaves just this helper;
// the calling test carries on.
void CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    // Copying through rdbuf does not set the end-of-file state on the input stream, so good()
    // still tells whether the source could be opened.
    ASSERT_TRUE(in.good() && out.good()) << from << " -> " << to;
}

// Asks the dynamic linker which file a handle came from, so a test can tell two copies of the same
// library apart. A null handle or a failed query gives an empty string.
std::string LoadedPath(void* handle) {
    struct link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return std::string();
    return map->l_name;
}

// Loaders with preset search directories and a visible name map.
template <typename Base>
struct ProbeLoader : Base {
    // The member is reached through this-> because Base is a template parameter and its members
    // are not found by plain name lookup.
    explicit ProbeLoader(const std::string& ownDir) { this->m_ownLibraryDirectory = ownDir; }
    using Base::m_libraries;
};
typedef ProbeLoader<VLImgProModuleLoader> ProbeImgPro;
typedef ProbeLoader<RegionDetectModuleLoader> ProbeRegion;

// Stands in as the groups argument of PredetectRegions; the tests compare its address and leave
// its content alone.
struct RegionGroups {
    int dummy = 0;
};

}  // namespace

TEST(ModuleLoader, AcceptsOnlyBareLibraryNames) {
    struct Case {
        std::string name;
        bool bare;
    };
    // Single dots and dashes are allowed, but two dots in a row are refused even without a
    // separator. The last name holds a NUL and is built with length 5: a check that stopped at the
    // NUL would see just "ok" and miss the slash behind it.
    const Case cases[] = {
        {"myplugin", true},  {"my.plugin-2", true},   {"", false},        {"../evil", false},
        {"a/b", false},      {"a\\b", false},         {"x..y", false},    {"/abs", false},
        {std::string("ok\0/x", 5), false},
    };
    for (const Case& c : cases) EXPECT_EQ(VLModuleLoaderBase::IsBareLibraryName(c.name), c.bare) << c.name;
}

TEST(ModuleLoader, PathNamesCannotEscapeTheSearchDirectories) {
    std::string zlib = ZlibPath();
    ASSERT_FALSE(zlib.empty());
    std::string dir = TempDir("escape");
    // The "lib" directory has to exist, because the path lib/../evil.so resolves only through a
    // real directory. Without it the lookup would fail for the wrong reason and the test would
    // prove nothing.
    mkdir((dir + "lib").c_str(), 0755);
    CopyFile(zlib, dir + "evil.so");     // reachable as dir + "lib" + "/../evil" + ".so"
    CopyFile(zlib, dir + "libgood.so");  // the legitimate spelling

    std::string logDir = TempDir("escape_log");
    // Mode 2 turns on log lines, and level 1 is enough for both refusals to show up.
    VLLogger::GetInstance().SetLogging(2, 1, logDir);
    ProbeImgPro loader(dir);
    EXPECT_EQ(loader.GetPluginFunction("/../evil", "zlibVersion"), nullptr);
    EXPECT_EQ(loader.GetPluginFunction("kv_absent_plugin", "zlibVersion"), nullptr);
    EXPECT_NE(loader.GetPluginFunction("good", "zlibVersion"), nullptr);
    // This logger is shared by the whole process, so it is switched off before later tests run.
    VLLogger::GetInstance().SetLogging(0, 0, "");

    // Neither the rejected name nor the one that failed to open may leave an entry behind.
    EXPECT_EQ(loader.m_libraries.size(), 1u);
    EXPECT_EQ(loader.m_libraries.count("good"), 1u);

    // Both refusals are reported in the log.
    std::ifstream log(logDir + "Korvath.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Rejected library name /../evil"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to load library libkv_absent_plugin.so"), std::string::npos) << text;
}

// Template names reach only what was installed beside the engine, or a file named by its
// absolute path: not the executable's directory, not the loader's search path.
TEST(ModuleLoader, BareNamesOpenOnlyBesideTheEngineAbsolutePathsAsGiven) {
    std::string zlib = ZlibPath();
    ASSERT_FALSE(zlib.empty());
    std::string own = TempDir("order_own");
    std::string exe = TempDir("order_exe");
    CopyFile(zlib, own + "libkvorder.so");
    CopyFile(zlib, exe + "libkvorder.so");
    CopyFile(zlib, exe + "libkvexeonly.so");
    // The running test's own directory, where a wider search would look second.
    std::string testDir;
    // GetExecutableDirectory appends to its argument, so testDir has to start out empty.
    ASSERT_TRUE(GetExecutableDirectory(testDir));
    CopyFile(zlib, testDir + "libkvbesidetest.so");

    ProbeImgPro loader(own);
    struct Case {
        std::string name;
        std::string loaded;  // empty: refused
    };
    // The refused names for kvexeonly and kvbesidetest point at files that do exist, so the
    // refusal comes from the search rules and not from a missing file. The path through
    // "../order_exe" shows that even a path starting at the root may not contain a parent step.
    const Case cases[] = {
        {"kvorder", own + "libkvorder.so"},
        {exe + "libkvexeonly.so", exe + "libkvexeonly.so"},
        {"kvexeonly", ""},
        {"kvbesidetest", ""},
        {"z", ""},  // the system's zlib, on the loader's search path
        {"kv_absent_plugin", ""},
        {own + "../order_exe/libkvexeonly.so", ""},
        {"order_exe/libkvexeonly.so", ""},
    };
    for (const Case& c : cases) {
        // A non-null start value shows that a failed load resets the handle to null.
        void* handle = reinterpret_cast<void*>(1);
        const int rc = loader.LoadModuleLibrary(c.name, handle);
        if (c.loaded.empty()) {
            EXPECT_EQ(rc, -1) << c.name;
            EXPECT_EQ(handle, nullptr) << c.name;
        } else {
            ASSERT_EQ(rc, 0) << c.name;
            // Two directories hold a libkvorder.so, so success alone would not tell which one was
            // opened.
            EXPECT_EQ(LoadedPath(handle), c.loaded) << c.name;
        }
        // The handle from LoadModuleLibrary belongs to this loop; closing it lets the next case
        // start fresh.
        if (handle) CloseLibrary(handle);
    }
    // This copy lies outside the directories that TempDir clears, so it is removed by hand.
    std::remove((testDir + "libkvbesidetest.so").c_str());
}

TEST(ModuleLoader, CachesOpenedLibrariesButRetriesFailures) {
    std::string zlib = ZlibPath();
    ASSERT_FALSE(zlib.empty());
    std::string dir = TempDir("cache");
    CopyFile(zlib, dir + "libkvnoexport.so");

    ProbeImgPro imgPro(dir);
    ProbeRegion region(dir);
    VLRef<VLMatrix> src(new VLMatrix(2, 2, CV_8UC1));
    // The raw pointer is kept for comparison later; dst owns the matrix.
    VLMatrix* original = new VLMatrix(3, 3, CV_8UC1);
    VLRef<VLMatrix> dst(original);

    qtx::BinarizationModeEntry bin;
    qtx::ImagePreprocessingModeEntry pre;
    qtx::ScaleUpModeEntry scale;
    qtx::RegionPredetectionModeEntry pred;
    RegionGroups groups;

    // Empty names: built-in path, nothing opened.
    EXPECT_TRUE(imgPro.BinarizeImage(bin, src, dst));
    // The fallbacks differ: image calls without a plug-in report true, while region predetection
    // reports false.
    EXPECT_FALSE(region.PredetectRegions(*src, groups, 1, 0, pred));
    EXPECT_TRUE(imgPro.m_libraries.empty());

    // Library present, exports absent: the handle is kept, the calls fall back.
    bin.LibraryFileName = pre.LibraryFileName = scale.LibraryFileName = pred.LibraryFileName = "kvnoexport";
    EXPECT_TRUE(imgPro.BinarizeImage(bin, src, dst));
    EXPECT_TRUE(imgPro.PreprocessGrayImage(pre, src, dst));
    imgPro.ScaleUpImage(scale, src, dst, 1, 2.0, 2.0);
    EXPECT_FALSE(region.PredetectRegions(*src, groups, 1, 0, pred));
    // The fallback calls must leave the destination matrix in place rather than swap in a new one.
    EXPECT_EQ(dst.Get(), original);
    ASSERT_EQ(imgPro.m_libraries.size(), 1u);
    ASSERT_EQ(region.m_libraries.size(), 1u);
    // Indexing the map would insert a null entry for an absent name, so the size is asserted
    // first.
    void* cached = imgPro.m_libraries["kvnoexport"];
    EXPECT_NE(imgPro.GetPluginFunction("kvnoexport", "deflate"), nullptr);  // same handle, other export
    EXPECT_EQ(imgPro.m_libraries.size(), 1u);
    EXPECT_EQ(imgPro.m_libraries["kvnoexport"], cached);

    // A missing library is not remembered: once it appears, the next call opens it.
    bin.LibraryFileName = "kvlate";
    EXPECT_TRUE(imgPro.BinarizeImage(bin, src, dst));
    // Uses count because indexing would itself add the name that must be absent.
    EXPECT_EQ(imgPro.m_libraries.count("kvlate"), 0u);
    CopyFile(zlib, dir + "libkvlate.so");
    EXPECT_NE(imgPro.GetPluginFunction("kvlate", "zlibVersion"), nullptr);
    EXPECT_EQ(imgPro.m_libraries.count("kvlate"), 1u);
}

TEST(ModuleLoader, ConcurrentFirstUseOpensOnce) {
    std::string zlib = ZlibPath();
    ASSERT_FALSE(zlib.empty());
    std::string dir = TempDir("concurrent");
    CopyFile(zlib, dir + "libkvshared.so");
    ProbeImgPro loader(dir);
    const int kThreads = 8;
    std::vector<void*> found(kThreads, nullptr);
    std::vector<std::thread> threads;
    // All threads ask for the same library that is not yet open. Whichever comes first, the map
    // must end with one entry and every thread must get the same function address. Each writes its
    // own element of found, which is sized beforehand.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { found[t] = loader.GetPluginFunction("kvshared", "zlibVersion"); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(loader.m_libraries.size(), 1u);
    for (void* f : found) {
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(f, found[0]);
    }
}

TEST(ImgIOModuleLoader, WrappersAreInertUntilBound) {
    std::string dir = TempDir("imgio");
    QTXImgIOModuleLoader loader;
    // The value -7 marks outputs that a call did not write. Before binding, error must keep it;
    // afterwards, a missing file must replace it.
    int size = -7, error = -7, pages = -7;
    cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(128));

    EXPECT_FALSE(loader.IsBound());
    EXPECT_EQ(loader.LoadFileAsDIB((dir + "missing.png").c_str(), &size, &error), nullptr);
    EXPECT_EQ(error, -7);
    EXPECT_EQ(loader.SaveImage(grey, false, (dir + "a.png").c_str()), 0);
    EXPECT_EQ(loader.DecodeFilePages((dir + "missing.png").c_str(), nullptr, nullptr, nullptr, nullptr, &pages,
                                     nullptr, 0),
              0);

    loader.BindFunctions();
    // Binding a second time must be harmless and leave the loader bound.
    loader.BindFunctions();
    EXPECT_TRUE(loader.IsBound());
    EXPECT_EQ(loader.LoadFileAsDIB((dir + "missing.png").c_str(), &size, &error), nullptr);
    EXPECT_EQ(error, -10005);
    // An assertion, because the load below needs this file to exist.
    ASSERT_EQ(loader.SaveImage(grey, false, (dir + "a.png").c_str()), 1);
    unsigned char* dib = loader.LoadFileAsDIB((dir + "a.png").c_str(), &size, &error);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_GT(size, 40);
    // The caller owns the returned buffer, which was allocated as an array.
    delete[] dib;
}

#ifdef KORVATH_TEST_PLUGIN

namespace {

// Mirrors the block that the test plug-in exports as kvtest_state. The test casts the exported
// address to this type, so both sides must keep the same layout. The plug-in fills in calls and
// the recorded arguments; the test sets the two result fields to choose what the exports return.
struct KvTestState {
    int calls;
    const void* args[3];
    int ints[2];
    double factors[2];
    bool boolResult;
    unsigned char byteResult;
};

}  // namespace

// The plug-in is found beside the test executable by the process-wide loaders.
TEST(PluginLoaders, CallExportsWithTheCallersArguments) {
    VLImgProModuleLoader& imgPro = VLImgProModuleLoader::GetInstance();
    RegionDetectModuleLoader& region = RegionDetectModuleLoader::GetInstance();
    // The lookup returns a plain symbol address, so it serves for exported data as well as for
    // functions.
    KvTestState* state = static_cast<KvTestState*>(imgPro.GetPluginFunction(KORVATH_TEST_PLUGIN, "kvtest_state"));
    ASSERT_NE(state, nullptr);
    const int callsBefore = state->calls;  // other tests in this process share the plug-in

    VLRef<VLMatrix> src(new VLMatrix(2, 2, CV_8UC1));
    VLRef<VLMatrix> dst;
    qtx::BinarizationModeEntry bin;
    qtx::ImagePreprocessingModeEntry pre;
    qtx::ScaleUpModeEntry scale;
    bin.LibraryFileName = pre.LibraryFileName = scale.LibraryFileName = KORVATH_TEST_PLUGIN;

    // Both results are tried because the built-in fallback also returns true; false can come only
    // from the plug-in.
    for (bool result : {false, true}) {
        state->boolResult = result;
        EXPECT_EQ(imgPro.BinarizeImage(bin, src, dst), result);
        EXPECT_EQ(state->args[0], &bin);
        EXPECT_EQ(state->args[1], &src);
        EXPECT_EQ(state->args[2], &dst);
        EXPECT_EQ(imgPro.PreprocessGrayImage(pre, src, dst), result);
        EXPECT_EQ(state->args[0], &pre);
    }
    imgPro.ScaleUpImage(scale, src, dst, 3, 1.5, 2.5);
    EXPECT_EQ(state->args[0], &scale);
    EXPECT_EQ(state->ints[0], 3);
    EXPECT_EQ(state->factors[0], 1.5);
    EXPECT_EQ(state->factors[1], 2.5);
    // Two passes with two image calls each, plus one scale call, make five.
    EXPECT_EQ(state->calls, callsBefore + 5);

    qtx::RegionPredetectionModeEntry pred;
    pred.LibraryFileName = KORVATH_TEST_PLUGIN;
    RegionGroups groups;
    struct Case {
        unsigned char byte;
        bool expected;
    };
    // The expected values follow the lowest bit of the returned byte: 2 is binary 10 and counts as
    // false, 0xff ends in 1 and counts as true.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{0xff, true}}) {
        state->byteResult = c.byte;
        EXPECT_EQ(region.PredetectRegions(*src, groups, 4, 1, pred), c.expected) << int(c.byte);
    }
    // Here the plug-in receives the matrix itself, whereas the image calls above pass on the
    // address of the caller's VLRef.
    EXPECT_EQ(state->args[0], src.Get());
    EXPECT_EQ(state->args[1], &groups);
    EXPECT_EQ(state->args[2], &pred);
    EXPECT_EQ(state->ints[0], 4);
    EXPECT_EQ(state->ints[1], 1);
}

#endif
