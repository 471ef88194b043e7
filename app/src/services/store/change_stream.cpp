#include "src/services/store/change_stream.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace orvina {

ChangeStream::ChangeStream() : _state(std::make_shared<State>()) {}

quint64 ChangeStream::listen(QObject* context, Listener fn) {
    const quint64 id = _state->nextId++;
    _state->listeners.push_back({id, context, std::move(fn)});
    return id;
}

void ChangeStream::cancel(quint64 id) {
    auto& l = _state->listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [id](const Entry& e) { return e.id == id; }), l.end());
}

int ChangeStream::listenerCount() const {
    return static_cast<int>(std::count_if(_state->listeners.begin(), _state->listeners.end(),
                                          [](const Entry& e) { return !e.context.isNull(); }));
}

void ChangeStream::add(const QString& event) { sender().add(event); }

ChangeStream::Sender ChangeStream::sender() const { return Sender(_state); }

void ChangeStream::Sender::add(const QString& event) const {
    std::weak_ptr<State> weak = _state;
    if (weak.expired()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, event] {
            if (auto state = weak.lock()) deliver(state, event);
        },
        Qt::QueuedConnection);
}

void ChangeStream::deliver(const std::shared_ptr<State>& state, const QString& event) {
    // Drop listeners whose context is gone, then call a snapshot so a listener
    // may start or stop listening while the event is delivered.
    auto& l = state->listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [](const Entry& e) { return e.context.isNull(); }), l.end());
    const auto snapshot = l;
    for (const auto& e : snapshot) {
        const bool stillListening =
            std::any_of(state->listeners.begin(), state->listeners.end(), [&](const Entry& x) { return x.id == e.id; });
        if (stillListening && e.context) e.fn(event);
    }
}

}  // namespace orvina
