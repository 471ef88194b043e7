#include "main/root_view.h"

namespace orvina {

RootView::RootView(engine::BinaryMessenger& messenger, QWidget* parent) : QWidget(parent), _messenger(messenger) {
    setObjectName(QStringLiteral("RootView"));
}

}  // namespace orvina
