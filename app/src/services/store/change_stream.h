#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orvina {

// A broadcast stream of texts with asynchronous delivery: add() posts the
// event to the event loop; when it is delivered it reaches the listeners
// present at that moment, in the order they started listening. An event
// delivered while nobody listens is lost.
class ChangeStream {
    struct State;

public:
    using Listener = std::function<void(const QString& event)>;

    ChangeStream();
    ChangeStream(const ChangeStream&) = delete;
    ChangeStream& operator=(const ChangeStream&) = delete;

    // Listens until cancel(id) or until context is destroyed.
    quint64 listen(QObject* context, Listener fn);
    void cancel(quint64 id);
    int listenerCount() const;

    void add(const QString& event);

    // A handle that adds events to this stream, also after the stream is
    // gone (then nothing happens): for work that may outlive its owner.
    class Sender {
    public:
        void add(const QString& event) const;

    private:
        friend class ChangeStream;
        explicit Sender(std::weak_ptr<State> state) : _state(std::move(state)) {}
        std::weak_ptr<State> _state;
    };
    Sender sender() const;

private:
    struct Entry {
        quint64 id;
        QPointer<QObject> context;
        Listener fn;
    };
    struct State {
        std::vector<Entry> listeners;
        quint64 nextId = 1;
    };
    static void deliver(const std::shared_ptr<State>& state, const QString& event);
    std::shared_ptr<State> _state;
};

}  // namespace orvina
