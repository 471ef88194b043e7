#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace orvina::platform {

// An update check could not be made: no usable feed address, the feed could
// not be fetched, or it did not hold a release. The message names the
// failure, never the feed's query (it carries the user number).
class UpdaterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a check found.
struct UpdateCheckResult {
    enum class Status { upToDate, updateAvailable };
    Status status = Status::upToDate;
    QString currentVersion;
    // The feed's release: its version, its download page, its notes.
    QString latestVersion;
    QUrl downloadUrl;
    QString notes;
};

// Tells the user what a check found and opens the download page when asked.
class UpdateNotice {
public:
    virtual ~UpdateNotice() = default;
    // A found release; a background check shows only this.
    virtual void showUpdateAvailable(const UpdateCheckResult& result) = 0;
    // A check the user asked for found nothing newer.
    virtual void showUpToDate(const UpdateCheckResult& result) = 0;
    // A check the user asked for failed.
    virtual void showFailure(const QString& message) = 0;
};

// A dialog on the screen: "Download" opens the release's page in the browser.
// Every text in it is plain: what the feed says is shown as typed, with no
// links.
class DialogUpdateNotice final : public UpdateNotice {
public:
    // dress, when given, styles each dialog before it opens (the app's look).
    explicit DialogUpdateNotice(std::function<void(QMessageBox&)> dress = {}) : _dress(std::move(dress)) {}
    void showUpdateAvailable(const UpdateCheckResult& result) override;
    void showUpToDate(const UpdateCheckResult& result) override;
    void showFailure(const QString& message) override;
    // The dialog shown last, while it is open.
    QMessageBox* shown() const { return _shown; }

private:
    void open(QMessageBox* box);
    std::function<void(QMessageBox&)> _dress;
    QPointer<QMessageBox> _shown;
};

// The self-updater: reads the update feed, compares its version with ours,
// tells the user and opens the download page. It never downloads or installs
// anything itself.
//
// The feed is a JSON object: {"version": "1.2.0", "url": "https://...",
// "notes": "..."}; "url" is the release's download page (http or https).
class Updater : public QObject {
    Q_OBJECT
public:
    // clock: what the feed's time limits and the scheduled checks are
    // measured on; it must outlive the updater.
    // notice: where results go; a DialogUpdateNotice when null.
    // currentVersion: ours; the program's version when empty.
    explicit Updater(Clock& clock, std::unique_ptr<UpdateNotice> notice = nullptr, QString currentVersion = {},
                     QObject* parent = nullptr);
    ~Updater() override;

    // Where results go from now on; a DialogUpdateNotice when null.
    void setNotice(std::unique_ptr<UpdateNotice> notice);

    // Throws UpdaterError unless the address is https, or http to a loopback
    // host ("null", the value of a missing key, is refused).
    void setFeedUrl(const QString& address);

    // Fetches the feed and compares. A check the user asked for
    // (inBackground false) shows whatever it finds, failures included; a
    // background check shows only a newer release. Throws UpdaterError on a
    // failure, after showing it.
    QCoro::Task<UpdateCheckResult> checkForUpdates(bool inBackground);

    // Runs a background check every interval from now on; 0 stops them.
    void setScheduledCheckInterval(std::chrono::seconds interval);
    std::chrono::seconds scheduledCheckInterval() const { return _interval; }

    // -1, 0 or 1 as version a is older than, the same as or newer than b;
    // dotted numbers, a missing part counts as 0, text after the digits of a
    // part is ignored ("1.2.0-beta" is "1.2.0").
    static int compareVersions(const QString& a, const QString& b);

signals:
    void checkFinished(const orvina::platform::UpdateCheckResult& result);
    void checkFailed(const QString& message);

private:
    QCoro::Task<UpdateCheckResult> fetch();
    void scheduleNext();

    Clock& _clock;
    std::unique_ptr<UpdateNotice> _notice;
    QString _currentVersion;
    QUrl _feedUrl;
    std::chrono::seconds _interval{0};
    TimerHandle _timer;
};

// The library's updater; made on first use, on the system's clock.
Updater& updater();
// Installs another (not owned); nullptr restores the default.
void setUpdater(Updater* updater);

// The program's version (the build's).
QString programVersion();

}  // namespace orvina::platform
