// What a symbol decoder hands back from its error correction and bit-stream parser, the bit
// reader the parsers share, and the table of Extended Channel Interpretations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/VLObject.h"

namespace zxing {

namespace pdf417 {
class PDF417ResultMetadata;
}
namespace datamatrix {
class DMVersion;
}

typedef velorin::VLRef<velorin::VLArray<unsigned char>> ByteArrayRef;
typedef velorin::ArrayRef<velorin::ArrayRef<unsigned char>> ByteSegmentList;

// A new zero-filled counted byte array of n bytes (a copy of data when given), already held.
ByteArrayRef NewByteArrayOf(size_t n, const void* data = nullptr);

class DecoderResult : public velorin::VLObjectBase {
public:
    DecoderResult(const ByteArrayRef& rawBytes, const std::string& text);
    DecoderResult(const ByteArrayRef& rawBytes, const std::string& text, const ByteSegmentList& byteSegments,
                  const std::string& ecLevel);
    DecoderResult(const ByteArrayRef& rawBytes, const std::string& text, const ByteSegmentList& byteSegments,
                  const std::string& ecLevel, int32_t parityByte, int32_t modeAndSequence);
    ~DecoderResult() override;

    ByteArrayRef GetRawBytes() const { return m_rawBytes; }
    const std::string& GetText() const { return m_text; }
    const ByteSegmentList& GetByteSegments() const { return m_byteSegments; }
    std::string GetECLevel() const { return m_ecLevel; }
    int32_t GetCodewordCount() const { return m_codewordCount; }
    void SetCodewordCount(int32_t value) { m_codewordCount = value; }
    int32_t GetErrorsCorrected() const { return m_errorsCorrected; }
    void SetErrorsCorrected(int32_t value) { m_errorsCorrected = value; }
    int32_t GetErasures() const { return m_erasures; }
    void SetErasures(int32_t value) { m_erasures = value; }
    // No decoder attaches QR metadata; the readers test it.
    const void* GetQRMetaData() const { return m_qrMetaData; }
    int32_t GetParityByte() const { return m_parityByte; }
    int32_t GetModeAndSequence() const { return m_modeAndSequence; }

    // The metadata and version classes belong to their decoders; these templates are
    // instantiated where the classes are complete.
    template <typename M = pdf417::PDF417ResultMetadata>
    void SetPDF417Metadata(const velorin::VLRef<M>& metadata) {
        m_pdf417Metadata = velorin::VLRef<velorin::VLObjectBase>(metadata.Get());
    }
    template <typename M = pdf417::PDF417ResultMetadata>
    velorin::VLRef<M> GetPDF417Metadata() const {
        return velorin::VLRef<M>(static_cast<M*>(m_pdf417Metadata.Get()));
    }
    template <typename V = datamatrix::DMVersion>
    void SetDataMatrixVersion(const velorin::VLRef<V>& version) {
        m_dataMatrixVersion = velorin::VLRef<velorin::VLObjectBase>(version.Get());
    }
    template <typename V = datamatrix::DMVersion>
    velorin::VLRef<V> GetDataMatrixVersion() const {
        return velorin::VLRef<V>(static_cast<V*>(m_dataMatrixVersion.Get()));
    }

    // "{file id_segment_segment}" before the text when Macro PDF417 metadata with a file id is
    // attached, else the text's bytes. The metadata class supplies GetFileId and GetSegmentIndex.
    template <typename M = pdf417::PDF417ResultMetadata>
    ByteArrayRef GetBytesWithMacroPrefix() const {
        std::string prefix;
        if (const M* metadata = static_cast<const M*>(m_pdf417Metadata.Get())) {
            const std::string fileId = metadata->GetFileId();
            if (!fileId.empty()) {
                const std::string segment = std::to_string(metadata->GetSegmentIndex());
                prefix = "{" + fileId + "_" + segment + "_" + segment + "}";
            }
        }
        return ConcatenateBytes(prefix, m_text);
    }

    // Written directly by the decoders.
    int32_t pdf417Rows;
    int32_t pdf417Columns;
    bool pdf417Flag;
    bool mirrored;
    float pdf417Confidence;
    float pdf417SecondConfidence;
    int32_t dataCodewordCount;

private:
    static ByteArrayRef ConcatenateBytes(const std::string& prefix, const std::string& text);

    ByteArrayRef m_rawBytes;
    std::string m_text;
    ByteSegmentList m_byteSegments;
    std::string m_ecLevel;
    int32_t m_codewordCount;
    int32_t m_errorsCorrected;
    int32_t m_erasures;
    const void* m_qrMetaData;
    int32_t m_parityByte;
    int32_t m_modeAndSequence;
    velorin::VLRef<velorin::VLObjectBase> m_pdf417Metadata;
    velorin::VLRef<velorin::VLObjectBase> m_dataMatrixVersion;
};

// Reads a byte array as a stream of bits, most significant bit first.
class BitSource : public velorin::VLObjectBase {
public:
    explicit BitSource(const ByteArrayRef& bytes, int32_t bitOffset = 0);
    ~BitSource() override;

    // False, consuming nothing, for 0 or more than 32 bits or fewer bits than available.
    bool ReadBits(int32_t numBits, int32_t& result);
    int64_t Available() const;
    int64_t GetByteOffset() const { return m_byteOffset; }
    int32_t GetBitOffset() const { return m_bitOffset; }

private:
    ByteArrayRef m_bytes;
    int64_t m_byteOffset;
    int32_t m_bitOffset;
};

namespace common {

class ECI {
public:
    explicit ECI(int32_t value) : m_value(value) {}
    virtual ~ECI() {}
    int32_t GetValue() const { return m_value; }

private:
    int32_t m_value;
};

class CharacterSetECI : public ECI, public velorin::VLObjectBase {
public:
    CharacterSetECI(int32_t value, const char* name) : ECI(value), m_name(name) {}
    ~CharacterSetECI() override;
    const char* GetName() const { return m_name; }

    // The table entry of a value, or null (values above 899, negative ones included, and gaps).
    static CharacterSetECI* GetCharacterSetECIByValue(int32_t value);

private:
    const char* m_name;
};

}  // namespace common

}  // namespace zxing
