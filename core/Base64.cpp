/*
 * Turns bytes into Base64 text and back within one object that owns a text buffer and a byte
 * buffer, each with its own length. Encoding releases the byte buffer and fills the text buffer
 * three bytes at a time. Decoding uses both: the text is first copied without white space into the
 * text buffer, then read from there four characters at a time into the byte buffer. A refused or
 * failed reservation shows only as an empty buffer, so callers test for that before writing. The
 * next encode or decode overwrites or frees earlier results.
 */
#include "core/Base64.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace velorin {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const uint8_t kPadValue = 0xFF;
const size_t kGrowStep = 4096;
// Largest buffer request (4 GiB): beyond it input is refused rather than
// sizes wrapping or the allocator being asked for absurd amounts.
const size_t kMaxReserve = static_cast<size_t>(1) << 32;

// Maps a character to its 6-bit value, with 0xFE for characters outside the alphabet and 0xFF for
// '='. Each entry is repeated with the top bit set, so 0xC1 decodes like 'A' (0x41).
struct DecodeTable {
    uint8_t values[256];
    DecodeTable() {
        std::memset(values, 0xFE, sizeof(values));
        for (int i = 0; i < 64; ++i) {
            const uint8_t c = static_cast<uint8_t>(kAlphabet[i]);
            values[c] = static_cast<uint8_t>(i);
            values[c | 0x80] = static_cast<uint8_t>(i);
        }
        values[static_cast<uint8_t>('=')] = kPadValue;
        values[static_cast<uint8_t>('=') | 0x80] = kPadValue;
    }
};

// Built on first use; the language guarantees one complete build even when
// several threads decode for the first time at once.
const DecodeTable& Table() {
    static const DecodeTable table;
    return table;
}

// Zero-filled buffer of at least size + 1 bytes, grown in 4096-byte steps;
// left empty when the size is refused or cannot be allocated.
template <typename T>
void Reserve(std::vector<T>& buffer, size_t& length, size_t size) {
    length = 0;
    // A large enough buffer is kept with its old contents; only the length restarts.
    if (buffer.size() >= size) return;
    std::vector<T>().swap(buffer);  // the old buffer goes before the new one is made
    if (size > kMaxReserve) return;
    // Always rounds up past size: 10 gives 4096, and 4096 gives 8192.
    const size_t newCapacity = (size + kGrowStep) / kGrowStep * kGrowStep;
    try {
        buffer.resize(newCapacity);
    } catch (const std::bad_alloc&) {
        std::vector<T>().swap(buffer);
    }
}

// An empty vector's data() need not be null, so null is returned explicitly.
template <typename T>
T* OrNull(std::vector<T>& buffer) {
    return buffer.empty() ? nullptr : buffer.data();
}

}  // namespace

CBase64::CBase64() : m_dataLength(0), m_textLength(0) {}

CBase64::~CBase64() {}

void CBase64::ReserveText(size_t size) { Reserve(m_text, m_textLength, size); }

void CBase64::ReserveData(size_t size) { Reserve(m_data, m_dataLength, size); }

bool CBase64::IsSkipped(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 7 && u <= 13) || u == 32;
}

void CBase64::FilterText(const char* text, size_t count) {
    ReserveText(count);
    if (m_text.empty() || !text) return;
    for (size_t i = 0; i < count; ++i)
        if (!IsSkipped(text[i])) m_text[m_textLength++] = text[i];
    m_text[m_textLength] = '\0';
}

void CBase64::SetData(const uint8_t* bytes, size_t count) {
    ReserveData(count);
    if (m_data.empty() || (!bytes && count > 0)) return;
    if (count > 0) std::memcpy(m_data.data(), bytes, count);
    m_dataLength = count;
}

// Example: 4D 61 6E becomes 19, 22, 5, 46, which the alphabet writes as "TWFu".
void CBase64::SplitTriple(const uint8_t in[3], uint8_t out[4]) {
    out[0] = static_cast<uint8_t>(in[0] >> 2);
    out[1] = static_cast<uint8_t>(((in[0] << 4) & 0x30) | (in[1] >> 4));
    out[2] = static_cast<uint8_t>(((in[1] << 2) & 0x3C) | (in[2] >> 6));
    out[3] = static_cast<uint8_t>(in[2] & 0x3F);
}

void CBase64::JoinQuad(const uint8_t in[4], uint8_t out[3]) {
    // 8-bit arithmetic: the table's marker values fold onto real ones.
    out[0] = static_cast<uint8_t>((in[0] << 2) | ((in[1] >> 4) & 3));
    out[1] = static_cast<uint8_t>((in[1] << 4) | ((in[2] >> 2) & 0x0F));
    out[2] = static_cast<uint8_t>((in[2] << 6) | (in[3] & 0x3F));
}

