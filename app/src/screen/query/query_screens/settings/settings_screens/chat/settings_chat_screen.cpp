#include "src/screen/query/query_screens/settings/settings_screens/chat/settings_chat_screen.h"

#include <QDir>
#include <QLabel>

#include <algorithm>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/hotkey_service/desktop_hotkey_service.h"
#include "platform/hotkey_service/gnome_hotkey_service.h"
#include "platform/hotkey_service/hotkey_refusals.h"
#include "platform/single_instance/command_line_actions.h"
#include "src/components/boxes/form_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/how_to_use_link.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/kit_view.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/model/enums/enum_names.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/store/vorn_helper.h"
#include "src/base/error_guard.h"
#include "src/model/hotkeys/hotkey_labels.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "src/screen/window_parts.h"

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
    kit::TileGradient tile;
};

}  // namespace

QString hotkeyPathText(platform::HotKeyPath path, bool gnome) {
    QString text = platform::hotKeyPathNotice(path);
    if (path != platform::HotKeyPath::commandLine) return text;
    // GNOME before its shortcuts are added: the control below adds them.
    if (gnome)
        text = QStringLiteral(
            "Orvina's hotkeys are not GNOME keyboard shortcuts yet, so they work only while an X11 program is in "
            "front. \"Add the shortcuts\" below makes them work everywhere; or add a shortcut in GNOME's keyboard "
            "settings that runs the command below.");
    for (const platform::CommandLineAction& action : platform::commandLineActions())
        text += QStringLiteral("\n%1: %2").arg(action.what, platform::actionCommand(action));
    return text;
}

namespace {

// A hotkey row's line: that its key is not set and why, where the desktop
// refused it; else the keys the desktop reports for it where its service
// holds the keys (they may differ from the ones set here).
QString hotkeyRowSubtitle(platform::HotKeyService& service, HotkeyType type, const QString& subtitle, bool hasKey) {
    for (const platform::CommandLineAction& action : platform::commandLineActions()) {
        if (hotkeyEnumFromString(action.hotkeyType) != type) continue;
        const QString refusal = platform::HotKeyRefusals::instance().reasonOf(action.name);
        if (hasKey && !refusal.isEmpty()) return subtitle + QStringLiteral("\nNot set: ") + refusal + u'.';
        const QString keys = platform::desktopKeysOfAction(service, action.name);
        if (!keys.isEmpty()) return subtitle + QStringLiteral("\nThe desktop's keys: ") + keys;
    }
    return subtitle;
}

// The room a box's rows need beyond the least (their lines wrap at the
// box's width).
int extraRowHeight(const QList<QWidget*>& rows) {
    constexpr int kLeast = 20;
    constexpr int kSlotWidth = 420;
    constexpr int kBareSlot = 32;
    int extra = kLeast;
    for (QWidget* row : rows)
        if (row->hasHeightForWidth()) extra = std::max(extra, row->heightForWidth(kSlotWidth) - kBareSlot);
    return extra;
}

// GNOME's control: adds Orvina's keyboard shortcuts, or removes them.
QWidget* gnomeShortcutsRow(platform::GnomeHotKeyService& gnome) {
    const bool added = gnome.shortcutsAdded();
    const QString action = added ? QStringLiteral("Remove the shortcuts") : QStringLiteral("Add the shortcuts");
    // The service is the root's: it outlives the page.
    auto* chip = new ButtonChip({.onTap = [added, service = &gnome] {
                                     runDetached(platform::setGnomeShortcutsAdded(!added, service));
                                 },
                                 .label = action,
                                 .theme = ButtonChipTheme::light});
    chip->setObjectName(QStringLiteral("GnomeShortcutsChip"));
    chip->setAccessibleName(action);
    return new ListRowContainer(
        {.icon = new KitIcon(QStringLiteral("gear"), 16, kit::kBright),
         .title = QStringLiteral("GNOME keyboard shortcuts"),
         .subtitle = added ? QStringLiteral("Added: the hotkeys work over every window.")
                           : QStringLiteral("Not added: the hotkeys work only while an X11 program is in front."),
         .iconGradient = kit::TileGradient{0xFF8E8E93, 0xFF48484A}.stops(),
         .trailing = chip,
         .wrapSubtitle = true});
}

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

SettingsChatScreen::SettingsChatScreen(const MainWindowParts& parts, QWidget* parent)
    : RebuildingView(parent),
      _clock(parts.clock),
      _hotKeyService(parts.hotKeys),
      _users(parts.users),
      _hotkeys(parts.hotkeyOperations) {
    setObjectName(QStringLiteral("SettingsChatScreen"));
    _users->listen(this, [this] { rebuild(); });
    // A key the desktop refuses shows as not set once the refusal is known.
    connect(&platform::HotKeyRefusals::instance(), &platform::HotKeyRefusals::changed, this, [this] { rebuild(); });
    // On GNOME the page follows the user's answer about its shortcuts.
    if (platform::GnomeHotKeyService* gnome = platform::gnomeHotKeyService(_hotKeyService))
        connect(gnome, &platform::GnomeHotKeyService::agreementChanged, this, [this] { rebuild(); });
    rebuild();
}

void SettingsChatScreen::build(QVBoxLayout* layout) {
    const OrviUserPtr user = _users->orviUser();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);

