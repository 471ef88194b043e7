#include "platform/deep_links/deep_links.h"

#include "platform/core/core_dumps.h"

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

void DeepLinks::deliverArguments(const QStringList& arguments) {
    for (const QUrl& link : linksIn(arguments)) deliver(link);
}

}  // namespace orvina::platform
