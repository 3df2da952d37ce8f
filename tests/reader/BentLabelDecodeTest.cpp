// DataMatrix and QR labels on bottles, bent sheets and wrinkled paper through the public reader:
// the default template misses them, a deformation-resisting template reads them, the same way on
// every run.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Korvath.h"
#include "../deform/DeformTestSupport.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

// The modes string goes unchanged between the brackets of the JSON array, so the caller supplies
// the quotes round each mode name.
std::string Template(const char* modes) {
    return std::string("{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"bent\",\"BarcodeFormatIds\":"
                       "[\"BF_DATAMATRIX\",\"BF_QR_CODE\"],\"DeformationResistingModes\":[") +
           modes + "]}}";
}

// Text and corners of each result, one string per result.
std::vector<std::string> Read(const std::string& file, const std::string& settings) {
    CBarcodeReader reader;
    // Empty settings leave the new reader on its defaults, which is the plain path the tests
    // compare against.
    if (!settings.empty()) {
        char error[256] = {0};
        EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING, error, sizeof(error)))
            << error;
    }
    readertest::AllowAllTheTimeNeeded(reader);
    EXPECT_EQ(0, reader.DecodeFile(file.c_str(), ""));
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    std::vector<std::string> found;
    for (int i = 0; results && i < results->resultsCount; ++i) {
        const tagTextResult* r = results->results[i];
        const tagLocalizationResult* l = r->localizationResult;
        std::ostringstream s;
        // Text and corners share one string, so comparing two results compares both, as in
        // "ABC@10,12 90,12 90,80 10,80". TextOf and the sscanf below depend on this layout.
        s << (r->barcodeText ? r->barcodeText : "") << "@" << l->x1 << "," << l->y1 << " " << l->x2 << "," << l->y2
          << " " << l->x3 << "," << l->y3 << " " << l->x4 << "," << l->y4;
        found.push_back(s.str());
    }
    // The strings above are copies, so the array that r and l point into can go now.
    CBarcodeReader::FreeTextResults(&results);
    return found;
}

// Cuts at the first '@', so it holds for label texts that contain none themselves.
std::string TextOf(const std::string& result) { return result.substr(0, result.find('@')); }

}  // namespace

TEST(BentLabelDecode, DeformationModesReadWhatThePlainPathMisses) {
    std::vector<deformtest::BentCase> cases;
    for (const deformtest::BentCase& c : deformtest::BentCases())
        if (c.symbology == "DataMatrix") cases.push_back(c);
    ASSERT_GE(cases.size(), 5u);
    // Sets the baseline: without a deformation mode the slight bend gives one result and the other
    // labels none, so later reads of those are owed to the mode.
    for (const deformtest::BentCase& c : cases)
        EXPECT_EQ(Read(c.file, "").size(), c.file.find("slight") != std::string::npos ? 1u : 0u) << c.file;
    // Broad warp alone runs only where the boundary detector left a side off a good border, as the
    // curved sides of these labels do.
    for (const char* modes : {"\"DRM_AUTO\"", "\"DRM_BROAD_WARP\""}) {
        SCOPED_TRACE(modes);
        const std::string settings = Template(modes);
        int bentRead = 0;
        for (const deformtest::BentCase& c : cases) {
            SCOPED_TRACE(c.file);
            const bool slight = c.file.find("slight") != std::string::npos;
            const std::vector<std::string> read = Read(c.file, settings);
            ASSERT_LE(read.size(), 1u);
            // A single label may be missed; the count after the loop sets how many must read. A
            // slight bend is left out of that count because it reads without any mode.
            if (read.empty()) continue;
            EXPECT_EQ(TextOf(read[0]), c.text);
            if (!slight) ++bentRead;
            // Corners back in the image, near the label's true corners.
            int x[4], y[4];
            ASSERT_EQ(8, std::sscanf(read[0].c_str() + read[0].find('@') + 1, "%d,%d %d,%d %d,%d %d,%d", &x[0], &y[0],
                                     &x[1], &y[1], &x[2], &y[2], &x[3], &y[3]));
            for (int i = 0; i < 4; ++i) {
                // Each reported corner is measured against its nearest true corner, so the
                // starting corner and direction do not matter. An offset of 3 and 4 pixels gives 5
                // and passes; 5 and 4 gives about 6.4 and fails.
                double best = 1e9;
                for (int j = 0; j < 4; ++j)
                    best = std::min(best, std::hypot(x[i] - c.corners[j].x, y[i] - c.corners[j].y));
                EXPECT_LT(best, 6.0) << "corner " << i;
            }
        }
        EXPECT_GE(bentRead, 3);
    }
}

