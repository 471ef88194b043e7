#include "platform/http/http_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <array>
#include <string_view>

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <zlib.h>

namespace orvina::platform::http {

namespace {

// What Qt's network thread may read of an answer before we take it: without
// a bound it reads ahead of a busy event loop without end (a gigabyte of an
// endless answer was seen before our caps could refuse it).
constexpr qint64 kReadAheadBytes = 1024 * 1024;
// What one step of inflating a compressed body gives at most, so a small
// piece of a hostile body never unpacks past the caps at once.
constexpr std::size_t kInflateStepBytes = 64 * 1024;
// Redirects a GET follows before it fails as a redirect loop.
constexpr int kMaxRedirects = 10;

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void appendFormComponent(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

bool hasHeader(const Headers& headers, QLatin1String name) {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A quoted multipart parameter: quotes and line breaks are percent-encoded,
// as browsers do.
QByteArray quotedParam(const QString& value) {
    QByteArray out = value.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

// Error codes that Qt derives from an HTTP status of 400 or more (2xx content
// errors, 4xx server errors) are answers, not transport failures. With a
// lower status, any error means the body broke (a failed decompression, say).
bool isTransportFailure(QNetworkReply::NetworkError code, int status) {
    if (code == QNetworkReply::NoError) return false;
    if (status < 400) return true;
    // Qt reports a 400 answer as a protocol error.
    if (code == QNetworkReply::ProtocolInvalidOperationError) return false;
    const int c = static_cast<int>(code);
    return c < 200 || (c >= 300 && c < 400);
}

QString hostOf(const QUrl& url) { return url.host().isEmpty() ? QStringLiteral("(no host)") : url.host(); }

QString failureText(QNetworkReply::NetworkError code, const QUrl& url) {
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return QStringLiteral("HTTP request to %1 failed: %2")
        .arg(hostOf(url), name ? QString::fromLatin1(name) : QString::number(static_cast<int>(code)));
}

// scheme://host:port, without path or query (they may carry keys).
QString originText(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (url.host().isEmpty()) return scheme + QStringLiteral(":");
    const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

// The inodes of the process's sockets, by descriptor.
std::vector<std::pair<int, unsigned long>> openSockets() {
    std::vector<std::pair<int, unsigned long>> out;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        struct stat st {};
        if (ok && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
            out.emplace_back(fd, static_cast<unsigned long>(st.st_ino));
    }
    return out;
}

int peerPort(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
    if (peer.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
    return -1;
}

}  // namespace

// A zlib stream that reads both the gzip and the zlib ("deflate") format,
// telling them apart by their header.
struct Inflater {
    z_stream stream{};
    bool ok = false;
    bool ended = false;  // a whole member was read and nothing followed yet
    std::array<unsigned char, kInflateStepBytes> out{};
    Inflater() { ok = inflateInit2(&stream, 15 + 32) == Z_OK; }
    ~Inflater() { inflateEnd(&stream); }
};

std::shared_ptr<StreamedReply> startRequest(Clock& clock, Request request, bool whole);

QString decodeUtf8Lossy(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += QChar(b);
            ++i;
            continue;
        }
        // The length of the sequence and the range of its second byte
        // (which rules out overlong forms, surrogates and values past U+10FFFF).
        int length = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        qsizetype j = i + 1;
        bool whole = length > 0;
        for (int k = 1; whole && k < length; ++k, ++j) {
            if (j >= n || p[j] < lo || p[j] > hi) {
                whole = false;
                break;
            }
            cp = (cp << 6) | (p[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (!whole) {
            // One U+FFFD for the longest start of a valid sequence (at least one byte).
            out += QChar(0xFFFD);
            i = std::max(j, i + 1);
            continue;
        }
        out += QString::fromUcs4(&cp, 1);
        i = j;
    }
    return out;
}

QByteArray Response::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

MultipartPart MultipartPart::field(QString name, QByteArray value) {
    MultipartPart p;
    p.name = std::move(name);
    p.value = std::move(value);
    return p;
}

MultipartPart MultipartPart::file(QString name, QString path, QString contentType, QString fileName) {
    MultipartPart p;
    p.name = std::move(name);
    p.fileName = fileName.isEmpty() ? QFileInfo(path).fileName() : std::move(fileName);
    p.filePath = std::move(path);
    p.contentType = std::move(contentType);
    return p;
}

QByteArray encodeForm(const FormFields& fields) {
    QByteArray out;
    bool first = true;
    for (const auto& [k, v] : fields) {
        if (!first) out += '&';
        first = false;
        appendFormComponent(out, k);
        out += '=';
        appendFormComponent(out, v);
    }
    return out;
}

// --- StreamedReply -------------------------------------------------------

StreamedReply::StreamedReply(Clock* clock) : _clock(clock) {}

StreamedReply::~StreamedReply() {
    if (_reply) {
        _reply->disconnect(this);
        if (!_reply->isFinished()) _reply->abort();
    }
}

std::shared_ptr<StreamedReply> StreamedReply::finishedEmpty(int status) {
    std::shared_ptr<StreamedReply> r(new StreamedReply(nullptr), StreamedReply::release);
    r->_status = status;
    r->_headArrived = true;
    r->_finished = true;
    return r;
}

void StreamedReply::release(StreamedReply* reply) {
    // Dropping the last reference may happen inside one of the transfer's own
    // signals, so the object goes on the next turn of the event loop.
    if (reply->_reply) {
        reply->_reply->disconnect(reply);
        // Aborting a finished transfer makes Qt complain; there is nothing to stop.
        if (!reply->_reply->isFinished()) reply->_reply->abort();
    }
    reply->deleteLater();
}

void StreamedReply::abort() { fail(QStringLiteral("HTTP request aborted"), Failure::Aborted); }

void StreamedReply::fail(const QString& message, Failure kind) {
    if (_finished) return;
    if (_reply) {
        _reply->disconnect(this);
        if (!_reply->isFinished()) {
            _reply->abort();
            shutSocket();
        }
    }
    _pending.clear();
    _lineStart = 0;
    _readPos = 0;
    _scanFrom = 0;
    finish(message, kind);
}

void StreamedReply::findSocket() {
    // The one socket opened since the start to the request's port; with more
    // than one (another request to the same server meanwhile) none is taken.
    const int port = _url.port(_url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
    int found = 0;
    for (const auto& [fd, inode] : openSockets()) {
        if (std::find(_socketsBefore.begin(), _socketsBefore.end(), inode) != _socketsBefore.end()) continue;
        if (peerPort(fd) != port) continue;
        ++found;
        _socketFd = fd;
        _socketInode = inode;
    }
    if (found != 1) _socketFd = -1;
    _socketsBefore.clear();
}

void StreamedReply::shutSocket() {
    // Qt's network thread reads a head in a loop that does not return to its
    // event loop while the server keeps sending, so Qt's abort never reaches
    // it: the thread would read on (and hold the head) until the server
    // stops, and dropping the reply would wait for it. Shutting the socket
    // down ends that loop; the descriptor stays Qt's to close.
    if (_socketFd < 0) return;
    struct stat st {};
    if (::fstat(_socketFd, &st) == 0 && S_ISSOCK(st.st_mode) && static_cast<unsigned long>(st.st_ino) == _socketInode)
        ::shutdown(_socketFd, SHUT_RDWR);
    _socketFd = -1;
}

void StreamedReply::armTimeLimits(bool whole) {
    _sentMs = _clock->nowMs();
    _lastByteMs = _sentMs;
    _headLimit = _limits.headLimit.count() > 0 ? _limits.headLimit
                 : whole                       ? kDefaultHeadLimit
                                               : kDefaultStreamHeadLimit;
    _totalLimit = !whole                           ? std::chrono::milliseconds(0)
                  : _limits.totalLimit.count() > 0 ? _limits.totalLimit
                                                   : kDefaultTotalLimit;
    // Armed on the next turn of the event loop, so a caller's own wait of the
    // same length, set right after the start, ends first.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            checkTimeLimits();
            if (_limits.idleLimit.count() > 0) checkIdle();
        },
        Qt::QueuedConnection);
}

void StreamedReply::checkTimeLimits() {
    _limitTimer.cancel();
    if (_finished) return;
    std::chrono::milliseconds limit = _headLimit;
    if (_headArrived) {
        if (_totalLimit.count() == 0) return;
        limit = _totalLimit;
    }
    const qint64 left = _sentMs + limit.count() - _clock->nowMs();
    if (left <= 0) {
        const QString what = _headArrived ? QStringLiteral("HTTP answer from %1 timed out: not whole within %2 s")
                                          : QStringLiteral("HTTP request to %1 timed out: no answer within %2 s");
        fail(what.arg(hostOf(_url)).arg(limit.count() / 1000.0), Failure::TimedOut);
        return;
    }
    _limitTimer = _clock->after(std::chrono::milliseconds(left), this, [this]() { checkTimeLimits(); });
}

void StreamedReply::checkIdle() {
    if (_finished) return;
    const qint64 limit = _limits.idleLimit.count();
    const qint64 quiet = _clock->nowMs() - _lastByteMs;
    if (quiet >= limit) {
        fail(QStringLiteral("HTTP answer from %1 stalled: no data for %2 ms").arg(hostOf(_url)).arg(limit),
             Failure::Stalled);
        return;
    }
    _idleTimer = _clock->after(std::chrono::milliseconds(limit - quiet), this, [this]() { checkIdle(); });
}

void StreamedReply::changed() {
    if (_waiters.empty()) return;
    auto waiters = std::move(_waiters);
    _waiters.clear();
    for (auto h : waiters)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h]() { h.resume(); }, Qt::QueuedConnection);
}

void StreamedReply::takeHead() {
    if (_headArrived || !_reply) return;
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    _status = status.toInt();
    _headers = _reply->rawHeaderPairs();
    _headArrived = true;
    _lastByteMs = _clock->nowMs();
    if (_headers.isEmpty()) {
        // Qt reads a head whole before it shows any of it, and gives a head
        // past its own limits (a hundred fields, some 100 KiB) as one without
        // fields; every real answer has some. How long Qt may read a head is
        // bounded by the head's time limit.
        fail(QStringLiteral("HTTP answer from %1 refused: its head is too large or malformed").arg(hostOf(_url)),
             Failure::TooLarge);
        return;
    }
    checkTimeLimits();
    emit headReceived();
    changed();
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > _limits.maxBodyBytes) {
        fail(QStringLiteral("HTTP answer from %1 refused: its body is larger than %2 bytes")
                 .arg(hostOf(_url))
                 .arg(_limits.maxBodyBytes),
             Failure::TooLarge);
    }
}

void StreamedReply::takeData() {
    if (!_reply || _finished) return;
    const QByteArray data = _reply->readAll();
    if (data.isEmpty()) return;
    _lastByteMs = _clock->nowMs();
    if (_coding == Coding::Unknown && !startDecoding()) return;
    if (_coding == Coding::Inflate ? inflate(data) : takeBody(data)) changed();
}

bool StreamedReply::startDecoding() {
    // Decided at the first body byte, when the head is that of the final answer.
    const QByteArray coding = _reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") {
        _coding = Coding::Identity;
        return true;
    }
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
        _inflater = std::make_unique<Inflater>();
        _coding = Coding::Inflate;
        if (_inflater->ok) return true;
    }
    fail(QStringLiteral("HTTP answer from %1 refused: its content coding is not gzip or deflate").arg(hostOf(_url)),
         Failure::Transport);
    return false;
}

bool StreamedReply::inflate(QByteArrayView data) {
    z_stream& z = _inflater->stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        z.next_out = _inflater->out.data();
        z.avail_out = static_cast<uInt>(_inflater->out.size());
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const auto produced = static_cast<qsizetype>(_inflater->out.size() - z.avail_out);
        // Each step's output meets the caps before the next is unpacked.
        if (produced > 0 && !takeBody(QByteArrayView(reinterpret_cast<const char*>(_inflater->out.data()), produced)))
            return false;
        if (rc == Z_STREAM_END) {
            _inflater->ended = z.avail_in == 0;
            if (_inflater->ended) return true;
            inflateReset(&z);  // another gzip member follows
            continue;
        }
        _inflater->ended = false;
        if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0)) return true;
        if (rc != Z_OK) {
            fail(QStringLiteral("HTTP answer from %1 is broken: its compressed body cannot be read").arg(hostOf(_url)),
                 Failure::Transport);
            return false;
        }
    }
}

