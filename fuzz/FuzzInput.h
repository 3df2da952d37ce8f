// Reads typed fields off the front of a fuzz input. Used instead of
// FuzzedDataProvider so that the targets also compile with gcc, in the
// regression replay of test_reader. Reads past the end give zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvath_fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size), m_pos(0) {}

    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t U16() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    // Text up to the next separator (dropped) or the end.
    std::string Field(char separator) {
        std::string text;
        while (m_pos < m_size) {
            const char c = static_cast<char>(m_data[m_pos++]);
            if (c == separator) break;
            text.push_back(c);
        }
        return text;
    }
    const uint8_t* Rest() const { return m_data + m_pos; }
    size_t RestSize() const { return m_size - m_pos; }
    std::string RestText() const { return std::string(reinterpret_cast<const char*>(Rest()), RestSize()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos;
};

}  // namespace korvath_fuzz

// A property of the engine that every input must keep; a breach aborts, so
// libFuzzer keeps the input like a crash.
#define KORVATH_FUZZ_CHECK(condition)                                                           \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
