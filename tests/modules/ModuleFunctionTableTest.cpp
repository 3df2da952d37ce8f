/*
 * Tests the table of function pointers through which the module loader reaches its decoders and
 * locators. Forwarding methods look at the bound flag before the table: while it is clear they
 * answer a default, and once it is set they call the entry at their position. The tests preset
 * table and flag through ProbeLoader, put recording entries into one position at a time, and
 * compare the arguments that arrive with those passed in. Further tests cover reference counts,
 * binding once from several threads, and the lookup of localisation plug-ins in a directory.
 */
#include "modules/QTXModuleLoader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "decode/ModuleSampler.h"
#include "geometry/CodeArea.h"
#include "matrix/Result.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A loader whose table, bound flag and plug-in map the tests can see and preset.
struct ProbeLoader : QTXModuleLoader {
    ProbeLoader() {}
    // Plug-in paths are made by appending "lib", the name and ".so" to this directory, so it has
    // to end with a slash.
    explicit ProbeLoader(const std::string& ownDir) { m_ownLibraryDirectory = ownDir; }
    using QTXModuleLoader::Entry;
    using QTXModuleLoader::m_bound;
    using QTXModuleLoader::m_extendModules;
    using QTXModuleLoader::m_libraries;
    using QTXModuleLoader::m_table;
    // Installs entries as a finished bind would have left them.
    void Publish(const QTXModuleFunctionTable& table) {
        // The table is written before the flag. The release store keeps that order for other
        // threads, so a reader that acquires the set flag also sees the entries.
        m_table = table;
        m_bound.store(true, std::memory_order_release);
    }
};

// The smallest object that can be reference counted; value lets a test recognise data that
// travelled through an entry.
struct Counted : VLObjectBase {
    int value = 0;
};

bool SameTable(const QTXModuleFunctionTable& a, const QTXModuleFunctionTable& b) {
    // Compared byte by byte, so one differing pointer in any position is enough to make the tables
    // unequal.
    return std::memcmp(&a, &b, sizeof(QTXModuleFunctionTable)) == 0;
}

// Returns the path with a trailing slash, as ProbeLoader needs it. The directory is removed and
// made anew, so libraries left by an earlier run cannot satisfy a lookup that should fail.
std::string TempDir(const std::string& name) {
    std::string root = KORVATH_TEST_TMP;
    // The result is ignored because the root may exist already.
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
    // dladdr names the file that holds the given function, which gives the library's path on this
    // machine without assuming where it is installed.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
    std::ifstream in(info.dli_fname, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    // Copying through rdbuf() leaves the state of in alone, so good() still tells whether it was
    // opened; an empty copy or a failed write shows in out. As this is a helper, a failed ASSERT
    // ends the copy but not the calling test.
    ASSERT_TRUE(in.good() && out.good()) << to;
}

}  // namespace

