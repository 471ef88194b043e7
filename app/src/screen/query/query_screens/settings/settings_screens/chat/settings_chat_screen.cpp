#include "src/screen/query/query_screens/settings/settings_screens/chat/settings_chat_screen.h"

#include <QPointer>
#include <QVBoxLayout>

#include "src/components/boxes/form_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/how_to_use_link.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/model/enums/enum_names.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/store/vorn_helper.h"
#include "src/base/error_guard.h"
#include "src/model/hotkeys/hotkey_labels.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "src/base/registry.h"

namespace orvina {

namespace {

// The map-text form: "{", entries "key: value" joined by ", ", "}".
QString mapText(const QList<std::pair<QString, QString>>& entries) {
    QStringList parts;
    for (const auto& [k, v] : entries) parts << k + QStringLiteral(": ") + v;
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

QString contentOrNull(const MessageModelPtr& message, ContentTypes type) {
    if (!message) return QStringLiteral("null");
    const QString* v = message->messageContents.get(ContentTypesExtension::mapKey(type));
    return v ? *v : QStringLiteral("null");
}

QString itemText(const ThreadItemPtr& item) {
    MessageModelPtr selected;
    if (item->selectedMessageIndex >= 0 && item->selectedMessageIndex < item->messages.size())
        selected = item->messages[int(item->selectedMessageIndex)];
    const QString data =
        mapText({{QStringLiteral("message"), contentOrNull(selected, ContentTypes::message)},
                 {QStringLiteral("message_clipboard"), contentOrNull(selected, ContentTypes::clipboard)},
                 {QStringLiteral("message_prompt"), contentOrNull(selected, ContentTypes::prompt)}});
    return mapText(
        {{QStringLiteral("message_owner"), enumName(item->messageOwner)},
         {QStringLiteral("message_data"), data},
         {QStringLiteral("message_time"), selected ? QString::number(selected->messageTime) : QStringLiteral("null")}});
}

struct HotkeyRowEntry {
    const char* title;
    const char* subtitle;
    const char* icon;
    HotkeyType type;
    QRgb from, to;
};

}  // namespace

QString chatHistoryExportText(const QList<ThreadPtr>& threads) {
    QList<std::pair<QString, QString>> entries;
    for (int t = 0; t < threads.size(); ++t) {
        const ThreadPtr& thread = threads[t];
        QList<std::pair<QString, QString>> items;
        for (int i = 0; i < thread->threadItems.size(); ++i)
            items.push_back({QString::number(i), itemText(thread->threadItems[i])});
        entries.push_back({QString::number(t), mapText({{QStringLiteral("thread_title"), thread->threadTitle},
                                                        {QStringLiteral("thread_items"), mapText(items)}})});
    }
    return mapText(entries);
}

SettingsChatScreen::SettingsChatScreen(QWidget* parent) : RebuildingView(parent) {
    setObjectName(QStringLiteral("SettingsChatScreen"));
    Registry::instance().find<OrviUserController>().listen(this, [this] { rebuild(); });
    rebuild();
}

void SettingsChatScreen::build(QVBoxLayout* layout) {
    const OrviUserPtr user = Registry::instance().find<OrviUserController>().orviUser();
    _hotkeyChips.clear();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);

    static const HotkeyRowEntry entries[] = {
        {"Quick Chat", "Summon AI chat with lightning speed.", "sparkles", HotkeyType::quickChat, 0xFF7B61FF,
         0xFF3C2A9E},
        {"Quick Voice", "Ask your questions out loud instead of typing.", "waveform", HotkeyType::quickVoiceChat,
         0xFFFF375F, 0xFFA0213B},
        {"Text Actions", "Select your text & summon AI functions.", "pencil", HotkeyType::textAction, 0xFF34C759,
         0xFF1E7A36},
        {"Screen Capture", "Take a screenshot & ask your questions to AI.", "photo", HotkeyType::visionHotkey,
         0xFF0A84FF, 0xFF0050A0},
    };
    QList<QWidget*> rows;
    for (const auto& entry : entries) {
        const QString preview = user ? hotkeyPreview(entry.type, user->userHotkeys).value_or(QString()) : QString();
        auto chipRef = std::make_shared<QPointer<ButtonChip>>();
        auto* chip = new ButtonChip(
            {.onTap = [chipRef, type = entry.type] { HotkeyOperations::openRecordDialogFrom(*chipRef, type); },
             .secondaryText = preview,
             .theme = ButtonChipTheme::ghost});
        *chipRef = chip;
        chip->setAccessibleName(QString::fromUtf8(entry.title));
        _hotkeyChips << chip;
        rows << new ListRowContainer(
            {.icon = new KitIcon(QString::fromUtf8(entry.icon), 16, kit::bright),
             .title = QString::fromUtf8(entry.title),
             .subtitle = QString::fromUtf8(entry.subtitle),
             .iconGradient = QGradientStops{{0.0, QColor::fromRgba(entry.from)}, {1.0, QColor::fromRgba(entry.to)}},
             .trailing = chip,
             .link = HotkeyTypeGeneralExt::howToUseWidget(entry.type)});
    }
    column->addWidget(new FormBox({rows[0], rows[1]}, 20));
    column->addSpacing(12);
    column->addWidget(new FormBox({rows[2]}, 20));
    column->addSpacing(12);
    column->addWidget(new FormBox({rows[3]}, 20));
    column->addWidget(new LineWidget(12));

    _exportChip = new ButtonChip(
        {.onTap =
             [this] {
                 runDetached([](SettingsChatScreen* self) -> QCoro::Task<> { co_await self->exportAll(); }(this));
             },
         .label = QStringLiteral("Export"),
         .highlight = true,
         .theme = ButtonChipTheme::light});
    auto* exportRow = new ListRowContainer(
        {.icon = new KitIcon(QStringLiteral("document"), 16, kit::bright),
         .title = QStringLiteral("Export All Chat History"),
         .subtitle = _exportMessage.isEmpty() ? std::optional<QString>() : std::optional<QString>(_exportMessage),
         .iconGradient = QGradientStops{{0.0, QColor::fromRgba(0xFF8E8E93)}, {1.0, QColor::fromRgba(0xFF48484A)}},
         .trailing = _exportChip});
    column->addWidget(new FormBox({exportRow}));
    column->addStretch();

    layout->addWidget(settingsScrollList(body, 12));
}

QCoro::Task<ExportResult> SettingsChatScreen::exportAll() {
    QPointer<SettingsChatScreen> self(this);
    const QString userNo = Registry::instance().find<OrviUserController>().getOrviUserNo();
    VornHelper store;
    const QList<ThreadPtr> threads = co_await store.getThreadsByType(userNo);
    const ExportResult result = co_await DirectoryOperations().exportDatas(chatHistoryExportText(threads));
    if (self) {
        const QString message = result.ok() ? QString() : QStringLiteral("Export failed: ") + result.error;
        if (message != self->_exportMessage) {
            self->_exportMessage = message;
            self->rebuild();
        }
    }
    co_return result;
}

}  // namespace orvina