    static const HotkeyRowEntry entries[] = {
        {"Quick Chat", "Summon AI chat with lightning speed.", "sparkles", HotkeyType::quickChat, kit::kPurpleTile},
        {"Quick Voice", "Ask your questions out loud instead of typing.", "waveform", HotkeyType::quickVoiceChat,
         kit::kRedTile},
        {"Text Actions", "Select your text & summon AI functions.", "pencil", HotkeyType::textAction, kit::kGreenTile},
        {"Screen Capture", "Take a screenshot & ask your questions to AI.", "photo", HotkeyType::visionHotkey,
         kit::kBlueTile},
    };
    // Where the desktop, not this program, holds the keys, the page says so
    // (and, where hotkeys cannot be set from here, what to bind instead).
    platform::GnomeHotKeyService* gnome = platform::gnomeHotKeyService(_hotKeyService);
    if (const QString notice = hotkeyPathText(platform::hotKeyPathOf(_hotKeyService), gnome != nullptr);
        !notice.isEmpty()) {
        auto* label = makeKitLabel(notice, kit::TextRole::dimBody);
        label->setObjectName(QStringLiteral("HotkeyPathNotice"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
        column->addSpacing(12);
    }
    if (gnome) {
        QWidget* row = gnomeShortcutsRow(*gnome);
        column->addWidget(new FormBox({row}, extraRowHeight({row})));
        column->addSpacing(12);
    }
    QList<QWidget*> rows;
    for (const auto& entry : entries) {
        const QString preview = user ? hotkeyPreview(entry.type, user->userHotkeys).value_or(QString()) : QString();
        auto chipRef = std::make_shared<QPointer<ButtonChip>>();
        auto* chip = new ButtonChip({.onTap = [hotkeys = _hotkeys, chipRef,
                                               type = entry.type] { hotkeys->openRecordDialogFrom(*chipRef, type); },
                                     .secondaryText = preview,
                                     .theme = ButtonChipTheme::ghost});
        *chipRef = chip;
        chip->setAccessibleName(QString::fromUtf8(entry.title));
        rows << new ListRowContainer(
            {.icon = new KitIcon(QString::fromUtf8(entry.icon), 16, kit::kBright),
             .title = QString::fromUtf8(entry.title),
             .subtitle = hotkeyRowSubtitle(_hotKeyService, entry.type, QString::fromUtf8(entry.subtitle), !preview.isEmpty()),
             .iconGradient = entry.tile.stops(),
             .trailing = chip,
             .link = HotkeyTypeGeneralExt::howToUseWidget(entry.type),
             .wrapSubtitle = true});
    }
    column->addWidget(new FormBox({rows[0], rows[1]}, extraRowHeight({rows[0], rows[1]})));
    column->addSpacing(12);
    column->addWidget(new FormBox({rows[2]}, extraRowHeight({rows[2]})));
    column->addSpacing(12);
    column->addWidget(new FormBox({rows[3]}, extraRowHeight({rows[3]})));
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
        {.icon = new KitIcon(QStringLiteral("document"), 16, kit::kBright),
         .title = QStringLiteral("Export All Chat History"),
         .subtitle = _exportMessage.isEmpty() ? std::optional<QString>() : std::optional<QString>(_exportMessage),
         .iconGradient = kit::TileGradient{0xFF8E8E93, 0xFF48484A}.stops(),
         .trailing = _exportChip,
         .wrapSubtitle = true});
    column->addWidget(new FormBox({exportRow}, _exportMessage.isEmpty() ? 0 : extraRowHeight({exportRow})));
    column->addStretch();

    layout->addWidget(settingsScrollList(body, 12));
}

QCoro::Task<ExportResult> SettingsChatScreen::exportAll() {
    QPointer<SettingsChatScreen> self(this);
    platform::Clock& clock = _clock;
    const QString userNo = _users->getOrviUserNo();
    VornHelper store;
    const QList<ThreadPtr> threads = co_await store.getThreadsByType(userNo);
    const ExportResult result =
        co_await DirectoryOperations(clock).exportData(chatHistoryExportText(threads));
    if (self) {
        QString message;
        if (result.status == ExportResult::Status::Written)
            message = QStringLiteral("Exported to ") + QDir::toNativeSeparators(result.path);
        else if (result.status == ExportResult::Status::Failed)
            message = QStringLiteral("Export failed: ") + result.error;
        if (message != self->_exportMessage) {
            self->_exportMessage = message;
            self->rebuild();
        }
    }
    co_return result;
}

}  // namespace orvina
