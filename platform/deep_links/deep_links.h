#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace orvina::platform {

// The stream of links into the application ("orvina:" URIs). They come from
// the program's command line (the desktop opens the program with the link as
// its argument) and from later launches, which the single-instance server
// forwards to the running program. Only links with our scheme are passed on.
class DeepLinks : public QObject {
    Q_OBJECT
public:
    // The scheme the desktop entry registers for us.
    static QString scheme();

    // The one stream of the library.
    static DeepLinks& instance();

    // Passes uri on when it has our scheme; returns whether it did.
    bool deliver(const QUrl& uri);
    // Passes on every argument that is one of our links (program arguments,
    // the program's own path first, are welcome: other texts are skipped).
    void deliverArguments(const QStringList& arguments);

    // The links among arguments, in order.
    static QList<QUrl> linksIn(const QStringList& arguments);

signals:
    // A link arrived; listeners that start later do not see earlier ones.
    void uriReceived(const QUrl& uri);
};

}  // namespace orvina::platform
