#include "src/components/keyring_wait_notice.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/auth/token_store.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/kit_view.h"

namespace orvina {

KeyringWaitNotice::KeyringWaitNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("keyringWaitNotice"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    _words = makeKitLabel(waitingText(), kit::TextRole::dimBody);
    _words->setObjectName(QStringLiteral("startupWaitReason"));
    _words->setAlignment(Qt::AlignCenter);
    _words->setWordWrap(false);  // one line each: a wrapped label in a centred column was cut short
    layout->addWidget(_words);
    ButtonChipArgs args;
    args.label = QStringLiteral("Continue without the keyring");
    args.onTap = [] { platform::KeyringWait::instance().continueWithout(); };
    args.minWidth = 120;
    args.height = 32;
    _continue = new ButtonChip(std::move(args));
    _continue->setObjectName(QStringLiteral("continueWithoutKeyring"));
    layout->addWidget(_continue, 0, Qt::AlignHCenter);
    auto& wait = platform::KeyringWait::instance();
    connect(&wait, &platform::KeyringWait::waitingChanged, this, &KeyringWaitNotice::follow);
    setVisible(wait.waiting());
}

void KeyringWaitNotice::follow(bool waiting) {
    const bool wentOn = !waiting && platform::KeyringWait::instance().gaveUp();
    _words->setText(wentOn ? wentOnText() : waitingText());
    _continue->setVisible(waiting);
    setVisible(waiting || wentOn);
}

}  // namespace orvina
