#include "vorn/crc32.h"

#include <libdeflate.h>

namespace vorn {

std::uint32_t Crc32::compute(const void* bytes, std::size_t offset, std::size_t length) {
    return libdeflate_crc32(0, static_cast<const unsigned char*>(bytes) + offset, length);
}

}  // namespace vorn
