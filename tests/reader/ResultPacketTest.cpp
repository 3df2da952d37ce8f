// Result packets built from decoder results, and their acceptance, order, copy and free.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "ReaderTestSupport.h"
#include "reader/BarcodeReaderCore.h"
#include "reader/TextResults.h"

using namespace readertest;
using velorin::qtx::BarcodeReaderCore;
using velorin::qtx::CBarcodeReader;
using velorin::qtx::TextResultList;

namespace {

// Checks the public result packets on two routes. On the short one, Build hands hand-made decoder
// results straight to BarcodeReaderCore and collects the packets in a Packets, which frees them at
// the end of the scope, so a test that frees one itself has to take it off the list. On the long
// one, DecodeAndList scripts the regions of a real reader, so that acceptance, length ranges and
// ordering are applied before the texts are read back.
struct Packets {
    TextResultList list;
    ~Packets() {
        for (tagTextResult*& p : list) velorin::qtx::FreeTextResult(&p);
    }
};

// The raw pointer is wrapped in a VLRef here, so callers pass a fresh object and do not delete it.
// The core is gone on return while the packets live on in the caller's list. Width and height are
// the image size that percentage coordinates are taken from.
void Build(CImageParameters* params, const zxing::ResultList& results, Packets& out, int width = 100,
           int height = 100) {
    BarcodeReaderCore core;
    core.SetTemplate(VLRef<CImageParameters>(params));
    core.BuildTextResults(results, out.list, width, height);
}

}  // namespace

TEST(ResultPackets, FormatsNamesAndDetailRecords) {
    VLRef<zxing::Result> code128 = MakeResult(BF_CODE_128, 0, "AB\0CD", 70, Square(1, 2, 3));
    // The literal passed to MakeResult became a std::string that ended at its first zero byte,
    // leaving just "AB". Text and bytes are therefore set again with an explicit length of 5.
    code128->text = std::string("AB\0CD", 5);
    code128->rawBytes = zxing::NewByteArrayOf(5, "AB\0CD");
    code128->onedDetails.startChar = 'b';
    code128->onedDetails.stopChar = 0;  // none: the record's default is 10
    code128->onedDetails.middlePatternRange[1] = 7.5f;
    VLRef<zxing::Result> dotcode = MakeResult(0, BF2_DOTCODE, "dot", 50, {});
    VLRef<zxing::Result> qr = MakeResult(BF_QR_CODE, 0, "qr", 120, Square(0, 0, 10));
    tagQRCodeDetails qrDetails;
    std::memset(&qrDetails, 0, sizeof(qrDetails));
    qrDetails.version = 7;
    qrDetails.parityData = -3;
    qrDetails.reserved[0] = 9;
    qr->SetFormatDetails(BF_QR_CODE, &qrDetails);
    // Candidate bytes add a second extended result to the packet, checked below as results[1].
    qr->candidateBytes = zxing::NewByteArrayOf(2, "xy");
    VLRef<zxing::Result> located = MakeResult(BF_QR_CODE, 0, "", 0, Square(0, 0, 5));
    located->SetLocalizedOnly(true);
    VLRef<zxing::Result> microQr = MakeResult(BF_MICRO_QR, 0, "m", 60, {});

    Packets packets;
    Build(new CImageParameters(), {code128, dotcode, qr, located, microQr}, packets);
    // An assertion and not an expectation, because the lines below index the list up to 3. The
    // packets keep the input order, so Micro QR moves up to index 3.
    ASSERT_EQ(4u, packets.list.size());  // the localised-only area makes no packet

    const tagTextResult& c = *packets.list[0];
    // EXPECT_EQ takes its arguments by reference, which does not suit a field of a packed record.
    // The unary plus passes a plain value instead.
    EXPECT_EQ(BF_CODE_128, +c.barcodeFormat);
    EXPECT_STREQ("CODE_128", c.barcodeFormatString);
    // The localisation record carries the format group, while the packet itself names the exact
    // format.
    EXPECT_EQ(static_cast<int32_t>(BF_ONED), +c.localizationResult->barcodeFormat);
    EXPECT_STREQ("OneD", c.localizationResult->barcodeFormatString);
    EXPECT_STREQ("ABCD", c.barcodeText);  // zero bytes leave the text, not the bytes
    ASSERT_EQ(5, +c.barcodeBytesLength);
    // Six bytes are compared for a length of 5: the last is a terminating zero that the packet
    // adds and does not count.
    EXPECT_EQ(0, std::memcmp(c.barcodeBytes, "AB\0CD", 6));
    const tagOneDCodeDetails* oned = static_cast<const tagOneDCodeDetails*>(c.detailedResult);
    ASSERT_NE(nullptr, oned);
    ASSERT_EQ(1, +oned->startCharsBytesLength);
    EXPECT_EQ('b', +oned->startCharsBytes[0]);
    // A stop character of 0 leaves the pointer null, where the start character 'b' gave a one-byte
    // array.
    EXPECT_EQ(nullptr, +oned->stopCharsBytes);
    EXPECT_EQ(7.5f, +oned->middlePatternRange[1]);
    EXPECT_EQ(1, +c.resultsCount);
    EXPECT_EQ(-1, +c.results[0]->clarity);
    // No sampling matrix was set on this result, so there is no image to hand out.
    EXPECT_EQ(nullptr, +c.results[0]->samplingImage.bytes);

    const tagTextResult& d = *packets.list[1];
    // DotCode belongs to the second format group, so the first format stays 0, yet both name
    // fields carry its name.
    EXPECT_EQ(0, +d.barcodeFormat);
    EXPECT_STREQ("DotCode", d.barcodeFormatString);
    EXPECT_STREQ("DotCode", d.barcodeFormatString_2);
    EXPECT_EQ(nullptr, +d.detailedResult);

    const tagTextResult& q = *packets.list[2];
    // The decoder's 120 is capped at 100 here and in the first extended result.
    EXPECT_EQ(100, +q.localizationResult->confidence);
    ASSERT_EQ(2, +q.resultsCount);
    EXPECT_EQ(100, +q.results[0]->confidence);
    EXPECT_EQ(1, +q.results[1]->resultType);
    EXPECT_EQ(120, +q.results[1]->confidence);  // the candidate keeps the decoder's value
    EXPECT_EQ(0, std::memcmp(q.results[1]->bytes, "xy", 3));
    // The QR record is copied whole; parityData sits right after totalPage.
    const unsigned char* qd = static_cast<const unsigned char*>(q.detailedResult);
    // Read as raw bytes, -3 appears as 253. The reserved byte right behind it shows that the copy
    // does not stop at the last named field.
    EXPECT_EQ(static_cast<unsigned char>(-3), qd[36]);
    EXPECT_EQ(9, qd[37]);
    EXPECT_EQ(7, +static_cast<const tagQRCodeDetails*>(q.detailedResult)->version);

    EXPECT_EQ(nullptr, +packets.list[3]->detailedResult);  // Micro QR has no record
}

