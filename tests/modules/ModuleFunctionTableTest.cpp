#include "modules/QTXModuleLoader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A loader whose table, bound flag and plug-in map the tests can see and preset.
struct ProbeLoader : QTXModuleLoader {
    ProbeLoader() {}
    ProbeLoader(const std::string& ownDir, const std::string& exeDir) {
        m_ownLibraryDirectory = ownDir;
        m_executableDirectory = exeDir;
    }
    using QTXModuleLoader::Entry;
    using QTXModuleLoader::m_bound;
    using QTXModuleLoader::m_extendModules;
    using QTXModuleLoader::m_libraries;
    using QTXModuleLoader::m_table;
    // Installs entries as a finished bind would have left them.
    void Publish(const QTXModuleFunctionTable& table) {
        m_table = table;
        m_bound.store(true, std::memory_order_release);
    }
};

struct Counted : VLObjectBase {
    int value = 0;
};

bool SameTable(const QTXModuleFunctionTable& a, const QTXModuleFunctionTable& b) {
    return std::memcmp(&a, &b, sizeof(QTXModuleFunctionTable)) == 0;
}

std::string TempDir(const std::string& name) {
    std::string root = KORVATH_TEST_TMP;
    mkdir(root.c_str(), 0755);
    std::string dir = root + "/modtable_" + name + "/";
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    mkdir(dir.c_str(), 0755);
    return dir;
}

// A real shared library without the localisation export: the zlib the engine links against.
void CopyZlibTo(const std::string& to) {
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
    std::ifstream in(info.dli_fname, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(in.good() && out.good()) << to;
}

}  // namespace

