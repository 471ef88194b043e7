#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "engine/binary_messenger.h"
#include "main/orvina_app.h"
#include "src/utils/chat_actions/query_chat_actions.h"

namespace orvina::test {

// The composition root as the program makes it, for tests that build a
// screen, a component or an action alone, with the library's view 760
// device pixels wide unless told otherwise. messenger and the services must
// outlive it.
class TestApp : public ComposedApp {
public:
    TestApp(
        engine::BinaryMessenger& messenger, PlatformServices services,
        std::function<double()> viewDevicePixelWidth = [] { return 760.0; })
        : ComposedApp(messenger, services, std::move(viewDevicePixelWidth)) {}
};

// Main-chat actions of a test's own on the root's objects: Actions (the
// actions or a subclass) takes extra first, then the actions' arguments.
template <class Actions = QueryChatActions, class... Extra>
std::unique_ptr<Actions> makeQueryChatActions(const ComposedApp& c, Extra&&... extra) {
    return std::make_unique<Actions>(std::forward<Extra>(extra)..., c.platform.clock, c.queryChat, c.recorder,
                                     c.windowFeatures, c.swipable, c.users, c.askAi, c.askAiMenu, c.queryThreads,
                                     c.newestAnswers, c.chatState);
}

}  // namespace orvina::test