TEST(ResultPackets, CornersPercentagesSamplingAndClarity) {
    VLRef<zxing::Result> r = MakeResult(BF_DATAMATRIX, 0, "dm", 80, {250.7f, 100.2f, 300, 100, 300, 200, 250, 200});
    // 3 x 2 modules: set (0, 0) and (2, 1).
    r->samplingMatrix = new zxing::BitMatrix(3, 2);
    r->samplingMatrix->Set(0, 0);
    r->samplingMatrix->Set(2, 1);
    r->barcodeWidth = 30;
    r->barcodeHeight = 20;
    r->claritySum = 255 * 10;

    CImageParameters* percent = new CImageParameters();
    percent->SetResultCoordinateType(RCT_PERCENTAGE);
    percent->SetReturnBarcodeZoneClarity(1);
    Packets packets;
    Build(percent, {r}, packets, 1000, 400);
    ASSERT_EQ(1u, packets.list.size());
    const tagLocalizationResult& loc = *packets.list[0]->localizationResult;
    // 250.7 of 1000 is 25.07 percent and 100.2 of 400 is 25.05 percent, so each axis is measured
    // against its own image side and the fraction is dropped.
    EXPECT_EQ(25, +loc.x1);
    EXPECT_EQ(25, +loc.y1);
    EXPECT_EQ(2, +loc.resultCoordinateType);
    const tagExtendedResult& e = *packets.list[0]->results[0];
    ASSERT_EQ(3, +e.samplingImage.width);
    ASSERT_EQ(2, +e.samplingImage.height);
    // One byte a module, row after row: the set module (0, 0) clears the first byte and (2, 1) the
    // last.
    const uint8_t expected[6] = {0, 1, 1, 1, 1, 0};  // 1 where the module is clear
    EXPECT_EQ(0, std::memcmp(expected, e.samplingImage.bytes, 6));
    // A = row sums 2 + 2, row change 2, side modules 0 + 1 -> 7; B = 1 + 1 -> 2.
    // total = 30 / 3 * 7 + 20 / 2 * 2 = 90; clarity = 2550 / (90 * 255) * 100 = 11.
    EXPECT_EQ(11, +e.clarity);

    Packets pixels;
    // The same result object is built again under default parameters, so differences from the
    // first packet come from the template alone.
    Build(new CImageParameters(), {r}, pixels, 1000, 400);
    // The fraction is cut off, not rounded: 250.7 would otherwise give 251.
    EXPECT_EQ(250, +pixels.list[0]->localizationResult->x1);
    EXPECT_EQ(-1, +pixels.list[0]->results[0]->clarity);  // clarity only on request
    EXPECT_NE(nullptr, +pixels.list[0]->results[0]->samplingImage.bytes);
}

