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
    // the program's own path first, are welcome); every other argument that
    // is not an option a launch hands over is said on the console once and
    // told through argumentIgnored.
    void deliverArguments(const QStringList& arguments);

    // The links among arguments, in order.
    static QList<QUrl> linksIn(const QStringList& arguments);

    // An argument of a launch that is neither the program's path, one of the
    // options a launch hands over ("--action", the activation token), nor
    // one of our links.
    struct Ignored {
        QString shown;      // as it may be shown: see shownForm
        bool link = false;  // it names a scheme ("https://...", an "orvina:" text that is no link)
    };
    static QList<Ignored> ignoredIn(const QStringList& arguments);
    // A link as the console and the window show it: without its query and
    // fragment (a link may carry a token), made safe to show, at most 120
    // characters.
    static QString shownForm(const QUrl& link);
    // The console line for an ignored argument or link.
    static QString ignoredLine(const Ignored& ignored);

signals:
    // A link arrived; listeners that start later do not see earlier ones.
    void uriReceived(const QUrl& uri);
    // deliverArguments found an argument it ignored (and said so on the
    // console).
    void argumentIgnored(const QString& shown, bool link);
};

}  // namespace orvina::platform
