#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

namespace orvina {

struct MainWindowParts;
class ButtonChip;
class OrviUserController;

// The About tab: logo, product name, version, the update check, the web site
// and the way to the feedback form.
class AboutScreen : public QWidget {
    Q_OBJECT
public:
    explicit AboutScreen(const MainWindowParts& parts, QWidget* parent = nullptr);

    ButtonChip* checkForUpdateChip() const { return _check; }

    // Points the updater at the feed with the user's number, checks now
    // (the updater shows what it finds) and checks hourly from then on.
    // Without a loaded environment file it does nothing; errors are dropped.
    static QCoro::Task<> checkForUpdate(std::shared_ptr<OrviUserController> users);
    // The product's web site (environment key OV_WEBSITE_URL, else the default).
    static QString websiteAddress();

private:
    ButtonChip* _check;
    ButtonChip* _website;
    ButtonChip* _feedback;
};

}  // namespace orvina