// Before binding every position is empty and each forwarding method answers its default without
// touching the caller's arguments. Position 0 is guarded like the others.
TEST(ModuleFunctionTable, EmptyPositionsAnswerDefaults) {
    ProbeLoader loader;
    ASSERT_FALSE(loader.IsBound());

    VLRef<Counted> held(new Counted);
    ModuleObjectRef ref(held.Get());
    VLRef<VLMatrix> image(new VLMatrix(4, 4, CV_8UC1));
    int a = -7, b = -7, c = -7, d = -7;
    unsigned char byte = 42;
    std::vector<int> ints{1, 2};

    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"OutputIntermediateResult", [&] { loader.OutputIntermediateResult(nullptr, nullptr, nullptr, 1, 2); }},
        {"LocateDataBarZones", [&] { loader.LocateDataBarZones(nullptr, nullptr); }},
        {"DecodeDataBar",
         [&] { loader.DecodeDataBar(nullptr, nullptr, nullptr, nullptr, image.Get(), true, nullptr, 1, 2, 3, 4,
                                    nullptr, nullptr); }},
        {"DecodeOnedScanLines",
         [&] {
             loader.DecodeOnedScanLines(&ints, &ints, &a, image.Get(), nullptr, nullptr);
             EXPECT_EQ(ints.size(), 2u);
             EXPECT_EQ(a, -7);
         }},
        {"DecodePostalScanLines",
         [&] { loader.DecodePostalScanLines(nullptr, 3, image.Get(), nullptr, nullptr, nullptr, &a); }},
        {"CreateCylinderDeformationParser",
         [&] {
             loader.CreateCylinderDeformationParser(&ref, image.Get(), nullptr, nullptr, &a, 1, 2);
             EXPECT_EQ(ref.Get(), held.Get());
         }},
        {"RunCylinderDeformationParser", [&] { EXPECT_FALSE(loader.RunCylinderDeformationParser(ref)); }},
        {"GetCylinderDeformationResult",
         [&] {
             ModuleObjectRef out(held.Get());
             loader.GetCylinderDeformationResult(ref, &out);
             EXPECT_EQ(out.Get(), held.Get());
         }},
        {"CreateMaxiCodeSampler",
         [&] {
             loader.CreateMaxiCodeSampler(&ref, image, image, image, image, nullptr, nullptr, nullptr);
             EXPECT_EQ(ref.Get(), held.Get());
         }},
        {"SampleMaxiCodeModules",
         [&] { EXPECT_EQ(loader.SampleMaxiCodeModules(ref, nullptr, image, nullptr, nullptr, true, true), -1); }},
        {"LocateMaxiCodeZones", [&] { loader.LocateMaxiCodeZones(nullptr, nullptr, nullptr); }},
        {"CreateAztecSampler", [&] { EXPECT_TRUE(loader.CreateAztecSampler(ref, ref, nullptr).IsNull()); }},
        {"DetectAztecSymbol", [&] { EXPECT_TRUE(loader.DetectAztecSymbol(ref, nullptr, nullptr).IsNull()); }},
        {"SampleAztecGrid", [&] { EXPECT_TRUE(loader.SampleAztecGrid(ref, ref).IsNull()); }},
        {"DecodeAztecSample", [&] { EXPECT_FALSE(loader.DecodeAztecSample(ref, ref, nullptr)); }},
        {"GetAztecSamplerStats",
         [&] {
             loader.GetAztecSamplerStats(ref, &byte, &a, &b, &c);
             EXPECT_EQ(byte, 42);
             EXPECT_EQ(a + b + c, -21);
         }},
        {"SampleMicroQRModules",
         [&] {
             loader.SampleMicroQRModules(nullptr, ref, ref, &ref, nullptr, 1);
             EXPECT_EQ(ref.Get(), held.Get());
         }},
        {"DecodeMicroPDF417Grid",
         [&] { loader.DecodeMicroPDF417Grid(nullptr, ref, image, nullptr, nullptr, nullptr, nullptr, true, ref,
                                            false); }},
        {"LookupMicroPDF417Layout", [&] { EXPECT_EQ(loader.LookupMicroPDF417Layout(3, 4, true), 0); }},
        {"ExtractAndMergeLines", [&] { loader.ExtractAndMergeLines(nullptr, 5); }},
        {"AssembleCodeAreasFromLines", [&] { loader.AssembleCodeAreasFromLines(nullptr, nullptr, -1, true); }},
        {"CreateDirectScanLocator",
         [&] {
             loader.CreateDirectScanLocator(&ref, nullptr, nullptr);
             EXPECT_EQ(ref.Get(), held.Get());
         }},
        {"SetDirectScanOutput", [&] { loader.SetDirectScanOutput(ref, nullptr); }},
        {"GetDirectScanCandidates", [&] { EXPECT_EQ(loader.GetDirectScanCandidates(ref), nullptr); }},
        {"ClearDirectScanResults", [&] { loader.ClearDirectScanResults(ref); }},
        {"ScanRowDirectly", [&] { EXPECT_EQ(loader.ScanRowDirectly(ref, 0, 0, 3, true), -1); }},
        {"GetDirectScanState", [&] { EXPECT_EQ(loader.GetDirectScanState(ref), nullptr); }},
        {"GetDirectScanEdgeFlags", [&] { EXPECT_EQ(loader.GetDirectScanEdgeFlags(ref), nullptr); }},
        {"StandardizeOnedArea",
         [&] { EXPECT_TRUE(loader.StandardizeOnedArea(image.Get(), nullptr, nullptr, 1, nullptr).IsNull()); }},
        {"StandardizeOnedAreaByPoints",
         [&] { EXPECT_TRUE(loader.StandardizeOnedAreaByPoints(image.Get(), nullptr, 1, nullptr).IsNull()); }},
        {"CreateOnedDeblur",
         [&] {
             loader.CreateOnedDeblur(&ref, nullptr, nullptr);
             EXPECT_EQ(ref.Get(), held.Get());
         }},
        {"SetOnedDeblurParameters", [&] { loader.SetOnedDeblurParameters(ref, 1, 2, 3, 4); }},
        {"DecodeWithOnedDeblur",
         [&] {
             EXPECT_EQ(loader.DecodeWithOnedDeblur(ref, ref, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   true, 1),
                       -1);
         }},
        {"CreatePDF417Deblur",
         [&] {
             loader.CreatePDF417Deblur(&ref, nullptr, nullptr, nullptr);
             EXPECT_EQ(ref.Get(), held.Get());
         }},
        {"SetPDF417DeblurReference", [&] { loader.SetPDF417DeblurReference(ref, nullptr); }},
        {"ProcessPDF417DeblurCandidates",
         [&] {
             loader.ProcessPDF417DeblurCandidates(ref, nullptr, &a);
             EXPECT_EQ(a, -7);
         }},
        {"GetPDF417DeblurResult",
         [&] {
             loader.GetPDF417DeblurResult(ref, &a, &b, &c, &d);
             EXPECT_EQ(a + b + c + d, -28);
         }},
        {"SetPDF417DeblurCandidateList", [&] { loader.SetPDF417DeblurCandidateList(ref, nullptr); }},
        {"LocateStatisticMarks", [&] { loader.LocateStatisticMarks(nullptr, nullptr, ref, nullptr, 3); }},
        {"DecodeDPMCodeAreas", [&] { loader.DecodeDPMCodeAreas(nullptr, nullptr); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.check();
        EXPECT_EQ(held->GetRefCount(), 2);  // no reference leaked or dropped on the way
    }

    // Methods whose results (or arguments) are classes of later subsystems are instantiated only by
    // their callers; their empty positions go through the same null test.
    using T = QTXModuleFunctionTable;
    EXPECT_EQ(loader.Entry(&T::decodeDataBarStacked), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodeOnedMultiFormat), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodeOned), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodePatchCode), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodePostalCode), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodePostalFromReferenceLines), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodeMaxiCodeBitMatrix), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodeAztecBitMatrix), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodeMicroQRBitMatrix), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodeMicroPDF417Codewords), nullptr);
    EXPECT_EQ(loader.Entry(&T::regenerateMicroPDF417Matrix), nullptr);
    EXPECT_EQ(loader.Entry(&T::getDirectScanCodeArea), nullptr);
    EXPECT_EQ(loader.Entry(&T::deblurDecodeQRCode), nullptr);
    EXPECT_EQ(loader.Entry(&T::deblurDecodeMicroQRCode), nullptr);
    EXPECT_EQ(loader.Entry(&T::deblurDecodeDataMatrix), nullptr);
    EXPECT_EQ(loader.Entry(&T::deblurDecodeAztecCode), nullptr);
    EXPECT_EQ(loader.Entry(&T::deblurDecodeMicroPDF417), nullptr);
    EXPECT_EQ(loader.Entry(&T::runPDF417Deblur), nullptr);
    EXPECT_EQ(loader.Entry(&T::decodePDF417DeblurResult), nullptr);
}

