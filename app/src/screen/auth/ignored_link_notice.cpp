#include "src/screen/auth/ignored_link_notice.h"

#include <QMessageBox>
#include <QUrl>

#include "platform/core/console.h"
#include "platform/core/dialogs_in_turn.h"
#include "platform/deep_links/deep_links.h"
#include "src/components/dialog/kit_dialog_look.h"
#include "src/screen/auth/sign_in_link.h"

namespace orvina {

namespace {

QPointer<QMessageBox>& current() {
    static QPointer<QMessageBox> box;
    return box;
}

bool isSignInLink(const QUrl& uri) {
    return uri.host().compare(SignInLinkGate::host(), Qt::CaseInsensitive) == 0 && uri.path() == SignInLinkGate::path();
}

}  // namespace

QString IgnoredLinkNotice::text(const QString& lastShown, int count) {
    if (count <= 1)
        return QStringLiteral("Orvina was opened with a link it does not take, so nothing was done with it:\n\n%1")
            .arg(lastShown);
    return QStringLiteral("Orvina was opened with %1 links it does not take, so nothing was done with them. The "
                          "last one:\n\n%2")
        .arg(count)
        .arg(lastShown);
}

QMessageBox* IgnoredLinkNotice::shown() { return current().data(); }

void IgnoredLinkNotice::tell(const QString& shownLink) {
    QPointer<QMessageBox>& box = current();
    if (box) {
        const int count = box->property("orvinaCount").toInt() + 1;
        box->setProperty("orvinaCount", count);
        box->setText(text(shownLink, count));
        return;
    }
    box = new QMessageBox(QMessageBox::Information, QString::fromLatin1(kTitle), text(shownLink, 1), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("ignoredLinkNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Links of ours that joined it were not said one by one: their count is.
    QObject::connect(box, &QMessageBox::finished, [box = box.data()] {
        const int unsaid = box->property("orvinaUnsaid").toInt();
        if (unsaid > 0)
            platform::Console::print(
                QStringLiteral("Orvina: %1 more links it does not take came while its notice was up; they were "
                               "ignored.")
                    .arg(unsaid));
    });
    box->setTextFormat(Qt::PlainText);
    box->setProperty("orvinaCount", 1);
    dressInKitLook(*box);
    platform::showInTurn(box);
}

void IgnoredLinkNotice::install(QObject* owner) {
    auto& links = platform::DeepLinks::instance();
    QObject::connect(&links, &platform::DeepLinks::argumentIgnored, owner, [](const QString& shown, bool link) {
        if (link) tell(shown);
    });
    QObject::connect(&links, &platform::DeepLinks::uriReceived, owner, [](const QUrl& uri) {
        if (isSignInLink(uri)) return;
        const platform::DeepLinks::Ignored ignored{platform::DeepLinks::shownForm(uri), true};
        // A web page can send such links by the hundred: while the notice is
        // up they join it and are counted, not said one by one.
        if (QMessageBox* box = current())
            box->setProperty("orvinaUnsaid", box->property("orvinaUnsaid").toInt() + 1);
        else
            platform::Console::print(platform::DeepLinks::ignoredLine(ignored));
        tell(ignored.shown);
    });
}

}  // namespace orvina
