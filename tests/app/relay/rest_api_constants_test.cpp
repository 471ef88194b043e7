#include <gtest/gtest.h>

#include "platform/env/env_file.h"
#include "src/services/rest_api_constants.h"

using orvina::FirebaseOptionsClass;
using orvina::RestApiConstants;
using orvina::platform::Env;
using orvina::platform::EnvError;

namespace {

class RestApiConstantsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Env::unload();
        RestApiConstants::resetCache();
    }
    void TearDown() override {
        Env::unload();
        RestApiConstants::resetCache();
    }
};

}  // namespace

TEST_F(RestApiConstantsTest, EachGetterReadsItsKeyOnceAndKeepsIt) {
    Env::loadFromMap({{"OV_ASSISTANT_API_URL", "https://a/relay"},
                      {"OV_ASSISTANT_QUOTA_API_URL", "https://a/quota"},
                      {"OV_ASSISTANT_COMPLETIONS_API_URL", "https://a/completions"},
                      {"OV_AUTH_SIGNIN_API_URL", "https://a/signin"}});
    EXPECT_EQ(RestApiConstants::API_LINK_ASSISTANT(), "https://a/relay");
    EXPECT_EQ(RestApiConstants::API_LINK_ASSISTANT_QUOTA(), "https://a/quota");
    EXPECT_EQ(RestApiConstants::API_LINK_ASSISTANT_COMPLETIONS(), "https://a/completions");
    Env::loadFromMap({{"OV_ASSISTANT_API_URL", "https://b/relay"}, {"OV_AUTH_SIGNIN_API_URL", "https://b/signin"}});
    // Read before the change: kept. First read after it: the new file.
    EXPECT_EQ(RestApiConstants::API_LINK_ASSISTANT(), "https://a/relay");
    EXPECT_EQ(RestApiConstants::API_LINK_AUTH_SIGNIN(), "https://b/signin");
}

TEST_F(RestApiConstantsTest, AnAddressInTheClearFailsEachUse) {
    Env::loadFromMap(
        {{"OV_ASSISTANT_API_URL", "http://a.example/relay"}, {"OV_VISION_API_URL", "http://127.0.0.1:9/v"}});
    for (int i = 0; i < 2; ++i) EXPECT_THROW(RestApiConstants::API_LINK_ASSISTANT(), EnvError);
    EXPECT_EQ(RestApiConstants::API_LINK_VISION(), "http://127.0.0.1:9/v");
}

TEST_F(RestApiConstantsTest, MissingKeyIsTheTextNull) {
    Env::loadFromMap({});
    EXPECT_EQ(RestApiConstants::API_LINK_SYSTEM_UPDATE(), "null");
    EXPECT_EQ(RestApiConstants::API_LINK_VISION(), "null");
    EXPECT_EQ(FirebaseOptionsClass::firebaseConfig().apiKey, "null");
}

TEST_F(RestApiConstantsTest, UseBeforeLoadFailsAndIsTriedAgain) {
    EXPECT_THROW(RestApiConstants::API_LINK_DICTATION(), EnvError);
    EXPECT_THROW(FirebaseOptionsClass::firebaseConfig(), EnvError);
    Env::loadFromMap({{"OV_DICTATION_API_URL", "https://a/dictation"}});
    EXPECT_EQ(RestApiConstants::API_LINK_DICTATION(), "https://a/dictation");
}

TEST_F(RestApiConstantsTest, FirebaseOptionsComeFromTheirKeys) {
    Env::loadFromMap({{"API_KEY", "k"},
                      {"APP_ID", "app"},
                      {"MESSAGING_SENDER_ID", "sender"},
                      {"PROJECT_ID", "proj"},
                      {"AUTH_DOMAIN", "dom"},
                      {"STORAGE_BUCKET", "bucket"},
                      {"Sentry_DNS", "https://dsn"}});
    const auto o = FirebaseOptionsClass::firebaseConfig();
    EXPECT_EQ(o.apiKey, "k");
    EXPECT_EQ(o.appId, "app");
    EXPECT_EQ(o.messagingSenderId, "sender");
    EXPECT_EQ(o.projectId, "proj");
    EXPECT_EQ(o.authDomain, "dom");
    EXPECT_EQ(o.storageBucket, "bucket");
    EXPECT_EQ(o.measurementId, "");
    EXPECT_EQ(RestApiConstants::SENTRY_DNS(), "https://dsn");
}