// An entry seen through an unbound table is never called, even when the position holds an
// address (a bind in progress on another thread writes the positions before publishing).
TEST(ModuleFunctionTable, UnpublishedPositionsAreNotCalled) {
    ProbeLoader loader;
    loader.m_table.scanRowDirectly = [](ModuleObjectRef, int, int, int, bool) { return 10; };
    EXPECT_EQ(loader.ScanRowDirectly(ModuleObjectRef(), 0, 0, 0, false), -1);
    loader.m_bound.store(true);
    EXPECT_EQ(loader.ScanRowDirectly(ModuleObjectRef(), 0, 0, 0, false), 10);
}

namespace {
std::atomic<int> g_countDuringCall{0};
std::atomic<int> g_secondCountDuringCall{0};
}  // namespace

// References the entry takes by value are retained for its run and released afterwards; results
// written into out-references come back to the caller.
TEST(ModuleFunctionTable, ForwardingHoldsReferencesAndReturnsResults) {
    ProbeLoader loader;
    QTXModuleFunctionTable table{};
    table.runCylinderDeformationParser = [](ModuleObjectRef parser) {
        g_countDuringCall = parser->GetRefCount();
        return true;
    };
    table.decodeAztecSample = [](ModuleObjectRef sampler, ModuleObjectRef grid, DecoderResultRef*) {
        g_countDuringCall = sampler->GetRefCount();
        g_secondCountDuringCall = grid->GetRefCount();
        return true;
    };
    table.detectAztecSymbol = [](ModuleObjectRef sampler, ModuleObjectRef* out, void* task, CImageParameters*) {
        VLRef<Counted> detection(new Counted);
        detection->value = *static_cast<int*>(task) + static_cast<Counted*>(sampler.Get())->value;
        *out = detection;
    };
    table.sampleAztecGrid = [](ModuleObjectRef, ModuleObjectRef* out, const ModuleObjectRef& detection) {
        *out = detection;
    };
    loader.Publish(table);

    VLRef<Counted> sampler(new Counted);
    sampler->value = 5;
    ModuleObjectRef parser(sampler.Get());  // count 2 before each call
    EXPECT_TRUE(loader.RunCylinderDeformationParser(parser));
    EXPECT_EQ(g_countDuringCall, 3);
    EXPECT_EQ(sampler->GetRefCount(), 2);

    VLRef<Counted> grid(new Counted);
    EXPECT_TRUE(loader.DecodeAztecSample(parser, ModuleObjectRef(grid.Get()), nullptr));
    EXPECT_EQ(g_countDuringCall, 3);
    EXPECT_EQ(g_secondCountDuringCall, 3);  // the caller's temporary plus the entry's copy
    EXPECT_EQ(sampler->GetRefCount(), 2);
    EXPECT_EQ(grid->GetRefCount(), 1);

    int task = 100;
    ModuleObjectRef detection = loader.DetectAztecSymbol(parser, &task, nullptr);
    ASSERT_FALSE(detection.IsNull());
    EXPECT_EQ(static_cast<Counted*>(detection.Get())->value, 105);
    EXPECT_EQ(detection->GetRefCount(), 1);
    ModuleObjectRef sampled = loader.SampleAztecGrid(parser, detection);
    EXPECT_EQ(sampled.Get(), detection.Get());
    EXPECT_EQ(detection->GetRefCount(), 2);
}

