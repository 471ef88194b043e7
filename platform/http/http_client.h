#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

class QNetworkAccessManager;
class QNetworkReply;

// The one HTTP layer of the library, over QNetworkAccessManager. Every request
// gets a manager of its own, certificate checks stay on, and only http and
// https URLs are served. A GET follows redirects within its origin only;
// other methods follow none. The head, bodies and streamed lines are capped;
// a compressed body is inflated here, piece by piece under the same caps.
// Every request has a time limit for its connection and head, a whole-body
// request one for all of it, and a streamed reply may set an idle limit. A
// transport failure (no connection, refused TLS, a broken body, a cap or a
// time limit passed, a refused redirect) is an HttpError; any status the
// server sends is a normal result.
namespace orvina::platform::http {

using Headers = std::vector<std::pair<QString, QString>>;     // sent in this order
using FormFields = std::vector<std::pair<QString, QString>>;  // encoded in this order

// What ended a transfer early.
enum class Failure {
    None,
    Transport,  // connection, TLS or protocol failure
    TooLarge,   // the body or one streamed line passed its cap
    Redirect,   // a redirect to another origin (or scheme) was refused
    Stalled,    // no byte arrived for the reply's idle limit
    Aborted,    // stopped by the caller
    TimedOut,   // the head, or a whole-body answer, did not come within its time limit
};

// A transport failure. The message names the failure and the host only, never
// the path, query, headers or body (they may carry keys).
class HttpError : public std::runtime_error {
public:
    explicit HttpError(const QString& message, Failure kind = Failure::Transport)
        : std::runtime_error(message.toStdString()), _kind(kind) {}
    Failure kind() const { return _kind; }

private:
    Failure _kind;
};

inline constexpr qint64 kDefaultMaxBodyBytes = qint64{32} * 1024 * 1024;
inline constexpr qint64 kDefaultMaxLineBytes = qint64{4} * 1024 * 1024;
// Time limits where a request sets none: connecting, sending and the head of
// a whole-body request (send() and its kin), the same for a streamed one
// (start(), postStreamed(); long enough for a model that thinks before it
// answers), and all of a whole-body request.
inline constexpr std::chrono::milliseconds kDefaultHeadLimit{20'000};
inline constexpr std::chrono::milliseconds kDefaultStreamHeadLimit{90'000};
inline constexpr std::chrono::milliseconds kDefaultTotalLimit{120'000};

// Caps on one request's answer.
struct Limits {
    // Body bytes held at once: the whole body for send(), the bytes not yet
    // taken as lines for a streamed reply.
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    // One line of a body read with nextLine().
    qint64 maxLineBytes = kDefaultMaxLineBytes;
    // A reply that receives no byte for this long, counted from the start of
    // the request, fails as Stalled (on the request's clock). Zero: no limit.
    std::chrono::milliseconds idleLimit{0};
    // The head must arrive this long after the start of the request (or after
    // the last progress of its upload), or the request fails as TimedOut.
    // Zero: kDefaultHeadLimit, or kDefaultStreamHeadLimit for a streamed reply.
    std::chrono::milliseconds headLimit{0};
    // For send() and its kin: the whole answer must have arrived this long
    // after the request was sent (its upload's last progress). Zero:
    // kDefaultTotalLimit. A streamed reply has none.
    std::chrono::milliseconds totalLimit{0};
};

struct Response {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The first header of that name (compared without case), or empty.
    QByteArray header(const QByteArray& name) const;
    QString text() const { return QString::fromUtf8(body); }
};

// One part of a multipart/form-data body: a text field, or a file streamed
// from disk when filePath is set.
struct MultipartPart {
    QString name;
    QByteArray value;
    QString filePath;
    QString fileName;
    QString contentType;

    static MultipartPart field(QString name, QByteArray value);
    // fileName defaults to the last segment of the path.
    static MultipartPart file(QString name, QString path,
                              QString contentType = QStringLiteral("application/octet-stream"), QString fileName = {});
};

struct Request {
    QByteArray method = "GET";
    QUrl url;
    Headers headers;
    QByteArray body;
    std::vector<MultipartPart> multipart;  // when not empty, the body is these parts
    Limits limits;
    // Qt's transfer time-out (no progress for this long fails the request); zero: none.
    std::chrono::milliseconds transferTimeout{0};
};

// application/x-www-form-urlencoded in UTF-8: every byte but ALPHA, DIGIT,
// '-', '.', '_' and '~' is percent-encoded ('+', '&', '=' included), a space
// becomes '+'.
QByteArray encodeForm(const FormFields& fields);

// UTF-8 to UTF-16 with U+FFFD in place of each invalid sequence (the longest
// start of a valid sequence counts as one), as the Unicode standard advises.
QString decodeUtf8Lossy(QByteArrayView bytes);

// One event of a body read as lines.
struct LineEvent {
    enum class Kind { Line, Error, End };
    Kind kind = Kind::End;
    QString text;                     // the line (without its terminator), or the error message
    Failure failure = Failure::None;  // for an Error event: what ended the transfer
};

struct Inflater;

// A response read as it arrives. Lines end at "\n", "\r\n" or "\r"; each
// whole line is decoded as UTF-8 (each invalid sequence becomes U+FFFD), so a
// line or a character split across network chunks arrives whole. A transfer
// that fails (transport, a cap passed, the idle limit) gives an Error event
// followed by End, and is aborted. Held by shared_ptr; dropping the last
// reference aborts the transfer.
class StreamedReply : public QObject, public std::enable_shared_from_this<StreamedReply> {
    Q_OBJECT
public:
    ~StreamedReply() override;

    // A reply that has already ended with this status and an empty body; it
    // may be read any number of times.
    static std::shared_ptr<StreamedReply> finishedEmpty(int status);

    bool headArrived() const { return _headArrived; }
    bool isFinished() const { return _finished; }
    // The status once the head arrived, 0 before.
    int status() const { return _status; }
    const QList<std::pair<QByteArray, QByteArray>>& headers() const { return _headers; }
    // The transport failure that ended the transfer, if any.
    const std::optional<QString>& failure() const { return _failure; }
    Failure failureKind() const { return _failureKind; }

    // Completes when the head arrives (true) or the transfer ends without one (false).
    QCoro::Task<bool> waitForHead();
    // The next line of the body; End once the body is done (again on every later call).
    QCoro::Task<LineEvent> nextLine();
    // Waits for the end and gives the rest of the body; throws HttpError on a transport failure.
    QCoro::Task<QByteArray> readAll();
    // Stops the transfer; the reply ends at once.
    void abort();

signals:
    void headReceived();
    void finished();

private:
    friend std::shared_ptr<StreamedReply> startRequest(Clock& clock, Request request, bool whole);
    explicit StreamedReply(Clock* clock);
    void watch(QNetworkReply* reply, const QUrl& url);
    void armTimeLimits(bool whole);
    void findSocket();
    void shutSocket();
    void checkTimeLimits();
    // Takes body bytes as received (inflated first when the answer is compressed).
    bool takeBody(QByteArrayView data);
    bool inflate(QByteArrayView data);
    bool startDecoding();
    static void release(StreamedReply* reply);

    // Resumes the coroutines waiting on this reply, later on the event loop.
    struct ChangeAwaiter {
        StreamedReply* reply;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { reply->_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    void changed();
    void takeHead();
    void takeData();
    void finish(std::optional<QString> failure, Failure kind = Failure::Transport);
    // Ends the transfer at once with this failure, dropping what is buffered.
    void fail(const QString& message, Failure kind);
    void checkIdle();
    // Fails for a line or an unread body over its cap; the bytes before
    // keepUpTo (whole lines) are still given to the reader before the error.
    void failKeepingLines(qsizetype keepUpTo, const QString& message);
    QString lineTooLong() const;
    std::optional<LineEvent> takeLine();

    // The time limits' clock; null only for a reply made already finished.
    Clock* _clock;
    std::unique_ptr<QNetworkAccessManager> _manager;
    QNetworkReply* _reply = nullptr;
    bool _headArrived = false;
    bool _finished = false;
    int _status = 0;
    QList<std::pair<QByteArray, QByteArray>> _headers;
    std::optional<QString> _failure;
    Failure _failureKind = Failure::None;
    bool _failureReported = false;
    QUrl _url;
    Limits _limits;
    qint64 _lastByteMs = 0;
    TimerHandle _idleTimer;
    qint64 _sentMs = 0;  // the start, or the upload's last progress
    std::chrono::milliseconds _headLimit{0};
    std::chrono::milliseconds _totalLimit{0};  // zero: none
    TimerHandle _limitTimer;
    // The transfer's own socket, found once the request is sent, so a
    // refusal can close it even while Qt's network thread cannot stop.
    std::vector<unsigned long> _socketsBefore;
    int _socketFd = -1;
    unsigned long _socketInode = 0;
    enum class Coding { Unknown, Identity, Inflate };
    Coding _coding = Coding::Unknown;
    std::unique_ptr<Inflater> _inflater;
    QByteArray _pending;  // body bytes; those before _readPos are taken
    qsizetype _readPos = 0;
    qsizetype _scanFrom = 0;   // _pending is searched for a line end from here
    qsizetype _lineStart = 0;  // after the last line end received
    bool _readingLines = false;
    bool _skipLineFeed = false;
    std::vector<std::coroutine_handle<>> _waiters;
};

// Limits for a whole-body request that must be done by deadlineMs
// (milliseconds on clock): its head and the whole answer get
// the time left, never more than their defaults. Throws HttpError (TimedOut)
// when no time is left, so nothing is sent.
Limits limitsUntil(Clock& clock, qint64 deadlineMs);

// A header name that may be sent: a non-empty HTTP token (RFC 9110 tchar).
bool isHeaderName(QStringView name);
// A header value that may be sent: no CR, LF or NUL, which would end the
// header line early and let the value write headers of its own.
bool isHeaderValue(QStringView value);
// The headers that frame the message on the wire (Host, Content-Length,
// Transfer-Encoding, Connection): this layer sets them, never a caller's data.
bool isFramingHeader(QStringView name);

// Every request measures its time limits on the clock it is given, which
// must outlive its reply.
// Starts a request and gives its reply at once (the head and body follow). A
// request with a header that isHeaderName or isHeaderValue refuses fails
// before anything is sent.
std::shared_ptr<StreamedReply> start(Clock& clock, Request request);
// Sends a request and waits for the whole response; throws HttpError on a transport failure.
QCoro::Task<Response> send(Clock& clock, Request request);

QCoro::Task<Response> get(Clock& clock, QUrl url, Headers headers = {});
QCoro::Task<Response> post(Clock& clock, QUrl url, QByteArray body, Headers headers = {}, Limits limits = {});
// PUT of the URL-encoded form with Content-Type "application/x-www-form-urlencoded; charset=utf-8".
QCoro::Task<Response> putForm(Clock& clock, QUrl url, FormFields form, Headers headers = {}, Limits limits = {});
// A form already encoded with encodeForm (a large one is encoded off the window's thread).
struct EncodedForm {
    QByteArray bytes;
};
QCoro::Task<Response> putForm(Clock& clock, QUrl url, EncodedForm form, Headers headers = {}, Limits limits = {});
QCoro::Task<Response> postMultipart(Clock& clock, QUrl url, std::vector<MultipartPart> parts, Headers headers = {});
// POST whose response is read line by line as it arrives.
std::shared_ptr<StreamedReply> postStreamed(Clock& clock, QUrl url, QByteArray body, Headers headers = {},
                                            Limits limits = {});

}  // namespace orvina::platform::http
