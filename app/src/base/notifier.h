#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

namespace orvina {

// Base of every controller that views watch. notify() with no ids reaches
// every listener; notify({"x"}) reaches only the listeners registered under "x".
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void notify(const QStringList& ids = {}) { emit changed(ids); }

    // Runs fn on every announcement meant for id (or, with an empty id, on
    // announcements to all). The connection ends with context.
    QMetaObject::Connection listen(QObject* context, std::function<void()> fn, const QString& id = {}) {
        return connect(this, &Notifier::changed, context, [fn = std::move(fn), id](const QStringList& ids) {
            if (ids.isEmpty() || (!id.isEmpty() && ids.contains(id))) fn();
        });
    }

signals:
    // Empty list: everyone.
    void changed(const QStringList& ids);
};

}  // namespace orvina