bool StreamedReply::takeBody(QByteArrayView data) {
    if (_pending.capacity() == 0) {
        // Room for the capped body at once: its pages count only as they are
        // filled, and growing it never copies it (a copy would hold the body
        // twice, past the cap).
        const QVariant length = _reply ? _reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        qint64 room = std::min(_limits.maxBodyBytes, kDefaultMaxBodyBytes);
        if (_coding == Coding::Identity && length.isValid()) room = std::min(room, length.toLongLong());
        _pending.reserve(static_cast<qsizetype>(std::max(room, qint64(data.size()))));
    }
    const QString bodyTooLarge = QStringLiteral("HTTP answer from %1 refused: its body is larger than %2 bytes")
                                     .arg(hostOf(_url))
                                     .arg(_limits.maxBodyBytes);
    const bool overBody = _pending.size() - _readPos + data.size() > _limits.maxBodyBytes;
    if (overBody && !_readingLines) {
        fail(bodyTooLarge, Failure::TooLarge);
        return false;
    }
    const qsizetype oldSize = _pending.size();
    _pending += data;
    if (_readingLines) {
        // The length of the unterminated line is checked as bytes arrive, so an
        // endless line stops at the cap whether or not a reader is waiting.
        const QByteArrayView fresh = QByteArrayView(_pending).sliced(oldSize);
        const qsizetype lf = fresh.lastIndexOf('\n');
        const qsizetype cr = fresh.lastIndexOf('\r');
        if (std::max(lf, cr) >= 0) _lineStart = oldSize + std::max(lf, cr) + 1;
        // Either way the whole lines received before the refusal are still
        // read first (a loaded event loop can be handed many of them at once).
        if (_pending.size() - std::max(_lineStart, _readPos) > _limits.maxLineBytes) {
            failKeepingLines(std::max(_lineStart, _readPos), lineTooLong());
            return false;
        }
        if (overBody) {
            failKeepingLines(std::max(_lineStart, _readPos), bodyTooLarge);
            return false;
        }
    }
    return true;
}

