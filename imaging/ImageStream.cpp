/*
 * Gives codecs one way to read and move through either an open FILE* or a block of memory. The
 * file stream passes each call to the C library and shares the position of its FILE*, while the
 * memory stream keeps its own. A successful Seek gives 0 for a file but the new position for
 * memory, so callers should test only for a negative result.
 */
#include "imaging/ImageStream.h"

#include <cstring>

namespace velorin {

int VLImage_FileIO::Read(void* buffer, uint32_t itemSize, uint32_t count) {
    if (!buffer || !m_file) return -1;
    return static_cast<int>(std::fread(buffer, itemSize, count, m_file));
}

int VLImage_FileIO::Write(const void* buffer, uint32_t itemSize, uint32_t count) {
    if (!buffer || !m_file) return -1;
    return static_cast<int>(std::fwrite(buffer, itemSize, count, m_file));
}

int64_t VLImage_FileIO::Seek(int64_t offset, int whence) {
    if (!m_file) return -1;
    return fseeko(m_file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t VLImage_FileIO::Tell() {
    if (!m_file) return -1;
    return static_cast<int64_t>(ftello(m_file));
}

int64_t VLImage_FileIO::Skip(int64_t count) { return Seek(count, SEEK_CUR); }

int64_t VLImage_FileIO::Size() {
    if (!m_file) return -1;
    // The size is found by seeking to the end, so the position is kept and put back for the next
    // read.
    const int64_t here = Tell();
    if (here < 0 || fseeko(m_file, 0, SEEK_END) != 0) return -1;
    const int64_t size = Tell();
    fseeko(m_file, static_cast<off_t>(here), SEEK_SET);
    return size;
}

int VLImage_MemIO::Read(void* buffer, uint32_t itemSize, uint32_t count) {
    if (!buffer || !m_data) return -1;
    if (count == 0 || itemSize == 0) return 0;
    // A position beyond the end counts as nothing left, which keeps the subtraction from wrapping.
    const uint64_t remaining = m_position < static_cast<int64_t>(m_size) ? m_size - static_cast<uint64_t>(m_position) : 0;
    uint64_t whole = remaining / itemSize;
    if (whole > count) whole = count;
    uint64_t bytes = whole * itemSize;
    // With 10 bytes left, a read of 3 items of 4 bytes copies all 10, moves to the end and returns
    // 2.
    if (whole < count) bytes = remaining;  // a partial item is copied, then the stream ends
    if (bytes) std::memcpy(buffer, m_data + m_position, static_cast<size_t>(bytes));
    m_position = whole < count ? static_cast<int64_t>(m_size) : m_position + static_cast<int64_t>(bytes);
    return static_cast<int>(whole);
}

int VLImage_MemIO::Write(const void* buffer, uint32_t, uint32_t count) {
    if (!buffer || !m_data) return -1;
    return static_cast<int>(count);
}

int64_t VLImage_MemIO::Seek(int64_t offset, int whence) {
    if (!m_data) return -1;
    const int64_t base = whence == SEEK_CUR ? m_position : whence == SEEK_END ? static_cast<int64_t>(m_size) : 0;
    int64_t target = 0;
    // A target past the end is accepted, and the next read there returns 0.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    m_position = target;
    return target;
}

int64_t VLImage_MemIO::Tell() { return m_data ? m_position : -1; }

int64_t VLImage_MemIO::Skip(int64_t count) { return Seek(count, SEEK_CUR); }

int64_t VLImage_MemIO::Size() { return m_size; }

}  // namespace velorin
