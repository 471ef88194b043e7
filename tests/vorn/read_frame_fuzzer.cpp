// libFuzzer entry for the frame decoder (see tests/vorn/CMakeLists.txt).
#include "tests/vorn/read_frame_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    vorn::test::decodeAll(bytes);
    // The same bytes again with their checksums made right, so the fuzzer
    // reaches the value decoder and not only the checksum test.
    vorn::test::fixChecksums(bytes);
    vorn::test::decodeAll(bytes);
    return 0;
}