// Before binding every position is empty and each forwarding method answers its default without
// touching the caller's arguments. Position 0 is guarded like the others.
TEST(ModuleFunctionTable, EmptyPositionsAnswerDefaults) {
    ProbeLoader loader;
    // If the loader were bound already, the defaults checked below could come from real entries.
    ASSERT_FALSE(loader.IsBound());
    EXPECT_TRUE(SameTable(loader.m_table, QTXModuleFunctionTable{}));

    // held and ref share one object, so its count is 2 between calls; the loop at the end checks
    // this after each row.
    VLRef<Counted> held(new Counted);
    ModuleObjectRef ref(held.Get());
    VLRef<VLMatrix> image(new VLMatrix(4, 4, CV_8UC1));
    BarcodeFormatContainer formats;
    // Every out-argument starts filled; an empty position must leave each one as it is.
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(8, 8));
    CodeAreaRefList areas{area};
    VLRef<zxing::Result> result(new zxing::Result("", zxing::ByteArrayRef(), zxing::ByteArrayRef(), {}, 0, 0));
    ResultRefList results{result};
    ResultRef single = result;
    VLRef<zxing::BitMatrix> bitMatrix(new zxing::BitMatrix(2, 2));
    BitMatrixRefList bits{bitMatrix};
    BitMatrixRef singleBits = bitMatrix;
    // -7 is none of the defaults a forwarding method answers, so a write of 0 or -1 to one of
    // these would show.
    int a = -7, b = -7, c = -7, d = -7;
    unsigned int task = 9;
    unsigned char byte = 42;
    bool found = false;
    std::vector<int> ints{1, 2}, more{3};
    // The format value is just a mark that shows whether the element was replaced.
    std::vector<OnedFormatScore> scores(1);
    scores[0].format = 0x800;
    // Runs after each row against the same shared arguments. It works by reference, so it sees the
    // state as the last call left it.
    auto untouched = [&] {
        EXPECT_EQ(ref.Get(), held.Get());
        EXPECT_TRUE(areas.size() == 1 && areas[0] == area);
        EXPECT_TRUE(results.size() == 1 && results[0] == result);
        EXPECT_TRUE(scores.size() == 1 && scores[0].format == 0x800);
        EXPECT_EQ(single, result);
        EXPECT_TRUE(bits.size() == 1 && bits[0] == bitMatrix);
        EXPECT_EQ(singleBits, bitMatrix);
        // Four times -7 is -28, so a change to a single one of them breaks the sum.
        EXPECT_EQ(a + b + c + d, -28);
        EXPECT_EQ(task, 9u);
        EXPECT_EQ(byte, 42);
        EXPECT_FALSE(found);
        EXPECT_EQ(ints, (std::vector<int>{1, 2}));
        EXPECT_EQ(more, (std::vector<int>{3}));
    };

    // A row holds one call together with the check of its return value; the out-arguments are left
    // to untouched.
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    // The defaults follow the return type: null for references and pointers, false for bool. The
    // integers differ: SampleMaxiCodeModules, ScanRowDirectly and DecodeWithOnedDeblur answer -1,
    // LookupMicroPDF417Layout answers 0.
    const Case cases[] = {
        {"OutputIntermediateResult", [&] { loader.OutputIntermediateResult(nullptr, nullptr, &results, 1, 2); }},
        {"LocateDataBarZones", [&] { loader.LocateDataBarZones(&areas, nullptr); }},
        {"DecodeDataBarStacked",
         [&] { EXPECT_TRUE(loader.DecodeDataBarStacked(&ints, nullptr, nullptr, &a, &b, 3).IsNull()); }},
        {"DecodeOnedMultiFormat",
         [&] { loader.DecodeOnedMultiFormat(&scores, nullptr, area.Get(), nullptr, image, formats, &found); }},
        {"DecodeDataBar",
         [&] { loader.DecodeDataBar(&single, nullptr, nullptr, area.Get(), image.Get(), true, &a, 1, 2, 3, 4, &task,
                                    nullptr); }},
        {"DecodeOnedScanLines", [&] { loader.DecodeOnedScanLines(&ints, &more, &a, image.Get(), nullptr, nullptr); }},
        {"DecodeOned", [&] { EXPECT_TRUE(loader.DecodeOned(nullptr, nullptr, image.Get(), area.Get(), &a).IsNull()); }},
        {"DecodePatchCode", [&] { EXPECT_TRUE(loader.DecodePatchCode(nullptr, image.Get(), nullptr).IsNull()); }},
        {"DecodePostalCode",
         [&] { EXPECT_TRUE(loader.DecodePostalCode(nullptr, area.Get(), nullptr, image.Get(), &a).IsNull()); }},
        {"DecodePostalScanLines",
         [&] { loader.DecodePostalScanLines(&ints, 3, image.Get(), nullptr, nullptr, area.Get(), &a); }},
        {"DecodePostalFromReferenceLines",
         [&] { EXPECT_TRUE(loader.DecodePostalFromReferenceLines(image.Get(), nullptr, nullptr, area.Get()).IsNull()); }},
        {"CreateCylinderDeformationParser",
         [&] { loader.CreateCylinderDeformationParser(&ref, image.Get(), &b, &c, &a, 1, 2); }},
        {"RunCylinderDeformationParser", [&] { EXPECT_FALSE(loader.RunCylinderDeformationParser(ref)); }},
        {"GetCylinderDeformationResult",
         [&] {
             // A third reference to the same object. It is gone again when the row ends, so the
             // count is back at 2 when the loop checks it.
             ModuleObjectRef out(held.Get());
             loader.GetCylinderDeformationResult(ref, &out);
             EXPECT_EQ(out.Get(), held.Get());
         }},
        {"CreateMaxiCodeSampler",
         [&] { loader.CreateMaxiCodeSampler(&ref, image, image, image, image, nullptr, nullptr, &a); }},
        {"SampleMaxiCodeModules",
         [&] {
             // Local to the row because it has to start out null; the integer result is what is
             // checked here.
             VLRef<QTXSamplerResult> sampled;
             EXPECT_EQ(loader.SampleMaxiCodeModules(ref, &sampled, &image, area.Get(), &a, true, true), -1);
         }},
        {"LocateMaxiCodeZones", [&] { loader.LocateMaxiCodeZones(&areas, nullptr, &a); }},
        {"CreateAztecSampler", [&] { EXPECT_TRUE(loader.CreateAztecSampler(ref, ref, &a).IsNull()); }},
        {"DetectAztecSymbol", [&] { EXPECT_TRUE(loader.DetectAztecSymbol(ref, &a, nullptr).IsNull()); }},
        {"SampleAztecGrid", [&] { EXPECT_TRUE(loader.SampleAztecGrid(ref, ref).IsNull()); }},
        {"DecodeAztecSample", [&] { EXPECT_FALSE(loader.DecodeAztecSample(ref, ref, nullptr)); }},
        {"GetAztecSamplerStats",
         [&] {
             // The float out-argument is not among the shared ones, so the row presets and checks
             // it itself.
             float f = -7.0f;
             loader.GetAztecSamplerStats(ref, &byte, &a, &b, &f);
             EXPECT_EQ(f, -7.0f);
         }},
        {"SampleMicroQRModules",
         [&] {
             std::vector<ModuleObjectRef> sampled;
             VLRef<VLMatrix> grey;
             loader.SampleMicroQRModules(&sampled, image, image, &grey, area.Get(), &a);
             EXPECT_TRUE(sampled.empty());
         }},
        {"DecodeMicroPDF417Grid",
         [&] {
             // Grids and references start out empty here, so this row shows that nothing is added,
             // where the shared arguments show that nothing is taken away.
             std::vector<ModuleObjectRef> grids;
             ModuleObjectRef detector, info;
             loader.DecodeMicroPDF417Grid(&grids, &detector, image, &a, &b, nullptr, &c, true, &info, false);
             EXPECT_TRUE(grids.empty() && !detector && !info);
         }},
        {"LookupMicroPDF417Layout", [&] { EXPECT_EQ(loader.LookupMicroPDF417Layout(3, 4, true), 0); }},
        {"RegenerateMicroPDF417Matrix",
         [&] { EXPECT_TRUE(loader.RegenerateMicroPDF417Matrix(&a, ref, ref, 1, 2, 3).IsNull()); }},
        {"ExtractAndMergeLines", [&] { loader.ExtractAndMergeLines(nullptr, 5); }},
        {"AssembleCodeAreasFromLines", [&] { loader.AssembleCodeAreasFromLines(nullptr, &areas, -1, true); }},
        {"CreateDirectScanLocator", [&] { loader.CreateDirectScanLocator(&ref, nullptr, nullptr); }},
        {"SetDirectScanOutput", [&] { RectangleList rects; loader.SetDirectScanOutput(ref, &rects); }},
        {"GetDirectScanCandidates", [&] { EXPECT_EQ(loader.GetDirectScanCandidates(ref), nullptr); }},
        {"ClearDirectScanResults", [&] { loader.ClearDirectScanResults(ref); }},
        {"ScanRowDirectly", [&] { EXPECT_EQ(loader.ScanRowDirectly(ref, 0, 0, 3, true), -1); }},
        {"GetDirectScanCodeArea", [&] { EXPECT_TRUE(loader.GetDirectScanCodeArea(ref, 0).IsNull()); }},
        {"GetDirectScanState", [&] { EXPECT_EQ(loader.GetDirectScanState(ref), nullptr); }},
        {"GetDirectScanEdgeFlags", [&] { EXPECT_EQ(loader.GetDirectScanEdgeFlags(ref), nullptr); }},
        {"StandardizeOnedArea",
         [&] { EXPECT_TRUE(loader.StandardizeOnedArea(image.Get(), nullptr, nullptr, 1, nullptr).IsNull()); }},
        {"StandardizeOnedAreaByPoints",
         [&] { EXPECT_TRUE(loader.StandardizeOnedAreaByPoints(image.Get(), nullptr, 1, nullptr).IsNull()); }},
        {"CreateOnedDeblur", [&] { loader.CreateOnedDeblur(&ref, &a, &b); }},
        {"SetOnedDeblurParameters", [&] { loader.SetOnedDeblurParameters(ref, 1, 2, 3, 4); }},
        {"DecodeWithOnedDeblur",
         [&] { EXPECT_EQ(loader.DecodeWithOnedDeblur(ref, ref, &a, &b, &c, &d, &ints, &more, true, 1), -1); }},
        {"DeblurDecodeQRCode",
         [&] { EXPECT_TRUE(loader.DeblurDecodeQRCode(image.Get(), &a, true, nullptr, &b, 2.f, nullptr, false).IsNull()); }},
        {"DeblurDecodeMicroQRCode",
         [&] { EXPECT_TRUE(loader.DeblurDecodeMicroQRCode(image.Get(), &a, nullptr, &b, nullptr, 2.f).IsNull()); }},
        {"DeblurDecodeDataMatrix",
         [&] { EXPECT_TRUE(loader.DeblurDecodeDataMatrix(image.Get(), &a, true, &b, nullptr, 2.f, &d, nullptr).IsNull()); }},
        {"DeblurDecodeAztecCode",
         [&] { EXPECT_TRUE(loader.DeblurDecodeAztecCode(image.Get(), &a, nullptr, true, nullptr, &b, nullptr).IsNull()); }},
        {"CreatePDF417Deblur", [&] { loader.CreatePDF417Deblur(&ref, &a, &b, &c); }},
        {"SetPDF417DeblurReference", [&] { loader.SetPDF417DeblurReference(ref, &a); }},
        {"ProcessPDF417DeblurCandidates",
         [&] {
             float score = -7.0f;
             loader.ProcessPDF417DeblurCandidates(ref, &b, &score);
             EXPECT_EQ(score, -7.0f);
         }},
        {"GetPDF417DeblurResult", [&] { loader.GetPDF417DeblurResult(ref, &a, &b, &c, &d); }},
        {"SetPDF417DeblurCandidateList", [&] { loader.SetPDF417DeblurCandidateList(ref, &ints); }},
        {"LocateStatisticMarks", [&] { loader.LocateStatisticMarks(&a, nullptr, ref, &areas, 3); }},
        {"DecodeDPMCodeAreas", [&] { loader.DecodeDPMCodeAreas(nullptr, &results); }},
    };
    for (const Case& k : cases) {
        // Puts the method's name into each failure message, since the checks in untouched are the
        // same lines for all rows.
        SCOPED_TRACE(k.name);
        k.check();
        untouched();
        EXPECT_EQ(held->GetRefCount(), 2);  // no reference leaked or dropped on the way
    }
    // The positions whose results are decoder-result records join these rows once that class
    // exists; until then the zeroed table above is what guards them.
}

