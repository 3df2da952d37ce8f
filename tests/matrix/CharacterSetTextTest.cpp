// Decoded text as UTF-8: the character-set conversion the symbol decoders share, and zint symbols
// of every symbology in the character sets they carry, each giving its text and its raw bytes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "matrix/AztecDecoder.h"
#include "matrix/CharacterSetText.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/QRDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedFormats.h"
#include "tests/matrix/QRFixture.h"
#include "tests/oned/OnedLineFixtures.h"

using velorin::VLRef;
using zxing::DecoderResult;
using namespace zxing::common;

namespace {

struct Decoded {
    bool ok = false;
    std::string text;
    std::string bytes;
};

std::string Bytes(const VLRef<DecoderResult>& r) {
    zxing::ByteArrayRef raw = r->GetRawBytes();
    return raw ? std::string(reinterpret_cast<const char*>(raw->Data()), static_cast<size_t>(raw->Length()))
               : std::string();
}

Decoded FromResult(const VLRef<DecoderResult>& r) {
    Decoded d;
    if (!r) return d;
    d.ok = true;
    d.text = r->GetText();
    d.bytes = Bytes(r);
    return d;
}

std::vector<int> Modules(const std::string& list) {
    std::vector<int> m{10};  // quiet zones on both sides
    std::istringstream s(list);
    std::string w;
    while (std::getline(s, w, ',')) m.push_back(std::stoi(w));
    m.push_back(10);
    return m;
}

Decoded DecodeFixture(const QRFixture& f) {
    const std::string symbology = f.keys.at("symbology");
    if (symbology == "qr") return FromResult(zxing::qrcode::Decoder(zxing::qrcode::kMirrorNormal, false).Decode(f.Matrix()));
    if (symbology == "microqr") return FromResult(zxing::qrcode::MicroQRDecodeEntry(zxing::qrcode::kMirrorNormal, true, f.Matrix()));
    if (symbology == "datamatrix")
        return FromResult(zxing::datamatrix::Decoder(zxing::datamatrix::Decoder::MIRROR_NORMAL).Decode(f.Matrix()));
    if (symbology == "aztec") {
        zxing::aztec::Decoder decoder;
        return FromResult(decoder.Decode(f.Matrix(), f.keys.at("compact") == "1", std::stoi(f.keys.at("layers")),
                                         std::stoi(f.keys.at("datablocks")), nullptr));
    }
    Decoded d;
    if (symbology != "code128") return d;
    int length = 0;
    const std::vector<velorin::ProbeLineRun> runs = onedtest::ExactRuns(Modules(f.keys.at("modules")), &length);
    velorin::qtx::QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    velorin::qtx::OnedLineResult line;
    velorin::qtx::OnedRegionRecord region;
    d.ok = decoder.DecodeRegion(line, runs, {}, false, length, velorin::qtx::oned::kCode128, 0, &region, true, 10);
    d.text = line.text;
    d.bytes.assign(line.rawBytes.begin(), line.rawBytes.end());
    return d;
}

}  // namespace

TEST(SymbolText, EverySymbologyGivesUtf8TextAndItsRawBytes) {
    // Fixtures of scripts/make-eci-fixtures.py: symbology, raw bytes, expected UTF-8 text.
    for (const char* name : {
             "qr_kanji",                  // Kanji mode: Shift JIS pairs
             "qr_byte_shift_jis",         // Shift JIS bytes without ECI: guessed
             "qr_byte_latin1",            // ISO-8859-1 bytes without ECI: guessed
             "qr_eci26",                  // UTF-8 named by ECI 26
             "qr_eci_switch",             // ECI 3, then ECI 7 for the next segment
             "qr_eci26_invalid",          // bytes invalid in their declared set
             "microqr_kanji",             //
             "datamatrix_latin1",         // default ISO-8859-1, upper shift
             "datamatrix_eci7",           // ISO-8859-5 Cyrillic
             "datamatrix_gs1",            // FNC1 separators stay 0x1D
             "datamatrix_eci26_invalid",  //
             "aztec_latin1",              // default ISO-8859-1, binary shift
             "aztec_eci9",                // ISO-8859-7 Greek by FLG(1)
             "aztec_eci_switch",          // FLG(1) 3, then FLG(1) 7 in mid-message
             "code128_extended",          // FNC4: ISO-8859-1
             "aztec_structapp_id",        // structured-append header with a message ID is not data
             "aztec_structapp",           // the same without a message ID
             "aztec_header_as_data",      // the same characters as plain data stay
         }) {
        SCOPED_TRACE(name);
        QRFixture f;
        ASSERT_TRUE(LoadQRFixture(name, f, QRFixtureDir("charsets")));
        const Decoded d = DecodeFixture(f);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(HexToBytes(f.keys.at("text")), d.text);
        EXPECT_EQ(f.expected, d.bytes);
    }
}

