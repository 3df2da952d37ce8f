// The multi-format reader: which readers the masks build and in which order, and how their
// results, failures and exceptions combine.
#include <gtest/gtest.h>

#include <stdexcept>

#include "decode/AztecReader.h"
#include "decode/DataMatrixReader.h"
#include "decode/MaxiCodeDotCodeReaders.h"
#include "decode/MicroPDF417Reader.h"
#include "decode/MicroQRCodeReader.h"
#include "decode/MultiFormatReader.h"
#include "decode/PDF417Reader.h"
#include "decode/QRCodeReader.h"

namespace velorin {
namespace qtx {
namespace {

// Builds a reader from the two mask words and translates its list back into format bits by dynamic
// type, keeping the list order. A reader of a type not named here would add nothing. DotCode is
// bit 0x2 of the second word, so it is reported negated to keep it apart from 0x2 of the first
// word.
std::vector<int32_t> BuiltBits(int32_t word0, int32_t word1) {
    ReaderFormatMasks masks;
    masks.taskFormatMasks[0] = word0;
    masks.taskFormatMasks[1] = word1;
    QTX_CodeArea area(100, 100);
    VLRef<MultiFormatReader> reader(new MultiFormatReader(nullptr, &area, nullptr, &masks));
    std::vector<int32_t> bits;
    for (const VLRef<Reader>& r : reader->GetReaders()) {
        if (dynamic_cast<QRCodeReader*>(r.Get()))
            bits.push_back(kReaderBitQR);
        else if (dynamic_cast<DataMatrixReader*>(r.Get()))
            bits.push_back(kReaderBitDataMatrix);
        else if (dynamic_cast<AztecReader*>(r.Get()))
            bits.push_back(kReaderBitAztec);
        else if (dynamic_cast<MicroQRCodeReader*>(r.Get()))
            bits.push_back(kReaderBitMicroQR);
        else if (dynamic_cast<PDF417Reader*>(r.Get()))
            bits.push_back(kReaderBitPDF417);
        else if (dynamic_cast<MicroPDF417Reader*>(r.Get()))
            bits.push_back(kReaderBitMicroPDF417);
        else if (dynamic_cast<MaxiCodeReader*>(r.Get()))
            bits.push_back(kReaderBitMaxiCode);
        else if (dynamic_cast<DotCodeReader*>(r.Get()))
            bits.push_back(-kReaderBit2DotCode);
    }
    return bits;
}

TEST(MultiFormatReader, BuildsOneReaderPerRequestedFormatInTheFixedOrder) {
    // With the bits of both words set, each format still yields one reader, and the expected list
    // spells out the full order. The cast is needed because 0xFFFFFFFF does not fit a signed
    // 32-bit value.
    EXPECT_EQ(BuiltBits(static_cast<int32_t>(0xFFFFFFFF), 0xFFFF),
              (std::vector<int32_t>{kReaderBitQR, kReaderBitDataMatrix, kReaderBitPDF417, kReaderBitAztec,
                                    kReaderBitMaxiCode, kReaderBitMicroQR, kReaderBitMicroPDF417, -kReaderBit2DotCode}));
    // Combining bits with | carries no order, so QR before Aztec comes from the reader's own
    // order, not the caller's.
    EXPECT_EQ(BuiltBits(kReaderBitAztec | kReaderBitQR, 0), (std::vector<int32_t>{kReaderBitQR, kReaderBitAztec}));
    EXPECT_TRUE(BuiltBits(0x3007FF, 0x3F800).empty());  // 1D and DataBar bits build no reader
    EXPECT_EQ(BuiltBits(0, 0x2), std::vector<int32_t>{-kReaderBit2DotCode});
    // The literal pins the bit's value too, which a test written with the constant on both sides
    // would not.
    EXPECT_EQ(BuiltBits(0x80000, 0), std::vector<int32_t>{kReaderBitMicroPDF417});

    ReaderFormatMasks onlyOneD;
    onlyOneD.taskFormatMasks[0] = 0x3007FF;
    QTX_CodeArea area(10, 10);
    VLRef<MultiFormatReader> reader(new MultiFormatReader(nullptr, &area, nullptr, &onlyOneD));
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(10, 10, CV_8UC1, &white, true));
    VLRef<VLMatrix> moduleGrey;
    // With an empty reader list Decode has to return an empty result and not throw.
    EXPECT_FALSE(reader->Decode(image, VLRef<VLMatrix>(), moduleGrey));
}

// A reader that answers as told.
class ScriptedReader : public Reader {
public:
    enum Answer { kNothing, kDecodeInfo, kDecoded, kThrow };
    // The text is copied into a std::string, while calls stays a reference. Readers of one case
    // share that counter, so its total tells how far down the list the search went. The null base
    // arguments do no harm because Decode is overridden and uses none of them.
    ScriptedReader(Answer answer, const char* text, int& calls)
        : Reader(nullptr, nullptr, nullptr, nullptr), answer(answer), text(text), calls(calls) {}
    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>&, const VLRef<VLMatrix>&, VLRef<VLMatrix>&) override {
        ++calls;
        switch (answer) {
            case kThrow:
                // Stands for a reader that breaks down midway; DecodeInOrder must catch this and
                // go on to the next reader.
                throw std::runtime_error("broken grid");
            case kDecodeInfo: {
                // A result made from decode info alone carries no decoded text, and
                // IsDecodeInfoOnly recognises it.
                VLRef<zxing::DataMatrixDecodeInfo> info(new zxing::DataMatrixDecodeInfo());
                return VLRef<zxing::Result>(new zxing::Result(info));
            }
            case kDecoded:
                return VLRef<zxing::Result>(new zxing::Result(text, zxing::NewByteArrayOf(1, "x"), zxing::ByteArrayRef(),
                                                              zxing::ResultPointList(), kReaderBitQR, 1));
            default:
                return VLRef<zxing::Result>();
        }
    }

private:
    Answer answer;
    std::string text;
    // The counter must outlive the reader, so the test declares it before the list of readers.
    int& calls;
};

// A decoded result ends the search: two decoding readers make 1 call and give "r0". Decode info
// does not end it but is kept as a fallback: info, nothing, decoded gives "r2" after 3 calls,
// while info, nothing gives the info after 2. An exception counts as finding nothing, and an empty
// list gives an empty result.
TEST(MultiFormatReader, FirstDecodedResultWinsOverFailuresExceptionsAndDecodeInfo) {
    typedef ScriptedReader S;
    struct Case {
        std::vector<S::Answer> answers;
        const char* expect;  // text of the winner, "info" for decode info, "" for none
        int calls;
    } cases[] = {
        {{S::kDecoded, S::kDecoded}, "r0", 1},
        {{S::kNothing, S::kDecoded}, "r1", 2},
        {{S::kThrow, S::kDecoded}, "r1", 2},
        {{S::kDecodeInfo, S::kNothing, S::kDecoded}, "r2", 3},
        {{S::kDecodeInfo, S::kNothing}, "info", 2},
        {{S::kThrow, S::kNothing}, "", 2},
        {{}, "", 0},
    };
    for (const Case& c : cases) {
        int calls = 0;
        std::vector<VLRef<Reader>> readers;
        std::vector<std::string> names;
        // Text "r" plus the index shows which reader won: "r2" can only come from the third.
        for (size_t i = 0; i < c.answers.size(); ++i) names.push_back("r" + std::to_string(i));
        for (size_t i = 0; i < c.answers.size(); ++i)
            readers.emplace_back(new ScriptedReader(c.answers[i], names[i].c_str(), calls));
        // The pixels are left unset, since the scripted readers ignore the image.
        VLRef<VLMatrix> image(new VLMatrix(4, 4, CV_8UC1));
        VLRef<VLMatrix> moduleGrey;
        // The list goes in directly, so neither masks nor real readers take part in this test.
        VLRef<zxing::Result> result = DecodeInOrder(readers, image, VLRef<VLMatrix>(), moduleGrey);
        SCOPED_TRACE(c.expect);
        EXPECT_EQ(calls, c.calls);
        if (std::string(c.expect).empty()) {
            EXPECT_FALSE(result);
        } else if (std::string(c.expect) == "info") {
            ASSERT_TRUE(result);
            EXPECT_TRUE(IsDecodeInfoOnly(*result));
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->GetText(), c.expect);
        }
    }
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