TEST(ResultCopies, CopyIsDeepAndDropsAByteOrderMark) {
    // The literal is split after the byte order mark because a hex escape takes in as many hex
    // digits as follow, and would swallow "123".
    VLRef<zxing::Result> r = MakeResult(BF_EAN_13, 0, "\xEF\xBB\xBF" "123", 90, Square(0, 0, 4));
    r->onedDetails.stopChar = 'z';
    r->regionName = "left";
    r->documentName = "doc.png";
    Packets packets;
    Build(new CImageParameters(), {r}, packets);
    tagTextResult* copy = velorin::qtx::CopyTextResult(packets.list[0]);
    // The original goes first: a shared block would be read after it is freed.
    velorin::qtx::FreeTextResult(&packets.list[0]);
    // Emptying the list keeps the Packets destructor from visiting the entry freed above.
    packets.list.clear();
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("123", copy->barcodeText);
    // Three bytes of byte order mark and three digits make 6, though the text has lost the mark.
    EXPECT_EQ(6, +copy->barcodeBytesLength);  // bytes are copied as they are
    EXPECT_STREQ("left", copy->localizationResult->regionName);
    EXPECT_STREQ("doc.png", copy->localizationResult->documentName);
    const tagOneDCodeDetails* d = static_cast<const tagOneDCodeDetails*>(copy->detailedResult);
    ASSERT_EQ(1, +d->stopCharsBytesLength);
    EXPECT_EQ('z', +d->stopCharsBytes[0]);
    // The address is passed so that the call can also reset the caller's pointer, as the next line
    // checks.
    velorin::qtx::FreeTextResult(&copy);
    EXPECT_EQ(nullptr, copy);
}

namespace {

// Reader whose regions report the given results (confidence, format, position, text).
struct Found {
    int format;
    int confidence;
    // Upper left corner of the 10 by 10 square that DecodeAndList gives the result.
    float x, y;
    std::string text;
};

// Runs one scripted decode and returns the texts in hand-out order. The script ends with this
// function, so holding the list by reference is enough, but the reader keeps its results and can
// be asked again afterwards. A missing array counts as -1, which skips the loop and returns an
// empty list. The texts are copied into strings before the holder frees the array.
std::vector<std::string> DecodeAndList(CBarcodeReader& reader, const std::vector<Found>& found,
                                       const char* templateName = "") {
    RegionScript script([&found](QtxImgROI& region) {
        for (const Found& f : found)
            AddResult(region, MakeResult(f.format, 0, f.text, f.confidence, Square(f.x, f.y, 10)));
    });
    const std::vector<unsigned char> image = GreyImage(400, 400);
    EXPECT_EQ(0, reader.DecodeBuffer(image.data(), 400, 400, 400, IPF_GRAYSCALE, templateName));
    ResultsHolder results;
    EXPECT_EQ(0, reader.GetAllTextResults(&results.array));
    std::vector<std::string> texts;
    for (int i = 0; i < results.Count(); ++i) texts.push_back(results[i].barcodeText);
    return texts;
}

}  // namespace

// The first decode sits on both sides of the default bar: 29 is dropped and 30 is kept, so the bar
// itself is accepted.
TEST(ResultHandOut, AcceptanceByFormatSpecification) {
    CBarcodeReader reader;
    // No specification at all: confidence 30 is the bar.
    EXPECT_EQ((std::vector<std::string>{"thirty"}),
              DecodeAndList(reader, {{BF_QR_CODE, 29, 0, 0, "low"}, {BF_QR_CODE, 30, 100, 100, "thirty"}}));

    // The two ranges together admit lengths 3 to 10, and the confidence bar rises to 50. Of the
    // results below, "ab" (2) and "much longer text" (16) fall outside both ranges, "toolow" has a
    // fitting length of 6 but confidence 49, and "abc" fits the second range, so one match among
    // several is enough.
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"q\", \"BarcodeFormatIds\": "
                     "[\"BF_QR_CODE\"], \"MinResultConfidence\": 50, \"BarcodeTextLengthRangeArray\": "
                     "[{\"MinValue\": 5, \"MaxValue\": 10}, {\"MinValue\": 3, \"MaxValue\": 4}]}, "
                     "\"ImageParameter\": {\"Name\": \"s\", \"FormatSpecificationNameArray\": [\"q\"], "
                     "\"ExpectedBarcodesCount\": 9}}",
                     CM_REPLACE_EXISTING));
    // The region removes texts whose length lies in no range before the hand-out sees them.
    const std::vector<std::string> kept = DecodeAndList(reader, {{BF_QR_CODE, 60, 0, 0, "ab"},
                                                                 {BF_QR_CODE, 60, 100, 100, "abc"},
                                                                 {BF_QR_CODE, 49, 200, 200, "toolow"},
                                                                 {BF_QR_CODE, 60, 300, 300, "much longer text"}});
    EXPECT_EQ((std::vector<std::string>{"abc"}), kept);

    // Rejected packets are gone for good: a second hand-out gives the same results.
    ResultsHolder again;
    ASSERT_EQ(0, reader.GetAllTextResults(&again.array));
    EXPECT_EQ(1, again.Count());
}

