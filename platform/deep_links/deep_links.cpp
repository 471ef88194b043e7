#include "platform/deep_links/deep_links.h"

#include <QRegularExpression>

#include "platform/core/console.h"
#include "platform/core/core_dumps.h"
#include "platform/core/display_text.h"
#include "platform/single_instance/launch_handover.h"

namespace orvina::platform {

QString DeepLinks::scheme() { return QStringLiteral("orvina"); }

DeepLinks& DeepLinks::instance() {
    static DeepLinks links;
    return links;
}

QList<QUrl> DeepLinks::linksIn(const QStringList& arguments) {
    QList<QUrl> links;
    for (const QString& argument : arguments) {
        // Only "orvina:..." texts; a file name or an option never becomes a link.
        if (argument.size() <= scheme().size() + 1 ||
            !argument.startsWith(scheme() + QLatin1Char(':'), Qt::CaseInsensitive))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == scheme()) links.append(url);
    }
    return links;
}

bool DeepLinks::deliver(const QUrl& uri) {
    if (!uri.isValid() || uri.scheme() != scheme()) return false;
    // A sign-in link carries a token.
    keepSecretsOutOfCoreDumps();
    emit uriReceived(uri);
    return true;
}

namespace {

constexpr qsizetype kMostShown = 120;

// Cut first, then made safe: the marks the cut leaves open are closed
// before the "…" (a pair of UTF-16 units is never split).
QString shownText(const QString& text) {
    if (text.size() <= kMostShown) return displaySafeText(text);
    const qsizetype kept = text.at(kMostShown - 1).isHighSurrogate() ? kMostShown - 1 : kMostShown;
    return displaySafeText(text.left(kept)) + QChar(0x2026);
}

}  // namespace

QString DeepLinks::shownForm(const QUrl& link) {
    return shownText(link.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
}

QList<DeepLinks::Ignored> DeepLinks::ignoredIn(const QStringList& arguments) {
    // "scheme:" as RFC 3986 writes one; a path ("/x", "./x:y") is none.
    static const QRegularExpression schemed(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QList<Ignored> ignored;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--action")) {
            ++i;  // its name
            continue;
        }
        if (argument.startsWith(QLatin1String("--action=")) ||
            argument.startsWith(QLatin1String(kActivationTokenOption)) || !linksIn({argument}).isEmpty())
            continue;
        const bool link = schemed.match(argument).hasMatch();
        ignored.append({link ? shownForm(QUrl(argument)) : shownText(argument), link});
    }
    return ignored;
}

QString DeepLinks::ignoredLine(const Ignored& ignored) {
    if (ignored.link)
        return QStringLiteral("Orvina: the link \"%1\" is not one Orvina takes; it was ignored.").arg(ignored.shown);
    return QStringLiteral("Orvina: the argument \"%1\" is not a link or an option Orvina takes; it was ignored.")
        .arg(ignored.shown);
}

void DeepLinks::deliverArguments(const QStringList& arguments) {
    for (const QUrl& link : linksIn(arguments)) deliver(link);
    for (const Ignored& ignored : ignoredIn(arguments)) {
        Console::print(ignoredLine(ignored));
        emit argumentIgnored(ignored.shown, ignored.link);
    }
}

}  // namespace orvina::platform