TEST(BentLabelDecode, QrOnBottlesReadThroughBroadWarp) {
    std::vector<deformtest::BentCase> cases;
    for (const deformtest::BentCase& c : deformtest::BentCases())
        if (c.symbology == "QR") cases.push_back(c);
    // The dot ending each name keeps "qr-cyl-v1." from also matching a name such as
    // "qr-cyl-v10.png".
    for (const deformtest::BentCase& c : deformtest::BentCases("qr-cases.tsv"))
        for (const char* name : {"qr-cyl-v1.", "qr-cyl-v3.", "qr-cyl-v5.", "qr-cyl-v7.", "qr-cyl-v9."})
            if (c.file.find(name) != std::string::npos) cases.push_back(c);
    // Pins the selection, since the lower bound of 5 reads further down means "one miss allowed"
    // only with six cases.
    ASSERT_EQ(cases.size(), 6u);
    for (const deformtest::BentCase& c : cases) EXPECT_TRUE(Read(c.file, "").empty()) << c.file;
    for (const char* modes : {"\"DRM_BROAD_WARP\"", "\"DRM_AUTO\""}) {
        SCOPED_TRACE(modes);
        int read = 0;
        for (const deformtest::BentCase& c : cases) {
            SCOPED_TRACE(c.file);
            const std::vector<std::string> found = Read(c.file, Template(modes));
            ASSERT_LE(found.size(), 1u);
            if (found.empty()) continue;
            EXPECT_EQ(TextOf(found[0]), c.text);
            ++read;
        }
        EXPECT_GE(read, 5);
    }
}

TEST(BentLabelDecode, DewrinklingQrLosesNothingThePlainPathReads) {
    // Wrinkled symbols, one with a blank logo square: whatever is read is the symbol's text, and
    // what the default template reads is read with the dewrinkle entry too.
    for (const deformtest::BentCase& c : deformtest::BentCases("qr-cases.tsv")) {
        if (c.file.find("wrinkle-v3.") == std::string::npos && c.file.find("wrinkle-v6.") == std::string::npos &&
            c.file.find("wrinkle-v9.") == std::string::npos && c.file.find("logo") == std::string::npos)
            continue;
        SCOPED_TRACE(c.file);
        const std::vector<std::string> plain = Read(c.file, "");
        const std::vector<std::string> dewrinkled = Read(c.file, Template("\"DRM_DEWRINKLE\""));
        ASSERT_LE(dewrinkled.size(), 1u);
        // With the mode a symbol may be gained but not lost: 0 plain and 1 dewrinkled passes, 1
        // plain and 0 dewrinkled fails, and a miss by both passes.
        EXPECT_GE(dewrinkled.size(), plain.size());
        for (const std::string& r : dewrinkled) EXPECT_EQ(TextOf(r), c.text);
    }
}

TEST(BentLabelDecode, DewrinklingReadsWhatThePlainPathMisses) {
    // Module lines traced through the bends give the grid: bent and bottle DataMatrix labels and
    // wrinkled QR symbols the default template misses read with the dewrinkle entry alone.
    const struct {
        const char* list;
        const char* file;
    } cases[] = {{"cases.tsv", "dm-bend.png"}, {"cases.tsv", "dm-cyl-r24.png"}, {"cases.tsv", "dm-cyl-r40.png"},
                 {"qr-cases.tsv", "qr-wrinkle-v4.png"}, {"qr-cases.tsv", "qr-wrinkle-v5.png"}};
    int read = 0;
    for (const auto& k : cases)
        for (const deformtest::BentCase& c : deformtest::BentCases(k.list)) {
            // Tests whether the path ends in the wanted name. The length check must come first:
            // for a shorter path the unsigned subtraction would wrap round and compare would throw
            // std::out_of_range.
            if (c.file.size() < std::string(k.file).size() ||
                c.file.compare(c.file.size() - std::string(k.file).size(), std::string::npos, k.file) != 0)
                continue;
            SCOPED_TRACE(c.file);
            EXPECT_TRUE(Read(c.file, "").empty());
            const std::vector<std::string> dewrinkled = Read(c.file, Template("\"DRM_DEWRINKLE\""));
            // Here a miss fails the test at once, unlike the mode tests above that only count
            // reads.
            ASSERT_EQ(dewrinkled.size(), 1u);
            EXPECT_EQ(TextOf(dewrinkled[0]), c.text);
            ++read;
        }
    // A name absent from its list would simply skip the loop body, so the count proves that the
    // five files were really tried.
    EXPECT_EQ(read, 5);
}

TEST(BentLabelDecode, SameResultsOnRepeatedAndConcurrentRuns) {
    std::vector<std::string> files;
    for (const deformtest::BentCase& c : deformtest::BentCases())
        if (c.symbology == "DataMatrix" && c.file.find("slight") == std::string::npos) files.push_back(c.file);
    for (const char* modes : {"\"DRM_AUTO\"", "\"DRM_BROAD_WARP\""}) {
        SCOPED_TRACE(modes);
        const std::string settings = Template(modes);
        std::vector<std::vector<std::string>> first;
        for (const std::string& f : files) first.push_back(Read(f, settings));
        // The loop variable refers to the element inside files, so the pointer difference is its
        // index and picks the matching entry of first.
        for (const std::string& f : files) EXPECT_EQ(Read(f, settings), first[&f - &files[0]]) << f;
        // Sized before the threads start, so the outer vector does not move while they hold
        // references into it. Each thread appends to its own element and only reads files and
        // settings, so no lock is needed.
        std::vector<std::vector<std::vector<std::string>>> threaded(4);
        std::vector<std::thread> threads;
        for (auto& out : threaded)
            threads.emplace_back([&out, &files, &settings] {
                for (const std::string& f : files) out.push_back(Read(f, settings));
            });
        for (std::thread& t : threads) t.join();
        // Compared after the joins, when the lists are complete; texts, corner coordinates and
        // file order must all agree with the first run.
        for (const auto& out : threaded) EXPECT_EQ(out, first);
    }
}
