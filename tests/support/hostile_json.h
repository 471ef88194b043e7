#pragma once

#include <string>
#include <vector>

namespace orvina::test {

// JSON texts a hostile or broken server may send, for every reader of JSON
// that comes from outside. Each must be refused with a clear error.
struct HostileJson {
    const char* name;
    std::string bytes;
    const char* why;  // a phrase the error names
};

inline std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

inline std::vector<HostileJson> hostileJsonInputs() {
    const std::string deep = nested(150'000);
    return {
        {"deep after a key", "{\"error\":" + deep + ",\"x\":1}", "nested deeper than 256"},
        {"deep as the last key", "{\"x\":1,\"error\":" + deep + "}", "nested deeper than 256"},
        {"50 MB", "{\"x\":\"" + std::string(50u * 1000 * 1000, 'a') + "\"}", "too large"},
        {"invalid UTF-8", "{\"error\":\"t\xFF\xFEw\",\"users\":[]}", "not valid UTF-8"},
        {"a number out of range", "{\"expiresIn\":1e999,\"users\":[]}", "a number is out of range (at byte 18)"},
    };
}

}  // namespace orvina::test
