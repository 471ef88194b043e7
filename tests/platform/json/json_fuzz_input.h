#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/bounded_json.h"

// Inputs for fuzzing the JSON reader: one of each shape the program reads
// from outside (the user record, the sign-in service's answers, a provider's
// stream lines, the platform list), and the checks every input must pass.
namespace orvina::test::jsonfuzz {

inline std::vector<std::string> seeds() {
    return {
        // The user record.
        R"({"userAccountCreatedDate":{"_seconds":1700000000,"_nanoseconds":0},"userAccountIsActive":true,)"
        R"("userEmail":"developer@orvina.invalid","userName":"Orvina Developer","userNo":"dev-user-1",)"
        R"("userActionStats":{"DAILY":{},"MONTHLY":{"chat":3},"YEARLY":{},"TOTAL":{}},"userHotkeys":[],)"
        R"("userSettings":[{"settingType":"bool","settingName":"menuBarIcon","settingValue":true},)"
        R"({"settingType":"aiModel","settingName":"aiModel","settingValue":"claudeHaiku"}],"userPhoto":"",)"
        R"("userPrompts":[{"promptNo":"p1","promptTitle":"Fix \u00e9","promptText":"a\nb","order":1.5}]})",
        // Sign-in answers and an error answer.
        R"({"idToken":"eyJ.x.y","refreshToken":"r-1","expiresIn":"3600","localId":"dev-user-1"})",
        R"({"id_token":"eyJ.x.y","refresh_token":"r-2","expires_in":"3600","user_id":"u"})",
        R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN","errors":[]}})",
        // Stream lines (the JSON after "data: ") in the three providers' forms.
        R"({"choices":[{"delta":{"content":"Hel"},"index":0,"finish_reason":null}]})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo \ud83d\ude00"}})",
        R"([{"candidates":[{"content":{"parts":[{"text":"Hi"}],"role":"model"}}]})",
        R"({"error":{"type":"overloaded_error","message":"busy"}})",
        // The platform list.
        R"([{"ID":1,"Platform":"Mail","Type":"app","PlatformId":"com.mail","WebsiteUrl":"https://x.invalid",)"
        R"("Category":"c","Tags":"t","FirstButton":"Reply","FirstButtonTooltip":"","FirstButtonAction":"a",)"
        R"("FirstButtonActionType":"prompt"},{"ID":18446744073709551615,"Platform":null}])",
        // Numbers at and past the edges of the value types.
        R"([1e999,-1e999,1e-999,18446744073709551616,-9223372036854775809,0.1e308,4.9e-324])",
    };
}

[[noreturn]] inline void broken(const char* what, std::string_view input) {
    std::fprintf(stderr, "JSON reader check failed: %s (input of %zu bytes)\n", what, input.size());
    std::abort();
}

// Reads the input as both JSON types and checks the result: a value, or an
// error naming the source and a byte offset within the text; a value written
// out again reads back the same. Never a crash, an exception or a read past
// the input (the programs that run this use ASan and UBSan).
template <class Json>
void readOne(std::string_view input, const platform::json::Limits& limits) {
    const auto read = platform::json::readAs<Json>(input, "the fuzzed text", limits);
    if (!read) {
        if (read.error.rfind("the fuzzed text ", 0) != 0) broken("the error does not name its source", input);
        const auto at = read.error.rfind("(at byte ");
        if (at == std::string::npos && read.error.find("too large") == std::string::npos)
            broken("the error names no byte offset", input);
        if (at != std::string::npos && std::strtoull(read.error.c_str() + at + 9, nullptr, 10) > input.size() + 1)
            broken("the byte offset is past the text", input);
        return;
    }
    const std::string again = read.value->dump();
    const auto reread = platform::json::readAs<Json>(again, "the fuzzed text");
    if (!reread) broken("a value written out does not read back", input);
    // NaN is never read, so values compare equal to themselves.
    if (*reread.value != *read.value) broken("a value written out reads back different", input);
}

inline void readAll(std::string_view input) {
    readOne<nlohmann::ordered_json>(input, {});
    readOne<nlohmann::json>(input, {});
    // Small limits, so the fuzzer meets the depth and size refusals too.
    readOne<nlohmann::ordered_json>(input, platform::json::Limits{8, 4096});
}

}  // namespace orvina::test::jsonfuzz