// Binding fills the table from the built-in entries once; a second bind, from this or another
// thread, finds the flag set and leaves the table alone.
TEST(ModuleFunctionTable, BindsOnce) {
    QTXModuleFunctionTable builtIn{};
    FillBuiltInModuleFunctions(builtIn);
    // Built subsystems publish their operations.
    EXPECT_NE(builtIn.extractAndMergeLines, nullptr);

    ProbeLoader loader;
    loader.BindModuleFunctions();
    ASSERT_TRUE(loader.IsBound());
    EXPECT_TRUE(SameTable(loader.m_table, builtIn));

    // A position changed after the first bind survives the second one.
    loader.m_table.lookupMicroPDF417Layout = [](int, int, bool) { return 77; };
    loader.BindModuleFunctions();
    EXPECT_EQ(loader.LookupMicroPDF417Layout(0, 0, false), 77);
}

TEST(ModuleFunctionTable, TwoReadersOnTwoThreadsBindOnce) {
    // Both threads race a bind that completes while they wait on the loader mutex: whether they
    // stop at the first test or at the test under the lock, neither refills the table.
    ProbeLoader loader;
    QTXModuleFunctionTable marked{};
    FillBuiltInModuleFunctions(marked);
    marked.lookupMicroPDF417Layout = [](int, int, bool) { return 77; };

    loader.Lock();
    std::atomic<int> started{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            ++started;
            loader.BindModuleFunctions();
        });
    while (started < 2) std::this_thread::yield();
    SleepMilliseconds(20);  // let both reach the lock
    loader.Publish(marked);
    loader.Unlock();
    for (auto& t : readers) t.join();
    EXPECT_EQ(loader.LookupMicroPDF417Layout(0, 0, false), 77);

    // The process-wide loader, bound from two threads at once, ends up bound with the built-ins.
    std::vector<std::thread> binders;
    for (int i = 0; i < 2; ++i) binders.emplace_back([] { QTXModuleLoader::GetInstance().BindModuleFunctions(); });
    for (auto& t : binders) t.join();
    EXPECT_TRUE(QTXModuleLoader::GetInstance().IsBound());
}

