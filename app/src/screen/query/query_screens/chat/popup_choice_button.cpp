#include "src/screen/query/query_screens/chat/popup_choice_button.h"

#include <QPointer>

#include "src/components/kit_icon.h"
#include "src/components/list/list_rows.h"
#include "src/components/menu/section_menu_dialog.h"
#include "src/components/overlay/popup_service.h"

namespace orvina {

namespace {

QString labelOf(const PopupChoiceArgs& args) {
    if (!args.selected || *args.selected < 0 || *args.selected >= args.labels.size()) return {};
    return args.labels.at(*args.selected);
}

}  // namespace

PopupChoiceButton::PopupChoiceButton(PopupChoiceArgs args, QWidget* parent)
    : ButtonChip({.onTap = {},
                  .trailing = new KitIcon(QStringLiteral("chevron_up_down"), 16, kit::dim),
                  .label = labelOf(args),
                  .highlight = true,
                  .theme = args.theme,
                  .minWidth = args.width,
                  .height = args.height},
                 parent),
      _args(std::move(args)) {
    if (!_args.labels.isEmpty()) _onTap = [this] { openMenu(); };
    setFocusPolicy(_args.labels.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
}

void PopupChoiceButton::setSelected(std::optional<int> selected) {
    _args.selected = selected;
    setLabel(labelOf(_args));
}

bool PopupChoiceButton::isMenuOpen() const { return _menu != nullptr; }

void PopupChoiceButton::openMenu() {
    if (_menu || _args.labels.isEmpty()) return;
    QList<QWidget*> rows;
    for (int i = 0; i < _args.labels.size(); ++i) {
        auto* row = new ListMenuButton(nullptr, _args.labels[i], [this, i] { choose(i); }, _args.selected == i,
                                       nullptr, _args.width);
        rows << row;
    }
    auto* menu = new SectionMenuDialog(rows, _args.width);
    menu->setObjectName(QStringLiteral("PopupChoiceMenu"));
    menu->setFixedHeight(16 + 32 * int(rows.size()));
    PopupPlacement placement;
    placement.target = this;
    placement.targetAnchor = Qt::AlignLeft | Qt::AlignTop;
    placement.followerAnchor = Qt::AlignLeft | Qt::AlignTop;
    placement.offset = QPoint(0, -8 - 32 * qMax(0, _args.selected.value_or(0)));
    _menu = PopupService::open(this, menu, {.placement = placement});
}

void PopupChoiceButton::choose(int index) {
    if (!_menu) return;
    QPointer<PopupChoiceButton> self(this);
    if (auto* route = qobject_cast<PopupRoute*>(_menu.data())) route->dismiss();
    _menu = nullptr;
    if (self && _args.onChanged) {
        auto fn = _args.onChanged;
        fn(index);
    }
}

}  // namespace orvina