TEST(CharacterSetText, ConversionBySetName) {
    const struct {
        const char* what;
        std::string bytes;
        const char* set;
        std::string text;
    } cases[] = {
        {"ISO-8859-1", "Hist\xF3rico", "ISO8859_1", "Histórico"},
        {"code page 437", "\x82\xE1", "Cp437", "éß"},
        {"Shift JIS keeps backslash and tilde", "a\\b~\x93\xFA", "SJIS", "a\\b~日"},
        {"Shift JIS lead byte cut at the end", "ab\x93", "SJIS", "ab\uFFFD"},
        {"UTF-8 invalid bytes, text after them kept", "a\xE6\x97" "b\xFF" "c", "UTF-8", "a\uFFFD\uFFFDb\uFFFDc"},
        {"UTF-16BE", std::string("\0A\x04\x16", 4), "UTF-16BE", "AЖ"},
        {"UTF-16BE odd length", std::string("\0A\x04", 3), "UTF-16BE", "A\uFFFD"},
        {"US-ASCII high byte", "a\xE9", "US-ASCII", "a\uFFFD"},
        {"GB 18030 reads GB 2312 pairs", "\xD6\xD0\xCE\xC4", "GB18030", "中文"},
        {"set iconv cannot open", "a\xE9", "NO-SUCH-SET", "a\uFFFD"},
        {"NUL kept", std::string("a\0\xE9", 3), "ISO8859_1", std::string("a\0é", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, ToUtf8(c.bytes, c.set)) << c.what;
    EXPECT_EQ("Ж", EciToUtf8("\xB6", 7));
    EXPECT_EQ("a\uFFFD", EciToUtf8("a\xB6", 14));   // no set has this value
    EXPECT_EQ("a\uFFFD", EciToUtf8("a\xB6", 900));  // past the table
}

TEST(CharacterSetText, GuessForByteDataWithoutDesignator) {
    const struct {
        std::string bytes;
        const char* set;
    } cases[] = {
        {"plain ASCII", "UTF-8"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "UTF-8"},
        {"\x93\xFA\x96\x7B", "SJIS"},
        {"\xB1\xB2\x93\xFA", "SJIS"},        // half-width katakana beside a two-byte character
        {"Hist\xF3rico", "ISO8859_1"},       // 0xF3 leads only a user-defined Shift JIS pair
        {"\xDC" "ber", "ISO8859_1"},         // reads as half-width katakana alone: Latin-1 is likelier
        {"caf\xE9", "ISO8859_1"},            // a lead byte without its second byte
    };
    for (const auto& c : cases) EXPECT_STREQ(c.set, GuessCharacterSet(c.bytes)) << c.bytes;
}

TEST(CharacterSetText, RunsConvertBySetAndGuessedRunsShareOneGuess) {
    CharacterSetText text(kEciGuessed);
    text.Bytes() += "\x93\xFA";            // guessed
    text.Append("12", kEciAscii);          // digits between two guessed runs
    text.Bytes() += "\x96\x7B";            // guessed together with the first run: Shift JIS
    text.SetCharacterSet(7);
    text.Bytes() += "\xB6";
    text.SetCharacterSet(3);
    text.SetCharacterSet(26);              // a switch with no bytes after it is dropped
    text.Bytes() += "\xC3\xA9";
    EXPECT_EQ("日12本Жé", text.ToUtf8());
    EXPECT_EQ("\x93\xFA" "12\x96\x7B\xB6\xC3\xA9", text.Bytes());

    // Switches recorded while the bytes were written; one out of order takes the offset before it.
    const CharacterSetText recorded("\xE9\xB6\xE9", kEciIso8859_1, {{1, 7}, {2, 3}, {1, 26}});
    EXPECT_EQ("éЖ\uFFFD", recorded.ToUtf8());

    EXPECT_TRUE(IsValidUtf8(std::string("Gr\xC3\xBC\xC3\x9F" "e\0", 8)));
    for (const char* bad : {"a\xE6\x97", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;  // cut, overlong, surrogate, past U+10FFFF, never used

    EXPECT_EQ(9u, Utf8CharacterCount("Histórico"));
    EXPECT_EQ(3u, Utf8CharacterCount("日本語"));
}
