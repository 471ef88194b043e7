#include "src/screen/query/query_screens/settings/settings_screens/general/desktop_features_box.h"

#include <QPointer>
#include <QVBoxLayout>

#include "src/base/error_guard.h"
#include "src/components/boxes/form_box.h"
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
}

void DesktopFeaturesBox::showFacts(const platform::DesktopFacts& facts) {
    delete _rows;
    QList<QWidget*> rows;
    for (const platform::DesktopFeature& f : platform::desktopFeatureStates(facts)) {
        auto* row = new ListRowContainer({.icon = new KitIcon(QStringLiteral("info"), 16, kit::kBright),
                                          .title = f.name,
                                          .subtitle = f.state,
                                          .iconGradient = kit::kBlueTile.stops()});
        row->setAccessibleName(f.line());
        rows << row;
    }
    _rows = new FormBox(rows);
    _column->addWidget(_rows);
    emit shown();
}

}  // namespace orvina