// Localisation plug-ins: only bare library names are opened; a library without the export is
// opened once and kept; a missing library is tried again on the next call.
TEST(ModuleFunctionTable, ExtensionPluginLookup) {
    std::string dir = TempDir("extend");
    CopyZlibTo(dir + "libkvnolocate.so");
    mkdir((dir + "lib").c_str(), 0755);
    CopyZlibTo(dir + "evil.so");  // reachable as dir + "lib" + "/../evil" + ".so"

    ProbeLoader loader(dir, dir);
    LocalizationModeEntry entry;

    // The list is never touched on these paths, so a null list must survive.
    loader.CallExtendModule(nullptr, nullptr, entry);
    EXPECT_TRUE(loader.m_extendModules.empty());

    for (const char* unusable : {"/../evil", "kv_absent_plugin"}) {
        SCOPED_TRACE(unusable);
        entry.LibraryFileName = unusable;
        loader.CallExtendModule(nullptr, nullptr, entry);
        EXPECT_TRUE(loader.m_extendModules.empty());
    }

    entry.LibraryFileName = "kvnolocate";
    loader.CallExtendModule(nullptr, nullptr, entry);
    ASSERT_EQ(loader.m_extendModules.size(), 1u);
    void* handle = loader.m_extendModules["kvnolocate"];
    EXPECT_NE(handle, nullptr);
    loader.CallExtendModule(nullptr, nullptr, entry);
    EXPECT_EQ(loader.m_extendModules.size(), 1u);
    EXPECT_EQ(loader.m_extendModules["kvnolocate"], handle);
    EXPECT_TRUE(loader.m_libraries.empty());  // the base class's plug-in map is a different one

    entry.LibraryFileName = "kvlate";
    loader.CallExtendModule(nullptr, nullptr, entry);
    EXPECT_EQ(loader.m_extendModules.count("kvlate"), 0u);
    CopyZlibTo(dir + "libkvlate.so");
    loader.CallExtendModule(nullptr, nullptr, entry);
    EXPECT_EQ(loader.m_extendModules.count("kvlate"), 1u);
}

#ifdef KORVATH_TEST_PLUGIN
// A localisation plug-in with the export receives the region, the output list and the entry.
TEST(ModuleFunctionTable, ExtensionPluginReceivesItsArguments) {
    struct State {
        int calls;
        const void* args[3];
    };
    ProbeLoader loader;
    // The same library, opened by another loader, shares its recorded state.
    State* state = static_cast<State*>(
        velorin::VLImgProModuleLoader::GetInstance().GetPluginFunction(KORVATH_TEST_PLUGIN, "kvtest_state"));
    ASSERT_NE(state, nullptr);
    const int before = state->calls;

    LocalizationModeEntry entry;
    entry.LibraryFileName = KORVATH_TEST_PLUGIN;
    int regionStandIn = 0, listStandIn = 0;
    loader.CallExtendModule(reinterpret_cast<QtxImgROI*>(&regionStandIn),
                            reinterpret_cast<CodeAreaRefList*>(&listStandIn), entry);
    EXPECT_EQ(state->calls, before + 1);
    EXPECT_EQ(state->args[0], &regionStandIn);
    EXPECT_EQ(state->args[1], &listStandIn);
    EXPECT_EQ(state->args[2], &entry);
}
#endif
