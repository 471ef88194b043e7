#include "tests/app/chat_actions/chat_actions_fixture.h"

#include <QFile>

#include "platform/env/env_file.h"
#include "platform/screen_capture/screen_capturer.h"
#include "src/model/enums/enum_names.h"
#include "src/services/rest_api_constants.h"
#include "tests/support/dev_backend_process.h"
#include "tests/support/fake_screen_capturer.h"

using namespace orvina;
using namespace orvina::test;

// A question about a screen capture, answered by the development backend
// through its vision relay and provider, lands in the stored thread with the
// capture's path: read back after the user's box was closed and opened again.
TEST_F(ChatActionsFixture, CaptureQuestionIsAnsweredThroughTheVisionRelayAndStored) {
    DevBackendProcess backend({"--id-token", "tok"});
    ASSERT_TRUE(backend.isRunning());
    platform::Env::load(backend.envFile());
    RestApiConstants::resetCache();
    FakeScreenCapturer capturer;
    capturer.image = QImage(2, 2, QImage::Format_RGB32);
    capturer.image->fill(Qt::red);

    const QString question = QStringLiteral("What colour is this?");
    const QString expected = DevBackendProcess::answerTo(question);
    // One image model of each stream format.
    for (ImageModel model : {ImageModel::gpt4v, ImageModel::geminiv}) {
        SCOPED_TRACE(enumNameStd(model));
        auto user = std::make_shared<OrviUser>(*users->orviUser());
        user->userSettings = {{UserSettingType::bool_, "menuBarIcon", Json(true)},
                              {UserSettingType::imageModel, "imageModel", model}};
        users->changeUser(user);
        const QString no = QStringLiteral("CAP-") + enumName(model);
        show(makeThread(no));

        clock.inner.advance(std::chrono::milliseconds(1));
        const std::optional<QString> path = runTask(platform::captureScreenRegionToCache(clock));
        ASSERT_TRUE(path.has_value());
        strip->addSwipableVisionContentItem(*path);
        chat->chatTextController().setText(question);
        runTask(actions->messageTypeRouter());
        settleAnswer();
        for (int i = 0; i < 500 && !chat->messageFlowText().isEmpty(); ++i) advance(std::chrono::milliseconds(1));

        runTask(vorn::Vorn().box<Thread>(VornHelper::threadBoxName("A1"))->close());
        const ThreadPtr reread = stored(no);
        ASSERT_NE(reread, nullptr);
        ASSERT_EQ(reread->threadItems.size(), 2);
        const MessageModelPtr asked = shownOf(reread->threadItems[0]);
        EXPECT_EQ(textOf(asked), question);
        EXPECT_EQ(asked->messageContents.value("visionContent"), compactJsonText(Json::array({jsonString(*path)})));
        EXPECT_EQ(textOf(shownOf(reread->threadItems[1])), expected);
        EXPECT_EQ(reread->threadItems[1]->messageOwner, MessageOwner::bot);
        QFile::remove(*path);
    }

    platform::Env::unload();
    RestApiConstants::resetCache();
}
