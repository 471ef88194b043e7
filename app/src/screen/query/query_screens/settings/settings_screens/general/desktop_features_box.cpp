#include "src/screen/query/query_screens/settings/settings_screens/general/desktop_features_box.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "src/base/error_guard.h"
#include "src/components/boxes/form_box.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/list/list_rows.h"

namespace orvina {

namespace {

QCoro::Task<> askDesktop(QPointer<DesktopFeaturesBox> box) {
    const platform::DesktopFacts facts = co_await platform::currentDesktopFacts();
    if (box) box->showFacts(facts);
}

}  // namespace

DesktopFeaturesBox::DesktopFeaturesBox(QWidget* parent) : QWidget(parent), _column(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("DesktopFeaturesBox"));
    setAccessibleName(QStringLiteral("This desktop"));
    _column->setContentsMargins(0, 0, 0, 0);
    runDetached(askDesktop(QPointer<DesktopFeaturesBox>(this)));
    // The rows follow the desktop's services coming and going.
    connect(&platform::DesktopFactsWatcher::instance(), &platform::DesktopFactsWatcher::changed, this,
            [this] { runDetached(askDesktop(QPointer<DesktopFeaturesBox>(this))); });
}

void DesktopFeaturesBox::showFacts(const platform::DesktopFacts& facts) {
    _facts = facts;
    delete _rows;
    _keystrokeToggle = nullptr;
    QList<QWidget*> rows;
    const QList<platform::DesktopFeature> features = platform::desktopFeatureStates(facts);
    for (qsizetype i = 0; i < features.size(); ++i) {
        const platform::DesktopFeature& f = features[i];
        // On Wayland the copy key goes through the desktop only when the
        // user turns it on here.
        BlueToggle* toggle = nullptr;
        if (i == platform::kKeystrokeCopyFeature && facts.desktop != platform::WaylandDesktop::none) {
            toggle = new BlueToggle([this](bool on) { switchKeystrokeCopy(on); }, facts.keystrokeCopyOn);
            toggle->setAccessibleName(f.name);
            _keystrokeToggle = toggle;
        }
        auto* row = new ListRowContainer({.icon = new KitIcon(QStringLiteral("info"), 16, kit::kBright),
                                          .title = f.name,
                                          .subtitle = f.state,
                                          .iconGradient = kit::kBlueTile.stops(),
                                          .trailing = toggle});
        row->setAccessibleName(f.line());
        rows << row;
    }
    _rows = new FormBox(rows);
    _column->addWidget(_rows);
    emit shown();
}

void DesktopFeaturesBox::switchKeystrokeCopy(bool on) {
    platform::setKeystrokeCopyOnWayland(on);
    platform::DesktopFacts facts = _facts;
    facts.keystrokeCopyOn = on;
    // The rows are made anew once the toggle's own click has ended.
    QTimer::singleShot(0, this, [this, facts] { showFacts(facts); });
}

}  // namespace orvina