TEST(ResultHandOut, TextLengthRangesCountCharactersOfTheUtf8Text) {
    CBarcodeReader reader;
    // With the range 4 to 9, counting bytes would turn each case round: 12 and 10 bytes would be
    // rejected and 9 accepted.
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"q\", \"BarcodeFormatIds\": "
                     "[\"BF_QR_CODE\"], \"BarcodeTextLengthRangeArray\": [{\"MinValue\": 4, \"MaxValue\": 9}]}, "
                     "\"ImageParameter\": {\"Name\": \"s\", \"FormatSpecificationNameArray\": [\"q\"], "
                     "\"ExpectedBarcodesCount\": 9}}",
                     CM_REPLACE_EXISTING));
    // 4 characters in 12 bytes and 9 in 10 are kept; 3 characters in 9 bytes are not.
    const std::vector<std::string> kept = DecodeAndList(reader, {{BF_QR_CODE, 60, 0, 0, "日本語の"},
                                                                 {BF_QR_CODE, 60, 100, 100, "Histórico"},
                                                                 {BF_QR_CODE, 60, 200, 200, "日本語"}});
    // Compared as sets, since this test is about which texts survive and not about their order.
    EXPECT_EQ((std::set<std::string>{"日本語の", "Histórico"}), std::set<std::string>(kept.begin(), kept.end()));
}

TEST(ResultHandOut, OrderModes) {
    // The input order matches none of the expected orders, so a list left unsorted fails each
    // case. Two results share confidence 90 to make a tie.
    const std::vector<Found> found = {{BF_QR_CODE, 40, 50, 300, "qr-low"},
                                      {BF_DATAMATRIX, 90, 300, 10, "dm-high"},
                                      {BF_AZTEC, 60, 10, 10, "aztec"},
                                      {BF_QR_CODE, 90, 200, 200, "qr-high"}};
    // The modes string is pasted into the template as the JSON array of TextResultOrderModes, so
    // it has to be valid JSON in itself.
    const struct {
        const char* modes;
        std::vector<std::string> order;
    } cases[] = {
        {"[]", {"dm-high", "qr-high", "aztec", "qr-low"}},  // falling confidence; equal ones keep no order
        {"[{\"Mode\": \"TROM_POSITION\"}]", {"aztec", "dm-high", "qr-high", "qr-low"}},
        {"[{\"Mode\": \"TROM_FORMAT\"}, {\"Mode\": \"TROM_POSITION\"}]", {"aztec", "dm-high", "qr-low", "qr-high"}},
    };
    for (const auto& c : cases) {
        // A new reader for each case, so that no order setting carries over from the case before.
        CBarcodeReader reader;
        const std::string tpl = std::string("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"o\", "
                                            "\"ExpectedBarcodesCount\": 9, \"TextResultOrderModes\": ") +
                                c.modes + "}}";
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(tpl.c_str(), CM_REPLACE_EXISTING)) << c.modes;
        std::vector<std::string> got = DecodeAndList(reader, found);
        if (std::string(c.modes) == "[]") {
            // Only the confidence decides: the two 90s may come in either order.
            ASSERT_EQ(4u, got.size());
            // The first two places are compared as a set because of the tie at 90. Taking begin()
            // + 2 relies on the size assertion above.
            EXPECT_EQ(std::set<std::string>({"dm-high", "qr-high"}), std::set<std::string>(got.begin(), got.begin() + 2));
            // Confidences 60 and 40 are unique, so the last two places are fixed.
            EXPECT_EQ(c.order[2], got[2]);
            EXPECT_EQ(c.order[3], got[3]);
        } else {
            // Format names: "AZTEC" < "DATAMATRIX" < "QR_CODE"; QR ties broken by position.
            EXPECT_EQ(c.order, got) << c.modes;
        }
    }
}
