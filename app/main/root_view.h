#pragma once

#include <QWidget>

#include "engine/binary_messenger.h"

namespace orvina {

// The root of the library's view tree.
class RootView : public QWidget {
    Q_OBJECT
public:
    RootView(engine::BinaryMessenger& messenger, QWidget* parent = nullptr);

    engine::BinaryMessenger& messenger() { return _messenger; }

private:
    engine::BinaryMessenger& _messenger;
};

}  // namespace orvina
