// Byte streams that the image codecs read from and write to: an open FILE*
// or a read-only memory buffer. Streams never own what they read.
#pragma once

#include <cstdint>
#include <cstdio>

namespace velorin {

enum VLImageStreamKind {
    kStreamKindNone = -1,
    kStreamKindFile = 0,
    kStreamKindMemory = 1
};

class VLImageIO {
public:
    VLImageIO() : m_kind(kStreamKindNone) {}
    virtual ~VLImageIO() {}

    // Number of whole items read, or -1.
    virtual int Read(void* buffer, uint32_t itemSize, uint32_t count) = 0;
    // Number of items written, or -1.
    virtual int Write(const void* buffer, uint32_t itemSize, uint32_t count) = 0;
    // whence 0 start, 1 current, 2 end; negative result means failure.
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Skip(int64_t count) = 0;
    // Total size in bytes, or -1.
    virtual int64_t Size() = 0;
    // The FILE* or the data pointer, null when there is none.
    virtual void* Handle() = 0;

    int GetKind() const { return m_kind; }

protected:
    int m_kind;
};

class VLImage_FileIO : public VLImageIO {
public:
    explicit VLImage_FileIO(FILE* file) : m_file(file) { m_kind = kStreamKindFile; }

    int Read(void* buffer, uint32_t itemSize, uint32_t count) override;
    int Write(const void* buffer, uint32_t itemSize, uint32_t count) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override;
    int64_t Skip(int64_t count) override;
    int64_t Size() override;
    void* Handle() override { return m_file; }

private:
    FILE* m_file;  // borrowed
};

class VLImage_MemIO : public VLImageIO {
public:
    VLImage_MemIO(const void* data, uint32_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size), m_position(0) {
        m_kind = kStreamKindMemory;
    }

    int Read(void* buffer, uint32_t itemSize, uint32_t count) override;
    // Memory streams are read only: nothing is written.
    int Write(const void* buffer, uint32_t itemSize, uint32_t count) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override;
    int64_t Skip(int64_t count) override;
    int64_t Size() override;
    void* Handle() override { return const_cast<uint8_t*>(m_data); }

private:
    const uint8_t* m_data;  // borrowed
    uint32_t m_size;
    int64_t m_position;     // may lie beyond the end
};

}  // namespace velorin
