#include "platform/updater/updater.h"

#include "platform/core/error_guard.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "platform/auth/auth_options.h"
#include "platform/core/dialog_look.h"
#include "platform/http/http_client.h"

#ifndef ORVINA_VERSION
#define ORVINA_VERSION "0.0.0"
#endif

namespace orvina::platform {

namespace {

// A feed is a few hundred bytes; anything far larger is not one.
constexpr qsizetype kMaxFeedBytes = 64 * 1024;
constexpr std::size_t kMaxFeedDepth = 8;

Updater* gUpdater = nullptr;

QString feedText(const nlohmann::json& feed, const char* key) {
    const auto it = feed.find(key);
    if (it == feed.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

bool isWebPage(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

http::Headers jsonAccept() { return {{QStringLiteral("Accept"), QStringLiteral("application/json")}}; }

// Runs a scheduled background check; its failure only ends that check.
QCoro::Task<> backgroundCheck(QPointer<Updater> updater) {
    if (!updater) co_return;
    try {
        co_await updater->checkForUpdates(true);
    } catch (...) {
        logFailure(QStringLiteral("The scheduled update check"), std::current_exception());
    }
}

}  // namespace

QString programVersion() { return QStringLiteral(ORVINA_VERSION); }

namespace {

// A notice whose every text is shown as typed: a feed's notes or version are
// never read as rich text, so they can offer no link (a file: or orvina: one
// least of all) and change no layout.
QMessageBox* plainNotice(QMessageBox::Icon icon, const QString& text, const QString& details = {}) {
    auto* box = new QMessageBox(icon, QStringLiteral("Software Update"), text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) box->setInformativeText(details);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->pixmap().isNull()) label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    dressDialog(*box);
    return box;
}

}  // namespace

void DialogUpdateNotice::showUpdateAvailable(const UpdateCheckResult& result) {
    QMessageBox* box = plainNotice(QMessageBox::Information,
                                   QStringLiteral("A new version of Orvina is available: %1 (you have %2).")
                                       .arg(result.latestVersion, result.currentVersion),
                                   result.notes);
    QPushButton* download = box->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    const QUrl page = result.downloadUrl;
    QObject::connect(download, &QPushButton::clicked, [page] { QDesktopServices::openUrl(page); });
    open(box);
}

void DialogUpdateNotice::showUpToDate(const UpdateCheckResult& result) {
    QMessageBox* box =
        plainNotice(QMessageBox::Information,
                    QStringLiteral("You're up to date: Orvina %1 is the newest version.").arg(result.currentVersion));
    open(box);
}

void DialogUpdateNotice::showFailure(const QString& message) {
    QMessageBox* box =
        plainNotice(QMessageBox::Warning, QStringLiteral("Could not check for updates: %1").arg(message));
    open(box);
}

void DialogUpdateNotice::open(QMessageBox* box) {
    if (_dress) _dress(*box);
    _shown = box;
    box->open();
}

Updater::Updater(Clock& clock, std::unique_ptr<UpdateNotice> notice, QString currentVersion, QObject* parent)
    : QObject(parent),
      _clock(clock),
      _notice(notice ? std::move(notice) : std::make_unique<DialogUpdateNotice>()),
      _currentVersion(currentVersion.isEmpty() ? programVersion() : std::move(currentVersion)) {}

Updater::~Updater() { _timer.cancel(); }

void Updater::setNotice(std::unique_ptr<UpdateNotice> notice) {
    _notice = notice ? std::move(notice) : std::make_unique<DialogUpdateNotice>();
}

void Updater::setFeedUrl(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!isSecureOrLoopbackUrl(url))
        throw UpdaterError("the update feed address must be https (or http to a loopback host)");
    _feedUrl = url;
}

int Updater::compareVersions(const QString& a, const QString& b) {
    static const QRegularExpression leadingDigits(QStringLiteral("^\\d+"));
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    auto part = [](const QStringList& parts, qsizetype i) -> qulonglong {
        if (i >= parts.size()) return 0;
        const auto match = leadingDigits.match(parts[i]);
        return match.hasMatch() ? match.captured().left(18).toULongLong() : 0;
    };
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qulonglong l = part(left, i), r = part(right, i);
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

QCoro::Task<UpdateCheckResult> Updater::fetch() {
    if (_feedUrl.isEmpty()) throw UpdaterError("no update feed address is set");
    const QString host = _feedUrl.host();
    http::Response response;
    try {
        // The feed's own cap, so an endless feed stops there, not at the
        // general body cap.
        http::Request request;
        request.url = _feedUrl;
        request.headers = jsonAccept();
        request.limits.maxBodyBytes = kMaxFeedBytes;
        response = co_await http::send(_clock, std::move(request));
    } catch (const http::HttpError& error) {
        // A feed cut at its cap did arrive; it is too large, not out of reach.
        if (error.kind() == http::Failure::TooLarge)
            throw UpdaterError("the update feed at " + host.toStdString() + " is too large (more than " +
                               std::to_string(kMaxFeedBytes / 1024) + " KiB)");
        throw UpdaterError("the update feed at " + host.toStdString() + " could not be reached");
    }
    if (response.status != 200)
        throw UpdaterError("the update feed at " + host.toStdString() + " answered status " +
                           std::to_string(response.status));
    if (response.body.size() > kMaxFeedBytes) throw UpdaterError("the update feed is too large");
    // Refuses deep nesting before it is built.
    const auto depthLimit = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (static_cast<std::size_t>(depth) > kMaxFeedDepth) throw UpdaterError("the update feed is not a release");
        return true;
    };
    const nlohmann::json feed = nlohmann::json::parse(response.body.begin(), response.body.end(), depthLimit, false);
    if (!feed.is_object()) throw UpdaterError("the update feed is not a release");

    UpdateCheckResult result;
    result.currentVersion = _currentVersion;
    result.latestVersion = feedText(feed, "version").trimmed();
    result.downloadUrl = QUrl(feedText(feed, "url"), QUrl::StrictMode);
    result.notes = feedText(feed, "notes");
    if (result.latestVersion.isEmpty() || !result.latestVersion.front().isDigit())
        throw UpdaterError("the update feed names no version");
    const bool newer = compareVersions(result.latestVersion, _currentVersion) > 0;
    // Only a web page is ever opened, never a file or another program's link.
    if (newer && !isWebPage(result.downloadUrl)) throw UpdaterError("the update feed names no download page");
    result.status = newer ? UpdateCheckResult::Status::updateAvailable : UpdateCheckResult::Status::upToDate;
    co_return result;
}

QCoro::Task<UpdateCheckResult> Updater::checkForUpdates(bool inBackground) {
    QPointer<Updater> self(this);
    UpdateCheckResult result;
    try {
        result = co_await fetch();
    } catch (const UpdaterError& error) {
        if (self) {
            if (!inBackground) _notice->showFailure(QString::fromStdString(error.what()));
            emit checkFailed(QString::fromStdString(error.what()));
        }
        throw;
    }
    if (!self) co_return result;
    if (result.status == UpdateCheckResult::Status::updateAvailable)
        _notice->showUpdateAvailable(result);
    else if (!inBackground)
        _notice->showUpToDate(result);
    emit checkFinished(result);
    co_return result;
}

void Updater::setScheduledCheckInterval(std::chrono::seconds interval) {
    _interval = interval.count() > 0 ? interval : std::chrono::seconds(0);
    scheduleNext();
}

void Updater::scheduleNext() {
    _timer.cancel();
    _timer = {};
    if (_interval.count() == 0) return;
    _timer = _clock.after(_interval, this, [this] {
        QCoro::connect(backgroundCheck(this), this, [] {});
        scheduleNext();
    });
}

Updater& updater() {
    // Lives as long as the process, as does its clock.
    static SystemClock* system = new SystemClock;
    static Updater* fallback = new Updater(*system);
    return gUpdater ? *gUpdater : *fallback;
}

void setUpdater(Updater* updater) { gUpdater = updater; }

}  // namespace orvina::platform