QString StreamedReply::lineTooLong() const {
    return QStringLiteral("HTTP answer from %1 refused: a line is longer than %2 bytes")
        .arg(hostOf(_url))
        .arg(_limits.maxLineBytes);
}

void StreamedReply::failKeepingLines(qsizetype keepUpTo, const QString& message) {
    const QByteArray whole = _pending.left(keepUpTo);
    const qsizetype readPos = _readPos;
    const qsizetype scanFrom = _scanFrom;
    fail(message, Failure::TooLarge);
    if (whole.size() > readPos) {
        _pending = whole;
        _readPos = readPos;
        _scanFrom = std::min(scanFrom, whole.size());
        _lineStart = whole.size();
    }
}

void StreamedReply::finish(std::optional<QString> failure, Failure kind) {
    if (_finished) return;
    _idleTimer.cancel();
    _limitTimer.cancel();
    if (_reply) {
        // A followed redirect leaves the final status only here.
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            _status = status.toInt();
            _headers = _reply->rawHeaderPairs();
        }
    }
    _finished = true;
    _failureKind = failure ? kind : Failure::None;
    _failure = std::move(failure);
    emit finished();
    changed();
}

std::optional<LineEvent> StreamedReply::takeLine() {
    if (_skipLineFeed && _readPos < _pending.size()) {
        if (_pending[_readPos] == '\n') ++_readPos;
        _skipLineFeed = false;
    }
    qsizetype end = -1;
    for (qsizetype i = std::max(_scanFrom, _readPos); i < _pending.size(); ++i) {
        const char c = _pending[i];
        if (c == '\n' || c == '\r') {
            end = i;
            break;
        }
    }
    const qsizetype lineLength = (end >= 0 ? end : _pending.size()) - _readPos;
    if (lineLength > _limits.maxLineBytes) {
        failKeepingLines(_readPos, lineTooLong());
        return std::nullopt;
    }
    QByteArray bytes;
    if (end >= 0) {
        bytes = _pending.mid(_readPos, end - _readPos);
        if (_pending[end] == '\r') _skipLineFeed = true;
        _readPos = end + 1;
        _scanFrom = _readPos;
        if (_readPos > 65536 && _readPos * 2 > _pending.size()) {
            _pending.remove(0, _readPos);
            _lineStart = std::max<qsizetype>(0, _lineStart - _readPos);
            _readPos = 0;
            _scanFrom = 0;
        }
    } else {
        _scanFrom = _pending.size();
        // The unterminated rest is the last line, unless the transfer broke.
        if (!_finished || _failure || _readPos >= _pending.size()) return std::nullopt;
        bytes = _pending.mid(_readPos);
        _pending.clear();
        _lineStart = 0;
        _readPos = 0;
        _scanFrom = 0;
    }
    return LineEvent{LineEvent::Kind::Line, decodeUtf8Lossy(bytes)};
}

