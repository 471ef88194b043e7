#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "src/model/chat/query_chat_element.h"
#include "src/model/orvi_user/orvi_user.h"

namespace orvina {

namespace platform {
class Clock;
}
class ButtonChip;
class CustomMacosPopupButton;
class MacosTextField;
class OrviUserController;
class QueryChatActions;
class QueryChatElementController;
class QueryThreadsOperations;
class WindowFeaturesController;

// The labels of the panel's two choice lists, in enumeration order.
QStringList creativityLabels();
QStringList modelLabels();

// The panel at the right of the chat page where the current thread's title,
// creativity, model and instructions are edited, or the thread deleted.
// Every change goes to the store first, then to the chat controller. Made
// anew on each opening: the text boxes start empty and show the thread's
// values as placeholders.
class ThreadSettingsArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 304;
    static constexpr int kControlWidth = 264;
    static constexpr int kTitleLimit = 20;

    // clock (which times its fields), chat and windowFeatures must outlive the panel.
    ThreadSettingsArea(platform::Clock& clock, QueryChatElementController& chat,
                       WindowFeaturesController& windowFeatures, std::shared_ptr<OrviUserController> users,
                       std::shared_ptr<QueryChatActions> actions,
                       std::shared_ptr<QueryThreadsOperations> threadsOperations, QueryChatElementPtr element,
                       OrviUserPtr user, QWidget* parent = nullptr);
    ~ThreadSettingsArea() override;

    // The chat page hands over the current element on each of its updates.
    void setChatElement(QueryChatElementPtr element);
    void setUser(OrviUserPtr user) { _user = std::move(user); }

    MacosTextField* titleField() const { return _title; }
    MacosTextField* instructionsField() const { return _instructions; }
    CustomMacosPopupButton* creativityButton() const { return _creativity; }
    CustomMacosPopupButton* modelButton() const { return _model; }
    ButtonChip* closeChip() const { return _close; }
    ButtonChip* deleteChip() const { return _delete; }

    // The actions behind the controls.
    void titleChanged(const QString& text);
    void instructionsChanged(const QString& text);
    void creativityChosen(int index);
    void modelChosen(int index);
    void deleteButtonBuild();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    ThreadPtr thread() const;

    QueryChatElementPtr _element;
    OrviUserPtr _user;
    QueryChatElementController& _chat;
    WindowFeaturesController& _windowFeatures;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<QueryChatActions> _actions;
    std::shared_ptr<QueryThreadsOperations> _threadsOperations;

    QWidget* _titleBox = nullptr;
    QWidget* _instructionsBox = nullptr;
    MacosTextField* _title = nullptr;
    MacosTextField* _instructions = nullptr;
    CustomMacosPopupButton* _creativity = nullptr;
    CustomMacosPopupButton* _model = nullptr;
    ButtonChip* _close = nullptr;
    ButtonChip* _delete = nullptr;
    bool _isTitleBoxHovered = false;
    bool _isInstructionsBoxHovered = false;
};

}  // namespace orvina
