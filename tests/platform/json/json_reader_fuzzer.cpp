// libFuzzer entry for the JSON reader (see tests/platform/json/CMakeLists.txt).
#include "tests/platform/json/json_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvina::test::jsonfuzz::readAll(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