// An entry seen through an unbound table is never called, even when the position holds an
// address (a bind in progress on another thread writes the positions before publishing).
TEST(ModuleFunctionTable, UnpublishedPositionsAreNotCalled) {
    ProbeLoader loader;
    // Written straight into the table without Publish, which leaves the flag clear, as it is in
    // the middle of a bind. A lambda without captures converts to the plain function pointer the
    // table holds.
    loader.m_table.scanRowDirectly = [](ModuleObjectRef, int, int, int, bool) { return 10; };
    // -1 is the default, while the entry would have answered 10.
    EXPECT_EQ(loader.ScanRowDirectly(ModuleObjectRef(), 0, 0, 0, false), -1);
    loader.m_bound.store(true);
    // The same call now reaches the entry, so the flag was what held it back.
    EXPECT_EQ(loader.ScanRowDirectly(ModuleObjectRef(), 0, 0, 0, false), 10);
}

namespace {

// Recording entries: each writes one token per argument it receives and answers a marker, so a
// forwarding method that drops, swaps or alters an argument, or reaches the wrong position,
// shows as a different token list.
std::vector<std::string> g_received;
// Counted apart from the tokens, because an entry with no arguments or one called twice would not
// show in the token list.
int g_recordedCalls = 0;
// Its address is the marker for entries that return a pointer; the byte itself is not read.
unsigned char g_markerByte = 0;

// Typed pointers end up here and not in the bool overload, because a conversion to const void*
// ranks above one to bool.
std::string Token(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}
// The type is part of the token, so an int 1 cannot pass for a true or for a float of 1.
std::string Token(int v) { return "int " + std::to_string(v); }
std::string Token(bool v) { return v ? "true" : "false"; }
std::string Token(float v) { return "float " + std::to_string(v); }
template <typename T>
std::string Token(const VLRef<T>& r) {
    return Token(static_cast<const void*>(r.Get()));
}
// Uses the address of the container itself, so the entry has to receive the caller's object and
// not a copy.
std::string Token(const BarcodeFormatContainer& f) { return Token(static_cast<const void*>(&f)); }

// Distinct addresses that stand for caller records; the forwarding methods never read them.
template <typename T = void>
T* Fake(int n) {
    // Fake(1) is 0x70100 and Fake(2) is 0x70200. The type does not enter into it, so Fake(1) gives
    // the same token as a typed pointer with number 1.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0x70000 + 0x100 * n));
}

// Declared without a body: an entry whose result type has no specialisation below fails to link
// instead of passing unchecked.
template <typename R>
R Marker();
template <> bool Marker<bool>() { return true; }
// Differs from the defaults 0 and -1, so it can only have come from the entry.
template <> int Marker<int>() { return 4711; }
template <> void* Marker<void*>() { return &g_markerByte; }
template <> unsigned char* Marker<unsigned char*>() { return &g_markerByte; }
template <> ModuleObjectRef Marker<ModuleObjectRef>() {
    // Static, so that later calls return the same object and the tokens of two markers can be
    // compared.
    static ModuleObjectRef marker(new Counted);
    return marker;
}
template <> ResultRef Marker<ResultRef>() {
    static ResultRef marker(new zxing::Result("", zxing::ByteArrayRef(), zxing::ByteArrayRef(), {}, 0, 0));
    return marker;
}
template <> VLRef<VLMatrix> Marker<VLRef<VLMatrix>>() {
    static VLRef<VLMatrix> marker(new VLMatrix(2, 2, CV_8UC1));
    return marker;
}
template <> VLRef<QTX_CodeArea> Marker<VLRef<QTX_CodeArea>>() {
    static VLRef<QTX_CodeArea> marker(new QTX_CodeArea(4, 4));
    return marker;
}

// Takes the result type out of an entry's function pointer type.
template <typename Fn>
struct EntryOf;
template <typename R, typename... A>
struct EntryOf<R (*)(A...)> {
    using Result = R;
};
// Takes the entry type out of a pointer to a table member.
template <typename M>
struct PositionOf;
template <typename Fn>
struct PositionOf<Fn QTXModuleFunctionTable::*> {
    using Type = Fn;
};

// Takes the position itself as a template argument. This gives each position its own function,
// with the signature deduced from the table, so it can be stored there without a cast.
template <auto Position, typename Fn = typename PositionOf<decltype(Position)>::Type>
struct Recorder;
template <auto Position, typename R, typename... A>
struct Recorder<Position, R (*)(A...)> {
    // The table holds plain function pointers, which cannot carry state, so the recording goes
    // through the globals.
    static R Entry(A... args) {
        ++g_recordedCalls;
        // A braced list is evaluated from left to right, so the tokens stand in the order of the
        // parameters.
        g_received = {Token(args)...};
        if constexpr (!std::is_void_v<R>) return Marker<R>();
    }
};

// Runs call against a table holding only the recorder at Position: unpublished it must not
// run; published it must run once with the expected tokens ("*" stands for an out-reference
// the forwarding method makes itself) and hand back the entry's result.
template <auto Position, typename Call>
void ExpectForwardedAs(ProbeLoader& loader, Call call, std::vector<std::string> expected) {
    using Fn = typename PositionOf<decltype(Position)>::Type;
    using R = typename EntryOf<Fn>::Result;
    // All other positions stay empty. A method that reaches for the wrong one finds nothing to
    // call, and the count of recorded calls stays 0.
    QTXModuleFunctionTable table{};
    table.*Position = &Recorder<Position>::Entry;
    // The byte offset divided by the size of a pointer gives the index of the position, for the
    // failure message.
    const auto offset = reinterpret_cast<const char*>(&(table.*Position)) - reinterpret_cast<const char*>(&table);
    SCOPED_TRACE(testing::Message() << "table position " << offset / sizeof(Fn));
    // The flag is still set from the previous position, so it has to be cleared before the table
    // is replaced.
    loader.m_bound.store(false);
    loader.m_table = table;
    g_recordedCalls = 0;
    call();
    // The entry is in place but not published, so the first call must not have reached it.
    EXPECT_EQ(g_recordedCalls, 0);

    loader.Publish(table);
    g_received.clear();
    std::string result;
    // Asks for the result of the method, not of the entry. The two differ where the entry fills an
    // out-reference and the method returns that reference.
    if constexpr (std::is_void_v<decltype(call())>)
        call();
    else
        result = Token(call());
    EXPECT_EQ(g_recordedCalls, 1);
    // The address of a reference made inside the method is not known here, so "*" takes over
    // whatever arrived. The place still counts, because a missing argument changes the length of
    // the list compared below.
    for (size_t i = 0; i < expected.size() && i < g_received.size(); ++i)
        if (expected[i] == "*") expected[i] = g_received[i];
    EXPECT_EQ(g_received, expected);
    // An entry that returns nothing has no marker to compare with, even if the method returns a
    // reference.
    if constexpr (!std::is_void_v<R>) {
        EXPECT_EQ(result, Token(Marker<R>()));
    }
}

// The usual shape: the entry takes the method's arguments in the method's order.
template <auto Position, typename Method, typename... A>
void ExpectForwarded(ProbeLoader& loader, Method method, const A&... args) {
    // The same arguments serve for the call and for the expected tokens, so the two cannot drift
    // apart.
    ExpectForwardedAs<Position>(loader, [&] { return (loader.*method)(args...); }, {Token(args)...});
}

}  // namespace

