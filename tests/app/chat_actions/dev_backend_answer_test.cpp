#include "tests/app/chat_actions/chat_actions_fixture.h"

#include "platform/env/env_file.h"
#include "src/model/enums/enum_names.h"
#include "src/services/rest_api_constants.h"
#include "tests/support/dev_backend_process.h"

using namespace orvina;
using namespace orvina::test;

// A question asked in the main window, answered by the development backend
// through its relay and provider, lands in the stored thread: read back
// after the user's box was closed and opened again.
TEST_F(ChatActionsFixture, DevelopmentBackendsAnswerIsStoredAndSurvivesReopeningTheStore) {
    DevBackendProcess backend({"--id-token", "tok"});
    ASSERT_TRUE(backend.isRunning());
    platform::Env::load(backend.envFile());
    RestApiConstants::resetCache();

    // One model of each stream format.
    const QString question = QStringLiteral("How do I brew café au lait? ☕");
    const QString expected = DevBackendProcess::answerTo(question);
    for (AIModel model : {AIModel::gpt35, AIModel::claudeHaiku, AIModel::gemini}) {
        SCOPED_TRACE(enumNameStd(model));
        const QString no = QStringLiteral("E2E-") + enumName(model);
        const ThreadPtr thread = makeThread(no);
        thread->threadAIModel = model;
        show(thread);
        chat->chatTextController().setText(question);
        runTask(actions->messageTypeRouter());
        settleAnswer();
        for (int i = 0; i < 500 && !chat->messageFlowText().isEmpty(); ++i) advance(std::chrono::milliseconds(1));

        runTask(vorn::Vorn().box<Thread>(VornHelper::threadBoxName("A1"))->close());
        const ThreadPtr reread = stored(no);
        ASSERT_NE(reread, nullptr);
        ASSERT_EQ(reread->threadItems.size(), 2);
        EXPECT_NE(reread, shown());
        EXPECT_EQ(textOf(shownOf(reread->threadItems[0])), question);
        EXPECT_EQ(textOf(shownOf(reread->threadItems[1])), expected);
        EXPECT_EQ(reread->threadItems[1]->messageOwner, MessageOwner::bot);
        EXPECT_EQ(reread->threadAIModel, model);
    }

    platform::Env::unload();
    RestApiConstants::resetCache();
}
