// The Macro PDF417 control block of one symbol: where it stands in a file split over several
// symbols.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"

namespace zxing {
namespace pdf417 {

class PDF417ResultMetadata : public velorin::VLObjectBase {
public:
    PDF417ResultMetadata() : m_segmentIndex(-1), m_segmentCount(0), m_lastSegment(false) {}
    ~PDF417ResultMetadata() override;

    int32_t GetSegmentIndex() const { return m_segmentIndex; }
    void SetSegmentIndex(int32_t value) { m_segmentIndex = value; }
    // 0 when the symbol does not give it.
    int32_t GetSegmentCount() const { return m_segmentCount; }
    void SetSegmentCount(int32_t value) { m_segmentCount = value; }
    // Three decimal digits per file-ID codeword.
    const std::string& GetFileId() const { return m_fileId; }
    void SetFileId(const std::string& value) { m_fileId = value; }
    // The optional fields' codewords as read: designators and field data.
    std::vector<int32_t> GetOptionalData() const { return m_optionalData; }
    void SetOptionalData(const std::vector<int32_t>& value) { m_optionalData = value; }
    bool IsLastSegment() const { return m_lastSegment; }
    void SetLastSegment(bool value) { m_lastSegment = value; }

private:
    int32_t m_segmentIndex;
    int32_t m_segmentCount;
    std::string m_fileId;
    std::vector<int32_t> m_optionalData;
    bool m_lastSegment;
};

}  // namespace pdf417
}  // namespace zxing