TEST(ModuleFunctionTable, ForwardingPassesEveryArgumentThrough) {
    using L = QTXModuleLoader;
    using T = QTXModuleFunctionTable;
    ProbeLoader loader;
    // Two separate objects, so that swapped references show as swapped addresses. Both have a
    // count of 1, which is checked again at the end.
    ModuleObjectRef r1(new Counted), r2(new Counted);
    // Four different matrices for the entry that takes four in a row; with a shared one a swap
    // would go unseen.
    VLRef<VLMatrix> m1(new VLMatrix(2, 2, CV_8UC1)), m2(new VLMatrix(2, 2, CV_8UC1)),
        m3(new VLMatrix(2, 2, CV_8UC1)), m4(new VLMatrix(2, 2, CV_8UC1));
    BarcodeFormatContainer formats;
    // Shorthands for typed addresses. The numbers within one call differ, because arguments of the
    // same type with the same number could be swapped without a trace.
    auto region = [](int n) { return Fake<QtxImgROI>(n); };
    auto params = [](int n) { return Fake<CImageParameters>(n); };
    auto area = [](int n) { return Fake<QTX_CodeArea>(n); };
    auto matrix = [](int n) { return Fake<VLMatrix>(n); };
    auto ints = [](int n) { return Fake<int>(n); };

    ExpectForwarded<&T::outputIntermediateResult>(loader, &L::OutputIntermediateResult,
        Fake<tagIntermediateResult>(1), Fake<const IntermediateResultSavingModeEntry>(2), Fake(3), 4, 5);
    ExpectForwarded<&T::locateDataBarZones>(loader, &L::LocateDataBarZones, Fake<CodeAreaRefList>(1), region(2));
    // The method is a template, so its result class has to be named before a pointer to it can be
    // formed.
    ExpectForwarded<&T::decodeDataBarStacked>(loader, &L::DecodeDataBarStacked<zxing::Result>,
        Fake<std::vector<int>>(1), region(2), params(3), Fake(4), Fake(5), 6);
    ExpectForwarded<&T::decodeOnedMultiFormat>(loader, &L::DecodeOnedMultiFormat, Fake<std::vector<OnedFormatScore>>(1), region(2),
        area(3), params(4), m1, formats, Fake<bool>(5));
    ExpectForwarded<&T::decodeDataBar>(loader, &L::DecodeDataBar, Fake<ResultRef>(1), region(2), params(3), area(4),
        matrix(5), true, Fake(6), 7, 8, 9, 10, Fake<unsigned int>(11), Fake<const int32_t>(12));
    ExpectForwarded<&T::decodeOnedScanLines>(loader, &L::DecodeOnedScanLines, Fake<std::vector<int>>(1),
        Fake<std::vector<int>>(2), ints(3), matrix(4), region(5), params(6));
    ExpectForwarded<&T::decodeOned>(loader, &L::DecodeOned<zxing::Result>, region(1), params(2), matrix(3), area(4),
        Fake(5));
    // The patch-code entry takes the parameters before the image.
    ExpectForwardedAs<&T::decodePatchCode>(loader, [&] { return loader.DecodePatchCode(region(1), matrix(2), params(3)); },
        {Token(Fake(1)), Token(Fake(3)), Token(Fake(2))});
    ExpectForwarded<&T::decodePostalCode>(loader, &L::DecodePostalCode<zxing::Result>, region(1), area(2), params(3),
        matrix(4), ints(5));
    ExpectForwarded<&T::decodePostalScanLines>(loader, &L::DecodePostalScanLines, Fake<std::vector<int>>(1), 2,
        matrix(3), region(4), params(5), area(6), ints(7));
    ExpectForwarded<&T::decodePostalFromReferenceLines>(loader, &L::DecodePostalFromReferenceLines<zxing::Result>,
        matrix(1), region(2), params(3), area(4));
    ExpectForwarded<&T::createCylinderDeformationParser>(loader, &L::CreateCylinderDeformationParser,
        Fake<ModuleObjectRef>(1), matrix(2), Fake(3), Fake(4), ints(5), 6, 7);
    ExpectForwarded<&T::runCylinderDeformationParser>(loader, &L::RunCylinderDeformationParser, r1);
    ExpectForwarded<&T::getCylinderDeformationResult>(loader, &L::GetCylinderDeformationResult, r1,
        Fake<ModuleObjectRef>(1));
    ExpectForwarded<&T::createMaxiCodeSampler>(loader, &L::CreateMaxiCodeSampler, Fake<ModuleObjectRef>(1), m1, m2,
        m3, m4, params(2), Fake<VLContourImg>(3), Fake(4));
    // The two flags differ so that swapping them would show.
    ExpectForwarded<&T::sampleMaxiCodeModules>(loader, &L::SampleMaxiCodeModules, r1,
        Fake<VLRef<QTXSamplerResult>>(1), Fake<VLRef<VLMatrix>>(2), area(3), Fake(4), true, false);
    ExpectForwarded<&T::locateMaxiCodeZones>(loader, &L::LocateMaxiCodeZones, Fake<CodeAreaRefList>(1), region(2),
        Fake(3));
    ExpectForwarded<&T::createAztecSampler>(loader, &L::CreateAztecSampler, r1, r2, Fake(1));
    // The entry has no result of its own here: the method passes it a reference of its own as
    // second argument and returns that.
    ExpectForwardedAs<&T::detectAztecSymbol>(loader, [&] { return loader.DetectAztecSymbol(r1, Fake(1), params(2)); },
        {Token(r1), "*", Token(Fake(1)), Token(Fake(2))});
    ExpectForwardedAs<&T::sampleAztecGrid>(loader, [&] { return loader.SampleAztecGrid(r1, r2); },
        {Token(r1), "*", Token(r2)});
    ExpectForwarded<&T::decodeAztecSample>(loader, &L::DecodeAztecSample, r1, r2, Fake<VLRef<VLMatrix>>(1));
    ExpectForwarded<&T::getAztecSamplerStats>(loader, &L::GetAztecSamplerStats, r1, Fake<unsigned char>(1), ints(2),
        ints(3), Fake<float>(4));
    ExpectForwarded<&T::sampleMicroQRModules>(loader, &L::SampleMicroQRModules,
        Fake<std::vector<ModuleObjectRef>>(1), m1, m2, Fake<VLRef<VLMatrix>>(2), area(3), Fake(4));
    ExpectForwarded<&T::decodeMicroPDF417Grid>(loader, &L::DecodeMicroPDF417Grid,
        Fake<std::vector<ModuleObjectRef>>(1), Fake<ModuleObjectRef>(6), m1, Fake(2), Fake(3), region(4), Fake(5),
        true, Fake<ModuleObjectRef>(7), false);
    ExpectForwarded<&T::lookupMicroPDF417Layout>(loader, &L::LookupMicroPDF417Layout, 1, 2, true);
    // The reference made by the method comes last for this entry, after the three integers.
    ExpectForwardedAs<&T::regenerateMicroPDF417Matrix>(loader,
        [&] { return loader.RegenerateMicroPDF417Matrix(Fake(1), r1, r2, 2, 3, 4); },
        {Token(Fake(1)), Token(r1), Token(r2), Token(2), Token(3), Token(4), "*"});
    ExpectForwarded<&T::extractAndMergeLines>(loader, &L::ExtractAndMergeLines, Fake<VLContourImg>(1), 2);
    ExpectForwarded<&T::assembleCodeAreasFromLines>(loader, &L::AssembleCodeAreasFromLines, region(1),
        Fake<CodeAreaRefList>(2), 3, true);
    ExpectForwarded<&T::createDirectScanLocator>(loader, &L::CreateDirectScanLocator, Fake<ModuleObjectRef>(1),
        region(2), params(3));
    ExpectForwarded<&T::setDirectScanOutput>(loader, &L::SetDirectScanOutput, r1, Fake<RectangleList>(1));
    ExpectForwarded<&T::getDirectScanCandidates>(loader, &L::GetDirectScanCandidates, r1);
    ExpectForwarded<&T::clearDirectScanResults>(loader, &L::ClearDirectScanResults, r1);
    // The three integers differ, so a changed order shows in the tokens.
    ExpectForwarded<&T::scanRowDirectly>(loader, &L::ScanRowDirectly, r1, 1, 2, 3, true);
    ExpectForwarded<&T::getDirectScanCodeArea>(loader, &L::GetDirectScanCodeArea<QTX_CodeArea>, r1, 5);
    ExpectForwarded<&T::getDirectScanState>(loader, &L::GetDirectScanState, r1);
    ExpectForwarded<&T::getDirectScanEdgeFlags>(loader, &L::GetDirectScanEdgeFlags, r1);
    ExpectForwarded<&T::standardizeOnedArea>(loader, &L::StandardizeOnedArea, matrix(1),
        Fake<const std::vector<VL_ContourLine>>(2), area(3), 4, Fake<double>(5));
    ExpectForwarded<&T::standardizeOnedAreaByPoints>(loader, &L::StandardizeOnedAreaByPoints, matrix(1), area(2), 3,
        Fake<double>(4));
    ExpectForwarded<&T::createOnedDeblur>(loader, &L::CreateOnedDeblur, Fake<ModuleObjectRef>(1), Fake(2), Fake(3));
    // These values are printed by to_string without loss, so equal tokens mean equal floats.
    ExpectForwarded<&T::setOnedDeblurParameters>(loader, &L::SetOnedDeblurParameters, r1, 1.5f, 2.5f, 3.5f, 4.5f);
    ExpectForwarded<&T::decodeWithOnedDeblur>(loader, &L::DecodeWithOnedDeblur, r1, r2, Fake(1), Fake(2), Fake(3),
        Fake(4), Fake(5), Fake(6), true, 7);
    // For the four deblurring decoders the reference made by the method comes first, before the
    // caller's arguments.
    ExpectForwardedAs<&T::deblurDecodeQRCode>(loader,
        [&] { return loader.DeblurDecodeQRCode(matrix(1), ints(2), true, params(3), Fake(4), 6.5f, Fake<VLContourImg>(5), false); },
        {"*", Token(Fake(1)), Token(Fake(2)), "true", Token(Fake(3)), Token(Fake(4)), Token(6.5f), Token(Fake(5)), "false"});
    ExpectForwardedAs<&T::deblurDecodeMicroQRCode>(loader,
        [&] { return loader.DeblurDecodeMicroQRCode(matrix(1), ints(2), params(3), Fake(4), Fake<VLContourImg>(5), 6.5f); },
        {"*", Token(Fake(1)), Token(Fake(2)), Token(Fake(3)), Token(Fake(4)), Token(Fake(5)), Token(6.5f)});
    ExpectForwardedAs<&T::deblurDecodeDataMatrix>(loader,
        [&] { return loader.DeblurDecodeDataMatrix(matrix(1), ints(2), true, ints(3), params(4), 7.5f, Fake(5), Fake<VLContourImg>(6)); },
        {"*", Token(Fake(1)), Token(Fake(2)), "true", Token(Fake(3)), Token(Fake(4)), Token(7.5f), Token(Fake(5)), Token(Fake(6))});
    ExpectForwardedAs<&T::deblurDecodeAztecCode>(loader,
        [&] { return loader.DeblurDecodeAztecCode(matrix(1), ints(2), Fake<const VLPoint_<int>>(3), true, params(4), Fake(5), Fake<VLContourImg>(6)); },
        {"*", Token(Fake(1)), Token(Fake(2)), Token(Fake(3)), "true", Token(Fake(4)), Token(Fake(5)), Token(Fake(6))});
    ExpectForwarded<&T::createPDF417Deblur>(loader, &L::CreatePDF417Deblur, Fake<ModuleObjectRef>(1), Fake(2),
        Fake(3), Fake(4));
    ExpectForwarded<&T::setPDF417DeblurReference>(loader, &L::SetPDF417DeblurReference, r1, Fake(1));
    ExpectForwarded<&T::processPDF417DeblurCandidates>(loader, &L::ProcessPDF417DeblurCandidates, r1, Fake(1),
        Fake<float>(2));
    ExpectForwarded<&T::getPDF417DeblurResult>(loader, &L::GetPDF417DeblurResult, r1, ints(1), ints(2), ints(3),
        ints(4));
    ExpectForwarded<&T::setPDF417DeblurCandidateList>(loader, &L::SetPDF417DeblurCandidateList, r1, Fake(1));
    ExpectForwarded<&T::locateStatisticMarks>(loader, &L::LocateStatisticMarks, Fake(1), region(2), r1,
        Fake<CodeAreaRefList>(3), 4);
    ExpectForwarded<&T::decodeDPMCodeAreas>(loader, &L::DecodeDPMCodeAreas, Fake<std::vector<DPMCodeAreaUnit>>(1),
        Fake<ResultRefList>(2));
    // Positions returning decoder-result records join when that class exists.

    // Every copy an entry or a forwarding method took is released again.
    EXPECT_EQ(r1->GetRefCount(), 1);
    EXPECT_EQ(r2->GetRefCount(), 1);
}

