/*
 * Checks CBase64 against fixed text and byte pairs, round trips, sizes it must refuse and several
 * threads decoding at once. The table tests go through two helpers that build a fresh codec per
 * call and turn a null or zero-length result into an empty string, so cases compare as plain
 * strings. The tests that keep one codec object check what a shorter, failed or differently
 * directed call leaves for the next getter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/Base64.h"

using velorin::CBase64;

namespace {

// Zero characters gives an empty string without asking for GetEncoded, which may be null at that
// point.
std::string EncodeText(const std::string& bytes) {
    CBase64 codec;
    const size_t n = codec.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return n ? std::string(codec.GetEncoded(), n) : std::string();
}

// The outcome of Decode is read through GetDecoded alone, so a refused text and one that holds no
// data both come back as an empty string.
std::string DecodeText(const std::string& text) {
    CBase64 codec;
    codec.Decode(text.data(), text.size());
    size_t n = 0;
    const uint8_t* p = codec.GetDecoded(n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

}  // namespace

TEST(Base64Test, EncodesWithPadding) {
    struct Case { std::string bytes, text; };
    // The last row needs the explicit length 4 because its data starts with a NUL. Its first three
    // bytes fill one group, AP8Q, and the lone 0x80 gives gA plus two pads.
    const Case cases[] = {{"abc", "YWJj"}, {"A", "QQ=="}, {"AB", "QUI="}, {"", ""},
                          {std::string("\0\xff\x10\x80", 4), "AP8QgA=="}};
    for (const Case& c : cases) EXPECT_EQ(c.text, EncodeText(c.bytes));
    CBase64 codec;
    EXPECT_EQ(0u, codec.Encode(reinterpret_cast<const uint8_t*>("x"), 0));
    EXPECT_TRUE(codec.GetEncoded() == nullptr || codec.GetEncoded()[0] == '\0');
    // Reusing the text buffer leaves no stale characters behind.
    EXPECT_EQ(8u, codec.Encode(reinterpret_cast<const uint8_t*>("abcdef"), 6));
    EXPECT_EQ(4u, codec.Encode(reinterpret_cast<const uint8_t*>("abc"), 3));
    EXPECT_STREQ("YWJj", codec.GetEncoded());
    // Starting at 99 shows that GetDecoded resets the size itself when this codec has only
    // encoded.
    size_t n = 99;
    EXPECT_EQ(nullptr, codec.GetDecoded(n));
    EXPECT_EQ(0u, n);
}

TEST(Base64Test, DecodesPaddedUnpaddedAndSpacedText) {
    struct Case { std::string text, bytes; };
    // The literal "\xf9" "bc" is split because b and c are hex digits and would otherwise extend
    // the escape.
    const Case cases[] = {
        {"QQ==", "A"},         {"QUI=", "AB"},          {"QQ", "A"},
        {"QUI", "AB"},         {"YWJj", "abc"},         {"Y W\tJ\r\nj\n", "abc"},
        {"Q\vQ\f=\a=", "A"},   {"====", ""},            {"=", ""},
        {"*WJj", "\xf9" "bc"}, {"+WJj", "\xf9" "bc"},  // '*' decodes like '+'
        {"\xd9WJj", "abc"},                            // bit 7 set decodes like 'Y'
    };
    for (const Case& c : cases) EXPECT_EQ(c.bytes, DecodeText(c.text)) << c.text;

    CBase64 empty;
    empty.DecodeString("");
    size_t n = 7;
    EXPECT_EQ(nullptr, empty.GetDecoded(n));
    EXPECT_EQ(0u, n);
}

TEST(Base64Test, RoundTripsEveryByteAndLength) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (size_t len : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        const std::string bytes = all.substr(0, len);
        const std::string text = EncodeText(bytes);
        // Each started group of three bytes costs four characters: 4 bytes give (4 + 2) / 3 * 4 =
        // 8, and 0 bytes give 0.
        EXPECT_EQ((len + 2) / 3 * 4, text.size());
        EXPECT_EQ(bytes, DecodeText(text)) << len;
    }
    // Larger than one buffer step.
    std::string big(10000, '\0');
    // The cast keeps the low eight bits; as 7 is odd, the pattern runs through all 256 byte values
    // before it repeats.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    EXPECT_EQ(big, DecodeText(EncodeText(big)));
}

TEST(Base64Test, OversizedInputFailsCleanly) {
    // Just three bytes exist behind the huge sizes below, so the codec has to refuse before it
    // reads.
    const uint8_t bytes[3] = {1, 2, 3};
    CBase64 codec;
    // Sizes whose buffers cannot be expressed or allocated: no wrap, no read.
    EXPECT_EQ(0u, codec.Encode(bytes, SIZE_MAX));
    EXPECT_EQ(0u, codec.Encode(bytes, SIZE_MAX / 2));
    EXPECT_EQ(0u, codec.Encode(bytes, SIZE_MAX / 3));
    // This size fits a 64-bit size_t, but its text would take 2863311532 characters, more than a
    // signed 32-bit int holds.
    EXPECT_EQ(0u, codec.Encode(bytes, (static_cast<size_t>(1) << 31) + 1));
    codec.Decode("QUJD", SIZE_MAX);
    size_t n = 5;
    EXPECT_EQ(nullptr, codec.GetDecoded(n));
    EXPECT_EQ(0u, n);
    codec.Decode(nullptr, 4);
    EXPECT_EQ(nullptr, codec.GetDecoded(n));
    // The object stays usable.
    EXPECT_EQ(4u, codec.Encode(bytes, 3));
    EXPECT_STREQ("AQID", codec.GetEncoded());
}

TEST(Base64Test, BlocksAndData) {
    CBase64 codec;
    const uint8_t triple[3] = {0x4d, 0x61, 0x6e};
    uint8_t quad[4];
    // The bits 01001101 01100001 01101110 regroup into 010011, 010110, 000101 and 101110, which
    // are 19, 22, 5 and 46.
    codec.SplitTriple(triple, quad);
    EXPECT_EQ(19, quad[0]);
    EXPECT_EQ(22, quad[1]);
    EXPECT_EQ(5, quad[2]);
    EXPECT_EQ(46, quad[3]);
    uint8_t back[3];
    EXPECT_EQ(3, codec.DecodeBlock(quad, back));
    EXPECT_EQ(0, std::memcmp(triple, back, 3));
    const uint8_t pads[4] = {0xFF, 0xFF, 0, 0};
    EXPECT_EQ(2, codec.DecodeBlock(pads, back));  // '=' up front acts like '/'
    // The fourth byte tells EncodeBlock how many of the first three are data; with 1, the other
    // two become padding.
    const uint8_t block[4] = {'M', 0, 0, 1};
    char out[4];
    codec.EncodeBlock(block, out);
    EXPECT_EQ("TQ==", std::string(out, 4));

    codec.SetData(triple, 3);
    size_t n = 0;
    ASSERT_NE(nullptr, codec.GetDecoded(n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(0x6e, codec.GetDecodedData()[2]);
    EXPECT_TRUE(codec.IsSkipped(' '));
    EXPECT_TRUE(codec.IsSkipped('\a'));
    // 0x0e comes right after carriage return, so it checks the upper end of the skipped control
    // characters.
    EXPECT_FALSE(codec.IsSkipped('\x0e'));
    EXPECT_FALSE(codec.IsSkipped('='));
}

TEST(Base64Test, ConcurrentFirstDecodes) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    // Each thread has its own codec and result slot, so the test itself needs no lock.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = DecodeText("SGVsbG8sIHdvcmxkIQ=="); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ("Hello, world!", r);
}
