#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;
class QObject;
class QUrl;

namespace orvina {

// Tells the user, in a notice of its own, about a link Orvina was opened
// with and did not use: an argument with a scheme that is no link of ours,
// or an "orvina:" link that is not the sign-in link. One notice at a time:
// links ignored while it is up join it. The console has each one already
// (for a link of ours that is not the sign-in link, this says it there;
// those that join the notice are counted instead, in one line when it
// closes, since a web page can send them by the hundred).
class IgnoredLinkNotice {
public:
    // Listens to the program's link stream for as long as owner lives.
    static void install(QObject* owner);

    // The notice's text for `count` ignored links, the last of them shown.
    static QString text(const QString& lastShown, int count);
    static constexpr const char* kTitle = "Link not used";

    // The notice now up, if one is.
    static QMessageBox* shown();

private:
    static void tell(const QString& shownLink);
};

}  // namespace orvina