QCoro::Task<bool> StreamedReply::waitForHead() {
    auto self = shared_from_this();
    while (!_headArrived && !_finished) {
        ChangeAwaiter waiter{this};
        co_await waiter;
    }
    co_return _headArrived;
}

QCoro::Task<LineEvent> StreamedReply::nextLine() {
    auto self = shared_from_this();
    _readingLines = true;
    for (;;) {
        if (auto event = takeLine()) co_return *event;
        if (_finished) {
            if (_failure && !_failureReported) {
                _failureReported = true;
                co_return LineEvent{LineEvent::Kind::Error, *_failure, _failureKind};
            }
            co_return LineEvent{LineEvent::Kind::End, {}};
        }
        ChangeAwaiter waiter{this};
        co_await waiter;
    }
}

QCoro::Task<QByteArray> StreamedReply::readAll() {
    auto self = shared_from_this();
    while (!_finished) {
        ChangeAwaiter waiter{this};
        co_await waiter;
    }
    if (_failure) throw HttpError(*_failure, _failureKind);
    if (_skipLineFeed && _readPos < _pending.size() && _pending[_readPos] == '\n') ++_readPos;
    QByteArray rest = _pending.mid(_readPos);
    _pending.clear();
    _lineStart = 0;
    _readPos = 0;
    _scanFrom = 0;
    _skipLineFeed = false;
    co_return rest;
}

