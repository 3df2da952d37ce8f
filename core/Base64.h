// Base64 (standard alphabet, '=' padding) between bytes and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velorin {

// One object per encoding or decoding; the pointers it hands out die with it.
// Sizes are size_t; buffers are limited to 4 GiB, and larger input fails
// with an empty result.
class CBase64 {
public:
    CBase64();
    virtual ~CBase64();
    CBase64(const CBase64&) = delete;
    CBase64& operator=(const CBase64&) = delete;

    // Returns the text length, 4 * ceil(count / 3), or 0 on failure.
    virtual size_t Encode(const uint8_t* bytes, size_t count);
    // Never rejects: characters outside the alphabet decode like '+', white
    // space is skipped, and every '=' of the text shortens the result by one.
    virtual void Decode(const char* text, size_t count);
    virtual void EncodeString(const char* s);
    virtual void DecodeString(const char* s);
    virtual uint8_t* GetDecoded(size_t& count);
    virtual uint8_t* GetDecodedData();
    virtual char* GetEncoded();
    virtual void ReserveText(size_t size);
    virtual void ReserveData(size_t size);
    virtual void FilterText(const char* text, size_t count);
    virtual void SetData(const uint8_t* bytes, size_t count);
    // block: three data bytes and the count of valid ones (1..3).
    virtual void EncodeBlock(const uint8_t block[4], char out[4]);
    // Returns how many of the three bytes are not 0xFF.
    virtual int DecodeBlock(const uint8_t values[4], uint8_t out[3]);
    virtual void SplitTriple(const uint8_t in[3], uint8_t out[4]);
    virtual void JoinQuad(const uint8_t in[4], uint8_t out[3]);
    virtual bool IsSkipped(char c);

private:
    // Zero-filled buffers; an empty vector stands for no buffer (handed out as null).
    std::vector<uint8_t> m_data;
    std::vector<char> m_text;
    size_t m_dataLength;
    size_t m_textLength;
};

}  // namespace velorin