void CBase64::EncodeBlock(const uint8_t block[4], char out[4]) {
    uint8_t v[4];
    SplitTriple(block, v);
    for (int i = 0; i < 4; ++i) out[i] = kAlphabet[v[i] & 0x3F];
    // Missing bytes were passed as zero, so their characters are replaced by padding here.
    if (block[3] == 1) out[2] = out[3] = '=';
    if (block[3] == 2) out[3] = '=';
}

// Writes all three bytes whatever the count returned; Decode ignores that count, since 0xFF is
// also legitimate data.
int CBase64::DecodeBlock(const uint8_t values[4], uint8_t out[3]) {
    JoinQuad(values, out);
    int valid = 0;
    for (int i = 0; i < 3; ++i)
        if (out[i] != 0xFF) ++valid;
    return valid;
}

size_t CBase64::Encode(const uint8_t* bytes, size_t count) {
    // The byte side is not used for encoding.
    std::vector<uint8_t>().swap(m_data);
    m_dataLength = 0;
    m_textLength = 0;
    if (!m_text.empty()) m_text[0] = '\0';
    // Half the limit, because twice the count is reserved below.
    if (count > kMaxReserve / 2 || (!bytes && count > 0)) return 0;
    // Twice the count covers 4 * ceil(count / 3) from two bytes up; a single byte needs four
    // characters and relies on the 4096-byte minimum.
    ReserveText(2 * count);
    if (m_text.empty()) return 0;
    uint8_t block[4];
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        block[0] = bytes[i];
        block[1] = bytes[i + 1];
        block[2] = bytes[i + 2];
        block[3] = 3;
        EncodeBlock(block, m_text.data() + m_textLength);
        m_textLength += 4;
    }
    if (i < count) {
        const size_t rest = count - i;
        block[0] = bytes[i];
        block[1] = rest > 1 ? bytes[i + 1] : 0;
        block[2] = 0;
        block[3] = static_cast<uint8_t>(rest);
        EncodeBlock(block, m_text.data() + m_textLength);
        m_textLength += 4;
    }
    m_text[m_textLength] = '\0';
    return m_textLength;
}

void CBase64::Decode(const char* text, size_t count) {
    const DecodeTable& table = Table();
    m_dataLength = 0;
    if (!text || count > kMaxReserve) {
        ReserveText(0);
        if (!m_text.empty()) m_text[0] = '\0';
        return;
    }
    FilterText(text, count);
    ReserveData(count);
    if (m_data.empty() || m_text.empty()) return;

    const size_t n = m_textLength;
    uint8_t v[4];
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) v[k] = table.values[static_cast<uint8_t>(m_text[i + k])];
        // Padding counts as zero bits here, and its surplus bytes are taken off the length at the
        // end.
        if (v[2] == kPadValue) v[2] = 0;
        if (v[3] == kPadValue) v[3] = 0;
        DecodeBlock(v, m_data.data() + m_dataLength);
        m_dataLength += 3;
    }
    // One to three characters left without padding: two yield one byte, three yield two, and a
    // lone one yields none.
    const size_t k = n - i;
    if (k > 0) {
        for (size_t j = 0; j < 4; ++j) {
            const uint8_t value = j < k ? table.values[static_cast<uint8_t>(m_text[i + j])] : 0;
            v[j] = value == kPadValue ? 0 : value;
        }
        DecodeBlock(v, m_data.data() + m_dataLength);
        m_dataLength += k - 1;
    }
    // "TQ==" gave three bytes above and drops to one. The length test keeps surplus '=' from
    // wrapping the unsigned length.
    for (size_t j = 0; j < count && m_dataLength > 0; ++j)
        if (text[j] == '=') --m_dataLength;
}

void CBase64::EncodeString(const char* s) {
    if (s) Encode(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

// Null leaves the previous result in place, whereas Decode with null empties it.
void CBase64::DecodeString(const char* s) {
    if (s) Decode(s, std::strlen(s));
}

// The buffer is usually larger than the result, so only the first count bytes are meaningful.
uint8_t* CBase64::GetDecoded(size_t& count) {
    count = m_data.empty() ? 0 : m_dataLength;
    return OrNull(m_data);
}

uint8_t* CBase64::GetDecodedData() { return OrNull(m_data); }

char* CBase64::GetEncoded() { return OrNull(m_text); }

}  // namespace velorin
