#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// The IEEE 802.3 CRC-32 (the one zlib computes: reflected polynomial
// 0xEDB88320, preset and final xor 0xFFFFFFFF), computed by libdeflate's
// folding implementation.
class Crc32 {
public:
    // CRC of bytes[offset .. offset + length - 1].
    static std::uint32_t compute(const void* bytes, std::size_t offset, std::size_t length);
};

}  // namespace vorn