namespace {
// The entries below are lambdas without captures, so they report the counts they see through these
// globals.
std::atomic<int> g_countDuringCall{0};
std::atomic<int> g_secondCountDuringCall{0};
}  // namespace

// References the entry takes by value are retained for its run and released afterwards; results
// written into out-references come back to the caller.
TEST(ModuleFunctionTable, ForwardingHoldsReferencesAndReturnsResults) {
    ProbeLoader loader;
    QTXModuleFunctionTable table{};
    // Taking the parser by value adds one reference for as long as the entry runs.
    table.runCylinderDeformationParser = [](ModuleObjectRef parser) {
        g_countDuringCall = parser->GetRefCount();
        return true;
    };
    table.decodeAztecSample = [](ModuleObjectRef sampler, ModuleObjectRef grid, VLRef<VLMatrix>*) {
        g_countDuringCall = sampler->GetRefCount();
        g_secondCountDuringCall = grid->GetRefCount();
        return true;
    };
    table.detectAztecSymbol = [](ModuleObjectRef sampler, ModuleObjectRef* out, void* task, CImageParameters*) {
        // This local reference ends with the entry, which leaves the object to the reference
        // written to out.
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
    // sampler and parser make 2, and the entry's own copy makes 3 during the call. Afterwards the
    // count has to be 2 again, or a reference has leaked.
    EXPECT_TRUE(loader.RunCylinderDeformationParser(parser));
    EXPECT_EQ(g_countDuringCall, 3);
    EXPECT_EQ(sampler->GetRefCount(), 2);

    VLRef<Counted> grid(new Counted);
    EXPECT_TRUE(loader.DecodeAztecSample(parser, ModuleObjectRef(grid.Get()), nullptr));
    EXPECT_EQ(g_countDuringCall, 3);
    EXPECT_EQ(g_secondCountDuringCall, 3);  // the caller's temporary plus the entry's copy
    EXPECT_EQ(sampler->GetRefCount(), 2);
    // The caller's temporary and the entry's copy are both gone, so grid alone remains.
    EXPECT_EQ(grid->GetRefCount(), 1);

    int task = 100;
    ModuleObjectRef detection = loader.DetectAztecSymbol(parser, &task, nullptr);
    ASSERT_FALSE(detection.IsNull());
    // The task's 100 plus the sampler's 5: both inputs arrived and the object made in the entry
    // came back.
    EXPECT_EQ(static_cast<Counted*>(detection.Get())->value, 105);
    // The entry's local reference and the method's own one are released, so the caller holds the
    // object alone.
    EXPECT_EQ(detection->GetRefCount(), 1);
    ModuleObjectRef sampled = loader.SampleAztecGrid(parser, detection);
    EXPECT_EQ(sampled.Get(), detection.Get());
    // sampled and detection refer to the same object, one reference each.
    EXPECT_EQ(detection->GetRefCount(), 2);
}

// Binding fills the table from the built-in entries once; a second bind, from this or another
// thread, finds the flag set and leaves the table alone.
TEST(ModuleFunctionTable, BindsOnce) {
    // Filled directly, without a loader, as the pattern that a first bind has to match.
    QTXModuleFunctionTable builtIn{};
    FillBuiltInModuleFunctions(builtIn);
    // Built subsystems publish their operations.
    EXPECT_NE(builtIn.extractAndMergeLines, nullptr);
    EXPECT_NE(builtIn.assembleCodeAreasFromLines, nullptr);

    ProbeLoader loader;
    loader.BindModuleFunctions();
    ASSERT_TRUE(loader.IsBound());
    // Also shows that binding leaves no position with something other than the built-in entry.
    EXPECT_TRUE(SameTable(loader.m_table, builtIn));

    // A position changed after the first bind survives the second one.
    loader.m_table.lookupMicroPDF417Layout = [](int, int, bool) { return 77; };
    loader.BindModuleFunctions();
    // A second fill would have put the built-in entry back, and the answer would no longer come
    // from the lambda.
    EXPECT_EQ(loader.LookupMicroPDF417Layout(0, 0, false), 77);
}

TEST(ModuleFunctionTable, TwoReadersOnTwoThreadsBindOnce) {
    // Both threads race a bind that completes while they wait on the loader mutex: whether they
    // stop at the first test or at the test under the lock, neither refills the table.
    ProbeLoader loader;
    // The built-in table with one entry exchanged, so that a refill by either thread can be told
    // from the table published here.
    QTXModuleFunctionTable marked{};
    FillBuiltInModuleFunctions(marked);
    marked.lookupMicroPDF417Layout = [](int, int, bool) { return 77; };

    // Held by the test, so neither thread can finish a bind before the marked table is in place.
    loader.Lock();
    std::atomic<int> started{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            // Counted before the bind, since a thread that is waiting for the mutex could no
            // longer report.
            ++started;
            loader.BindModuleFunctions();
        });
    while (started < 2) std::this_thread::yield();
    SleepMilliseconds(20);  // let both reach the lock
    // Published while the mutex is still held, so a thread that gets it next finds the flag set.
    // One that arrives late sees the flag at the first test, and the outcome is the same.
    loader.Publish(marked);
    loader.Unlock();
    // Both threads have to be done before the table is read, or a late refill would go unnoticed.
    for (auto& t : readers) t.join();
    EXPECT_EQ(loader.LookupMicroPDF417Layout(0, 0, false), 77);

    // The process-wide loader, bound from two threads at once, ends up bound with the built-ins.
    std::vector<std::thread> binders;
    // The threads also race for the first call of GetInstance if no earlier test has used it.
    for (int i = 0; i < 2; ++i) binders.emplace_back([] { QTXModuleLoader::GetInstance().BindModuleFunctions(); });
    for (auto& t : binders) t.join();
    EXPECT_TRUE(QTXModuleLoader::GetInstance().IsBound());
}

