#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvina::test {

// One object on the accessibility bus.
struct AtspiRef {
    QString service;
    QString path;
    bool operator==(const AtspiRef&) const = default;
};

// What a walk reads of one object.
struct AtspiNode {
    AtspiRef ref;
    QString role;  // AT-SPI's role name: "push button", "check box", "text"...
    QString name;
    QStringList actions;
    QList<unsigned> states;  // AT-SPI state numbers that are set
    QRect extents;           // on the screen; empty when it has none
    bool hasState(unsigned state) const { return states.contains(state); }
};

// An object with everything under it.
struct AtspiTree {
    AtspiNode node;
    QList<AtspiTree> children;
};

// One event an application sent on the bus, as a screen reader receives it.
struct AtspiEvent {
    QString member;  // "StateChanged", "PropertyChange"...
    QString kind;    // "showing", "accessible-name"...
    int detail1 = 0;
    AtspiRef source;
};

class AtspiEventSink;

// A client of the real AT-SPI bus that reads this very process's tree. Every
// call is asynchronous and waited for on the event loop, because the answers
// come from Qt's bridge running on this same thread.
class AtspiClient {
public:
    static constexpr unsigned kStateChecked = 4;
    static constexpr unsigned kStateEditable = 7;
    static constexpr unsigned kStateEnabled = 8;
    static constexpr unsigned kStateFocusable = 11;
    static constexpr unsigned kStateFocused = 12;
    static constexpr unsigned kStateModal = 16;
    static constexpr unsigned kStateSelected = 23;
    static constexpr unsigned kStateShowing = 25;

    // Connects to the accessibility bus of the session; nullopt when none
    // answers.
    static std::optional<AtspiClient> connect();

    // This process's application object, once the bridge has registered it.
    std::optional<AtspiRef> ownApplication(int timeoutMs = 10000);
    QList<AtspiRef> children(const AtspiRef& ref);
    AtspiNode read(const AtspiRef& ref);
    // Every object under ref, depth first.
    QList<AtspiNode> walk(const AtspiRef& ref);
    AtspiTree tree(const AtspiRef& ref);
    bool doAction(const AtspiRef& ref, int index);
    QString text(const AtspiRef& ref);

    // Registers with the registry as a listener for events of that type
    // (AT-SPI's form, "object:state-changed:showing"), as a screen reader
    // does: applications send those events only while someone listens. The
    // events of that interface received from then on are kept, in order.
    bool listen(const QString& eventType);
    // The events received since listen() or the last take, which are dropped.
    QList<AtspiEvent> takeEvents();

private:
    explicit AtspiClient(QDBusConnection bus) : _bus(std::move(bus)) {}
    std::optional<QDBusMessage> call(const AtspiRef& ref, const QString& interface, const QString& method,
                                     const QVariantList& args = {});
    QDBusConnection _bus;
    std::shared_ptr<AtspiEventSink> _sink;
};

}  // namespace orvina::test