// --- Requests --------------------------------------------------------------

bool isHeaderName(QStringView name) {
    if (name.isEmpty()) return false;
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    for (QChar ch : name) {
        const char16_t c = ch.unicode();
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && (c > 0x7F || kSymbols.find(static_cast<char>(c)) == std::string_view::npos)) return false;
    }
    return true;
}

bool isHeaderValue(QStringView value) {
    for (QChar ch : value)
        if (ch == u'\r' || ch == u'\n' || ch == u'\0') return false;
    return true;
}

bool isFramingHeader(QStringView name) {
    for (QLatin1String framing : {QLatin1String("host"), QLatin1String("content-length"),
                                  QLatin1String("transfer-encoding"), QLatin1String("connection")})
        if (name.compare(framing, Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::shared_ptr<StreamedReply> start(Clock& clock, Request request) {
    return startRequest(clock, std::move(request), false);
}

std::shared_ptr<StreamedReply> startRequest(Clock& clock, Request request, bool whole) {
    std::shared_ptr<StreamedReply> r(new StreamedReply(&clock), StreamedReply::release);
    const QUrl url = request.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        r->finish(QStringLiteral("HTTP request refused: not an http or https URL"));
        return r;
    }

    for (const auto& [k, v] : request.headers) {
        if (!isHeaderName(k) || !isHeaderValue(v)) {
            r->finish(QStringLiteral("HTTP request refused: a header that cannot be sent as one line"));
            return r;
        }
    }

    r->_url = url;
    r->_limits = request.limits;
    QNetworkRequest req(url);
    const QByteArray method = request.method.toUpper();
    // A GET follows redirects only within its origin (same scheme, host and
    // port), so headers such as authorization never reach another host.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, method == "GET"
                                                                   ? QNetworkRequest::SameOriginRedirectPolicy
                                                                   : QNetworkRequest::ManualRedirectPolicy);
    req.setMaximumRedirectsAllowed(kMaxRedirects);
    // Asked for here, Qt leaves a compressed body as it is: Qt would inflate
    // each received piece whole (a 1 MB piece of a hostile body can unpack to
    // a gigabyte), so the body is inflated here, step by step under the caps.
    if (!hasHeader(request.headers, QLatin1String("accept-encoding")))
        req.setRawHeader("Accept-Encoding", "gzip, deflate");
    if (request.transferTimeout.count() > 0) req.setTransferTimeout(static_cast<int>(request.transferTimeout.count()));
    for (const auto& [k, v] : request.headers) req.setRawHeader(k.toUtf8(), v.toUtf8());
    // Each request has a manager of its own, so its connection is never reused.
    if (!hasHeader(request.headers, QLatin1String("connection"))) req.setRawHeader("Connection", "close");

    std::unique_ptr<QHttpMultiPart> multipart;
    if (!request.multipart.empty()) {
        multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
        for (const auto& p : request.multipart) {
            QHttpPart part;
            QByteArray disposition = "form-data; name=" + quotedParam(p.name);
            if (!p.filePath.isEmpty()) {
                auto* file = new QFile(p.filePath, multipart.get());
                if (!file->open(QIODevice::ReadOnly)) {
                    r->finish(QStringLiteral("HTTP request refused: cannot read the file to upload"));
                    return r;
                }
                disposition += "; filename=" + quotedParam(p.fileName);
                if (!p.contentType.isEmpty()) part.setHeader(QNetworkRequest::ContentTypeHeader, p.contentType);
                part.setBodyDevice(file);
            } else {
                if (!p.contentType.isEmpty()) part.setHeader(QNetworkRequest::ContentTypeHeader, p.contentType);
                part.setBody(p.value);
            }
            part.setRawHeader("Content-Disposition", disposition);
            multipart->append(part);
        }
    } else if (!request.body.isEmpty() && !hasHeader(request.headers, QLatin1String("content-type"))) {
        // Without this Qt would label every body as a form.
        req.setRawHeader("Content-Type", "text/plain; charset=utf-8");
    }

    for (const auto& [fd, inode] : openSockets()) r->_socketsBefore.push_back(inode);
    r->_manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = nullptr;
    if (multipart) {
        reply = r->_manager->sendCustomRequest(req, method, multipart.get());
        multipart.release()->setParent(reply);
    } else if (method == "GET") {
        reply = r->_manager->get(req);
    } else if (method == "POST") {
        reply = r->_manager->post(req, request.body);
    } else if (method == "PUT") {
        reply = r->_manager->put(req, request.body);
    } else {
        reply = r->_manager->sendCustomRequest(req, method, request.body);
    }
    r->watch(reply, url);
    r->armTimeLimits(whole);
    return r;
}

void StreamedReply::watch(QNetworkReply* reply, const QUrl& url) {
    _reply = reply;
    // Qt forwards the read buffer's size to the object that reads the socket
    // on its network thread, but only once that object exists: for a request
    // with a body Qt creates it on a queued call after post() returns, so a
    // size set now is lost and the network thread reads without bound until
    // the head is handled here (on a busy event loop, hundreds of megabytes).
    // The size is set now (a GET starts at once) and again on a queued call,
    // which runs right after Qt's own, before any byte of the answer can come.
    reply->setReadBufferSize(kReadAheadBytes);
    QMetaObject::invokeMethod(
        reply, [reply]() { reply->setReadBufferSize(kReadAheadBytes); }, Qt::QueuedConnection);
    auto refuseRedirect = [this, url](const QUrl& target) {
        fail(QStringLiteral("HTTP redirect from %1 to %2 refused: not the same origin")
                 .arg(originText(url), originText(target)),
             Failure::Redirect);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this]() {
        // And once the head is in, for a body Qt sends only after buffering it.
        _reply->setReadBufferSize(kReadAheadBytes);
        takeHead();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, this, [this]() {
        takeHead();
        takeData();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, this, [this]() {
        if (_socketFd < 0) findSocket();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        // A long upload is progress: the head's time is counted from its end.
        if (sent <= 0 || _headArrived) return;
        _sentMs = _clock->nowMs();
        _lastByteMs = _sentMs;
        checkTimeLimits();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, url, refuseRedirect]() {
        QNetworkReply* rep = _reply;
        if (rep->error() == QNetworkReply::TooManyRedirectsError) {
            fail(QStringLiteral("HTTP request to %1 failed: a redirect loop (more than %2 redirects)")
                     .arg(originText(rep->url()))
                     .arg(kMaxRedirects),
                 Failure::Redirect);
            return;
        }
        // A redirect that Qt refused under the policy: to another origin, or to
        // a scheme it does not speak (file:, data:).
        const int status = rep->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = rep->rawHeader("Location");
        if (rep->error() != QNetworkReply::NoError && status >= 300 && status < 400 && !location.isEmpty() &&
            rep->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt() ==
                QNetworkRequest::SameOriginRedirectPolicy) {
            refuseRedirect(rep->url().resolved(QUrl::fromEncoded(location)));
            return;
        }
        takeHead();
        takeData();
        if (_finished) return;
        std::optional<QString> failure;
        if (isTransportFailure(rep->error(), status))
            failure = failureText(rep->error(), url);
        else if (_inflater && !_inflater->ended)
            failure = QStringLiteral("HTTP answer from %1 is broken: its compressed body ends early").arg(hostOf(url));
        finish(std::move(failure));
    });
}

QCoro::Task<Response> send(Clock& clock, Request request) {
    auto reply = startRequest(clock, std::move(request), true);
    auto reading = reply->readAll();
    Response response;
    response.body = co_await reading;
    response.status = reply->status();
    response.headers = reply->headers();
    co_return response;
}

namespace {
Request makeRequest(QByteArray method, QUrl url, Headers headers, QByteArray body = {}) {
    Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}
}  // namespace

QCoro::Task<Response> get(Clock& clock, QUrl url, Headers headers) {
    return send(clock, makeRequest("GET", std::move(url), std::move(headers)));
}

QCoro::Task<Response> post(Clock& clock, QUrl url, QByteArray body, Headers headers, Limits limits) {
    Request r = makeRequest("POST", std::move(url), std::move(headers), std::move(body));
    r.limits = limits;
    return send(clock, std::move(r));
}

QCoro::Task<Response> putForm(Clock& clock, QUrl url, FormFields form, Headers headers, Limits limits) {
    return putForm(clock, std::move(url), EncodedForm{encodeForm(form)}, std::move(headers), limits);
}

QCoro::Task<Response> putForm(Clock& clock, QUrl url, EncodedForm form, Headers headers, Limits limits) {
    if (!hasHeader(headers, QLatin1String("content-type")))
        headers.emplace_back(QStringLiteral("Content-Type"),
                             QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    Request r = makeRequest("PUT", std::move(url), std::move(headers), std::move(form.bytes));
    r.limits = limits;
    return send(clock, std::move(r));
}

Limits limitsUntil(Clock& clock, qint64 deadlineMs) {
    const qint64 left = deadlineMs - clock.nowMs();
    if (left <= 0)
        throw HttpError(QStringLiteral("HTTP request not sent: its time ran out before it began"), Failure::TimedOut);
    Limits limits;
    limits.headLimit = std::min(std::chrono::milliseconds(left), kDefaultHeadLimit);
    limits.totalLimit = std::min(std::chrono::milliseconds(left), kDefaultTotalLimit);
    return limits;
}

QCoro::Task<Response> postMultipart(Clock& clock, QUrl url, std::vector<MultipartPart> parts, Headers headers) {
    Request r = makeRequest("POST", std::move(url), std::move(headers));
    r.multipart = std::move(parts);
    return send(clock, std::move(r));
}

std::shared_ptr<StreamedReply> postStreamed(Clock& clock, QUrl url, QByteArray body, Headers headers, Limits limits) {
    Request r = makeRequest("POST", std::move(url), std::move(headers), std::move(body));
    r.limits = limits;
    return start(clock, std::move(r));
}

}  // namespace orvina::platform::http