// Localisation plug-ins: only bare library names are opened; a library without the export is
// opened once and kept; a missing library is tried again on the next call.
TEST(ModuleFunctionTable, ExtensionPluginLookup) {
    std::string dir = TempDir("extend");
    // The file name is "lib", the plug-in name and ".so", so this one is found under the name
    // kvnolocate.
    CopyZlibTo(dir + "libkvnolocate.so");
    // The path dir + "lib/../evil.so" resolves only if dir + "lib" exists. Without this directory
    // the name would fail for want of a file, and the test would say nothing about the name check.
    mkdir((dir + "lib").c_str(), 0755);
    CopyZlibTo(dir + "evil.so");  // reachable as dir + "lib" + "/../evil" + ".so"

    ProbeLoader loader(dir);
    LocalizationModeEntry entry;

    // The list is never touched on these paths, so a null list must survive.
    loader.CallExtendModule(nullptr, nullptr, entry);
    EXPECT_TRUE(loader.m_extendModules.empty());

    // The first name would lead to an existing library by way of its slashes, the second is a
    // proper name without a file. Neither may leave an entry in the map.
    for (const char* unusable : {"/../evil", "kv_absent_plugin"}) {
        SCOPED_TRACE(unusable);
        entry.LibraryFileName = unusable;
        loader.CallExtendModule(nullptr, nullptr, entry);
        EXPECT_TRUE(loader.m_extendModules.empty());
    }

    entry.LibraryFileName = "kvnolocate";
    loader.CallExtendModule(nullptr, nullptr, entry);
    // The size is asserted first because operator[] below would add a null entry for a missing
    // key.
    ASSERT_EQ(loader.m_extendModules.size(), 1u);
    void* handle = loader.m_extendModules["kvnolocate"];
    EXPECT_NE(handle, nullptr);
    // The second call has to find the stored handle: still one entry, with the same value.
    loader.CallExtendModule(nullptr, nullptr, entry);
    EXPECT_EQ(loader.m_extendModules.size(), 1u);
    EXPECT_EQ(loader.m_extendModules["kvnolocate"], handle);
    EXPECT_TRUE(loader.m_libraries.empty());  // the base class's plug-in map is a different one

    entry.LibraryFileName = "kvlate";
    loader.CallExtendModule(nullptr, nullptr, entry);
    // count() looks without inserting, so the check does not itself create the entry it is looking
    // for.
    EXPECT_EQ(loader.m_extendModules.count("kvlate"), 0u);
    // The file appears after the first attempt, so the next call succeeds only if the earlier
    // failure was not remembered.
    CopyZlibTo(dir + "libkvlate.so");
    loader.CallExtendModule(nullptr, nullptr, entry);
    EXPECT_EQ(loader.m_extendModules.count("kvlate"), 1u);
}

