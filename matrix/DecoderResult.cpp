/*
 * Builds the results that symbol decoders return, reads bit fields for their parsers and maps ECI
 * values to character set names. A parser wraps its codewords in a BitSource, pulls fields with
 * ReadBits until too few bits remain, then packs text and bytes into a DecoderResult. The ECI
 * table is filled during static initialisation, and lookups hand out pointers to its entries.
 */
#include "matrix/DecoderResult.h"

#include <cstring>

namespace zxing {

using velorin::VLArray;
using velorin::VLRef;

// n is narrowed to int for the array length, so it must fit in one.
ByteArrayRef NewByteArrayOf(size_t n, const void* data) {
    ByteArrayRef bytes(new VLArray<unsigned char>(static_cast<int>(n)));
    if (data && n) std::memcpy(bytes->Data(), data, n);
    return bytes;
}

DecoderResult::DecoderResult(const ByteArrayRef& rawBytes, const std::string& text)
    : DecoderResult(rawBytes, text, ByteSegmentList(), std::string(), -1, -1) {}

DecoderResult::DecoderResult(const ByteArrayRef& rawBytes, const std::string& text,
                             const ByteSegmentList& byteSegments, const std::string& ecLevel)
    : DecoderResult(rawBytes, text, byteSegments, ecLevel, -1, -1) {}

// The shorter constructors end here, with -1 for the parity byte and the sequence. The public
// fields and the counts start at zero, for a decoder to set afterwards.
DecoderResult::DecoderResult(const ByteArrayRef& rawBytes, const std::string& text,
                             const ByteSegmentList& byteSegments, const std::string& ecLevel, int32_t parityByte,
                             int32_t modeAndSequence)
    : pdf417Rows(0),
      pdf417Columns(0),
      pdf417Flag(false),
      mirrored(false),
      pdf417Confidence(0.0f),
      pdf417SecondConfidence(0.0f),
      dataCodewordCount(0),
      m_rawBytes(rawBytes),
      m_text(text),
      m_byteSegments(byteSegments),
      m_ecLevel(ecLevel),
      m_codewordCount(0),
      m_errorsCorrected(0),
      m_erasures(0),
      m_qrMetaData(nullptr),
      m_parityByte(parityByte),
      m_modeAndSequence(modeAndSequence) {}

DecoderResult::~DecoderResult() {}

ByteArrayRef DecoderResult::ConcatenateBytes(const std::string& prefix, const std::string& text) {
    ByteArrayRef bytes = NewByteArrayOf(prefix.size() + text.size());
    if (!prefix.empty()) std::memcpy(bytes->Data(), prefix.data(), prefix.size());
    if (!text.empty()) std::memcpy(bytes->Data() + prefix.size(), text.data(), text.size());
    return bytes;
}

BitSource::BitSource(const ByteArrayRef& bytes, int32_t bitOffset)
    : m_bytes(bytes), m_byteOffset(0), m_bitOffset(bitOffset) {}

BitSource::~BitSource() {}

int64_t BitSource::Available() const {
    // A null array counts as length 0, which makes ReadBits refuse before it touches the data. The
    // 64-bit type keeps the multiplication by 8 from overflowing an int.
    const int64_t length = m_bytes ? m_bytes->Length() : 0;
    return 8 * (length - m_byteOffset) - m_bitOffset;
}

bool BitSource::ReadBits(int32_t numBits, int32_t& result) {
    // All checks come before the first change, so a failed read leaves the position and result as
    // they were.
    if (numBits <= 0 || numBits > 32 || Available() < numBits) return false;
    const unsigned char* data = m_bytes->Data();
    uint32_t value = 0;
    if (m_bitOffset > 0) {
        // Takes what the current byte still holds, up to numBits. With byte 0xB5, offset 3 and 3
        // bits wanted: left 5, take 3, drop 2, mask 0x1C, so the value is 0x14 >> 2 = 5 and the
        // offset becomes 6.
        const int32_t left = 8 - m_bitOffset;
        const int32_t take = numBits < left ? numBits : left;
        const int32_t drop = left - take;
        const uint32_t mask = (0xFFu >> (8 - take)) << drop;
        value = (data[m_byteOffset] & mask) >> drop;
        numBits -= take;
        m_bitOffset += take;
        if (m_bitOffset == 8) {
            m_bitOffset = 0;
            ++m_byteOffset;
        }
    }
    // If bits are still wanted here, the partial byte was used up, so whole bytes can be taken
    // without shifting.
    while (numBits >= 8) {
        value = (value << 8) | data[m_byteOffset++];
        numBits -= 8;
    }
    if (numBits > 0) {
        // The last 1 to 7 bits are the high ones of the next byte, which stays current: 3 bits of
        // 0xB5 give 5 and leave the offset at 3.
        const int32_t drop = 8 - numBits;
        value = (value << numBits) | ((data[m_byteOffset] & ((0xFFu >> drop) << drop)) >> drop);
        m_bitOffset += numBits;
    }
    result = static_cast<int32_t>(value);
    return true;
}

namespace common {

namespace {

struct EciTable {
    // These references keep the entries alive, so the raw pointers given out by the lookup stay
    // valid. Values may share a name, as 0 and 2 do, but each has its own object.
    std::map<int32_t, VLRef<CharacterSetECI>> entries;
    EciTable() {
        static const struct {
            int32_t value;
            const char* name;
        } rows[] = {{0, "Cp437"},        {1, "ISO8859_1"},     {2, "Cp437"},         {3, "ISO8859_1"},
                    {4, "ISO8859_2"},    {5, "ISO8859_3"},     {6, "ISO8859_4"},     {7, "ISO8859_5"},
                    {8, "ISO8859_6"},    {9, "ISO8859_7"},     {10, "ISO8859_8"},    {11, "ISO8859_9"},
                    {12, "ISO8859_10"},  {13, "ISO8859_11"},   {15, "ISO8859_13"},   {16, "ISO8859_14"},
                    {17, "ISO8859_15"},  {18, "ISO8859_16"},   {20, "SJIS"},         {21, "WINDOWS-1250"},
                    {22, "WINDOWS-1251"}, {23, "WINDOWS-1252"}, {24, "WINDOWS-1256"}, {25, "UTF-16BE"},
                    {26, "UTF-8"},       {27, "US-ASCII"},     {28, "BIG5"},         {29, "GB18030"},
                    {30, "EUC-KR"},      {170, "US-ASCII"}};
        for (const auto& row : rows) entries[row.value] = new CharacterSetECI(row.value, row.name);
    }
};

// Built at load, before any reader exists, and only read afterwards.
const EciTable g_eciTable;

}  // namespace

CharacterSetECI::~CharacterSetECI() {}

CharacterSetECI* CharacterSetECI::GetCharacterSetECIByValue(int32_t value) {
    // The unsigned cast turns a negative value into a huge one (-1 becomes 4294967295), so one
    // comparison covers both ends.
    if (static_cast<uint32_t>(value) > 899u) return nullptr;
    const auto it = g_eciTable.entries.find(value);
    return it == g_eciTable.entries.end() ? nullptr : it->second.Get();
}

}  // namespace common

}  // namespace zxing