#ifdef KORVATH_TEST_PLUGIN
// A localisation plug-in with the export receives the region, the output list and the entry.
TEST(ModuleFunctionTable, ExtensionPluginReceivesItsArguments) {
    // Has to match the layout of the record that the plug-in returns from kvtest_state, since the
    // pointer is cast to this type.
    struct State {
        int calls;
        const void* args[3];
    };
    ProbeLoader loader;
    // The same library, opened by another loader, shares its recorded state.
    State* state = static_cast<State*>(
        velorin::VLImgProModuleLoader::GetInstance().GetPluginFunction(KORVATH_TEST_PLUGIN, "kvtest_state"));
    // Without the state there is nothing to compare, and the next line would read through a null
    // pointer.
    ASSERT_NE(state, nullptr);
    // The state lives as long as the library stays loaded, so the test counts from the present
    // value and not from 0.
    const int before = state->calls;

    LocalizationModeEntry entry;
    entry.LibraryFileName = KORVATH_TEST_PLUGIN;
    // The addresses of these two integers are passed on as region and list, so they must not be
    // read as such; the plug-in has to hand back the same addresses.
    int regionStandIn = 0, listStandIn = 0;
    loader.CallExtendModule(reinterpret_cast<QtxImgROI*>(&regionStandIn),
                            reinterpret_cast<CodeAreaRefList*>(&listStandIn), entry);
    EXPECT_EQ(state->calls, before + 1);
    EXPECT_EQ(state->args[0], &regionStandIn);
    EXPECT_EQ(state->args[1], &listStandIn);
    // The entry travels by reference, so the plug-in sees the address of the caller's object and
    // not that of a copy.
    EXPECT_EQ(state->args[2], &entry);
}
#endif
