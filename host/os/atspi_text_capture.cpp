// AT-SPI's headers pull in GLib, whose names clash with Qt's keywords.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "os/atspi_text_capture.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <qcoro/qcorosignal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "host_state.h"
#include "os/atspi_front_program.h"
#include "os/atspi_thread.h"
#include "os/g_owned.h"
#include "os/native_owned.h"
#include "os/wayland_keystroke_copy.h"
#include "platform/core/console.h"
#include "platform/screen_capture/portal_screenshot.h"

namespace orvina::host {

namespace {

// How long the result of a search for the focused accessible is reused.
constexpr qint64 kFocusReuseMs = 2000;
// How long a search that finds no focus keeps running again (a key grab
// gives the focus back within this, even on a loaded machine), and the
// pause between runs. Timed, not counted: under load each run and pause
// takes longer while the focus takes longer to come back too.
constexpr qint64 kFocusReturnMs = 200;
constexpr unsigned long kFocusAttemptPauseMs = 20;

// The bound of the capture whose call runs now on the AT-SPI thread (see
// kCaptureLimitMs): the window's thread hands it over with each call, and
// learns when a call ended it early. Touched on the AT-SPI thread only.
class CaptureBound {
public:
    static void set(QDeadlineTimer bound) { _deadline = bound; }
    static bool overdue() { return _deadline.hasExpired(); }
    // The capture's remaining calls are not made.
    static void expire() { _deadline.setRemainingTime(0); }
    static qint64 remainingMs() {
        return _deadline.isForever() ? AtspiTextCapture::kCaptureLimitMs : _deadline.remainingTime();
    }

private:
    static inline QDeadlineTimer _deadline{QDeadlineTimer::Forever};
};

// The time limit the AT-SPI library gives its calls now.
int gCallLimitMs = -1;

void setCallLimit(int ms) {
    if (gCallLimitMs == ms) return;
    // The same for a program that has just started: by default the library
    // waits 15 s for those.
    atspi_set_timeout(ms, ms);
    gCallLimitMs = ms;
}

// Every call into another program goes through here: within its own time
// limit and the capture's bound; fallback when the bound has passed.
template <class F, class R = std::invoke_result_t<F>>
R bounded(R fallback, F&& call, int limitMs = AtspiTextCapture::kCallLimitMs) {
    if (CaptureBound::overdue()) return fallback;
    setCallLimit(limitMs);
    // A program's own connection that the call before opened answers here.
    AtspiThread::keepProgramConnectionsHere();
    QElapsedTimer took;
    took.start();
    R result = call();
    if (took.elapsed() >= limitMs) CaptureBound::expire();
    return result;
}

// Qt's own connection to the X server (for the copy key), or null where Qt
// does not show its windows through X11. The window's thread's only.
Display* x11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The first item of a window's 32-bit property of the given type (Xlib hands
// those out as longs), or 0 when the window has none.
unsigned long firstLongProperty(Display* dpy, Window w, Atom property, Atom type) {
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(dpy, w, property, 0, 1, False, type, &actual, &format, &n, &after, &raw);
    const XOwned<unsigned char> data(raw);
    if (status != Success || !data) return 0;
    return n ? *reinterpret_cast<unsigned long*>(data.get()) : 0;
}

// The top-level X window in front: the active one, the one with the input
// focus, or the one under the pointer, in that order.
Window frontWindow(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", True);
    if (active != None) {
        if (const Window w = firstLongProperty(dpy, root, active, XA_WINDOW); w != None) return w;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) {
        Window r, child = None;
        int rx, ry, wx, wy;
        unsigned int mask;
        XQueryPointer(dpy, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
        focus = child;
    }
    return focus;
}

// The parent of a window, or None.
Window parentOf(Display* dpy, Window w) {
    Window parent = None, r;
    Window* children = nullptr;
    unsigned int n = 0;
    const Status ok = XQueryTree(dpy, w, &r, &parent, &children, &n);
    const XOwned<Window> owned(children);
    return ok ? parent : None;
}

// WM_CLASS of the window or of the nearest window above it that has one.
QString windowClass(Display* dpy, Window w) {
    const Window root = DefaultRootWindow(dpy);
    while (w != None && w != root) {
        XClassHint hint{};
        if (XGetClassHint(dpy, w, &hint)) {
            const XOwned<char> resClass(hint.res_class);
            const XOwned<char> resName(hint.res_name);
            return QString::fromLocal8Bit(resClass ? resClass.get() : "") + QLatin1Char('/') +
                   QString::fromLocal8Bit(resName ? resName.get() : "");
        }
        w = parentOf(dpy, w);
    }
    // Pointer-root focus: the child under the pointer may be the frame of a
    // client one level down.
    return {};
}

// Whether the owner of the named selection ("CLIPBOARD", "PRIMARY") answers
// a question within limitMs. Asked over a connection of its own, so Qt's
// clipboard, which waits seconds for each answer, is asked only of an owner
// that answers. No owner answers at once.
bool selectionOwnerAnswers(const char* selectionName, int limitMs) {
    const DisplayOwned dpy(XOpenDisplay(nullptr));
    if (!dpy) return true;
    const Atom selection = XInternAtom(dpy.get(), selectionName, False);
    if (XGetSelectionOwner(dpy.get(), selection) == None) return true;
    const XWindowOwned probe(dpy.get(),
                             XCreateSimpleWindow(dpy.get(), DefaultRootWindow(dpy.get()), 0, 0, 1, 1, 0, 0, 0));
    XConvertSelection(dpy.get(), selection, XInternAtom(dpy.get(), "TARGETS", False),
                      XInternAtom(dpy.get(), "ORVINA_SELECTION_PROBE", False), probe.get(), CurrentTime);
    XFlush(dpy.get());
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        while (XPending(dpy.get())) {
            XEvent event;
            XNextEvent(dpy.get(), &event);
            if (event.type == SelectionNotify && event.xselection.requestor == probe.get()) return true;
        }
        pollfd fd{ConnectionNumber(dpy.get()), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
    }
    return false;
}

// Whether Qt's clipboard can be read for mode without a long wait: this
// program owns it, or its owner answers in time (asked on the AT-SPI
// thread, so the window's is not held meanwhile). Says so when it does not.
QCoro::Task<bool> clipboardAnswers(AtspiThread& atspi, QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard()) co_return true;
    const char* name = mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD";
    // Awaited apart from the condition: GCC 12 mishandles a co_await there.
    const bool answers = co_await atspi.run(
        [name] { return selectionOwnerAnswers(name, AtspiTextCapture::kClipboardLimitMs); });
    if (answers) co_return true;
    platform::Console::print(
        QStringLiteral("The program holding the %1 did not answer within %2 ms: it is left out.")
            .arg(mode == QClipboard::Selection ? QStringLiteral("selection") : QStringLiteral("clipboard"))
            .arg(AtspiTextCapture::kClipboardLimitMs));
    co_return false;
}

// Prints a line from the AT-SPI thread in its order with the window
// thread's own (the console's sink is the window thread's).
void report(const QString& line) {
    if (!AtspiThread::isCurrent()) {
        platform::Console::print(line);
        return;
    }
    AtspiThread::current()->toWindowThread([line] { platform::Console::print(line); });
}

bool hasState(AtspiAccessible* a, AtspiStateType s) {
    const GOwned<AtspiStateSet> set =
        bounded(GOwned<AtspiStateSet>(), [&] { return gOwned(atspi_accessible_get_state_set(a)); });
    return set && atspi_state_set_contains(set.get(), s);
}

AtspiRole roleOf(AtspiAccessible* a) {
    return bounded(ATSPI_ROLE_INVALID, [&] {
        GErrorOwned error;
        return atspi_accessible_get_role(a, errorOut(error));
    });
}

// The child at index of an accessible, or null.
GOwned<AtspiAccessible> childAt(AtspiAccessible* a, int index) {
    return bounded(GOwned<AtspiAccessible>(),
                   [&] { return gOwned(atspi_accessible_get_child_at_index(a, index, nullptr)); });
}

// A search for the focused accessible, bounded by nodes and time.
struct FocusSearch {
    QDeadlineTimer deadline;
    int visited = 0;
    bool cutShort = false;
};

// The search runs over the accessibility bus itself: one call gives all
// children of an accessible, and the states of many children are asked for
// at once, where the AT-SPI library asks child by child and waits for each
// answer (a toolkit may also walk its whole child list for each of those).

// One accessible on the bus: its program's connection name and object path.
struct BusNode {
    std::string bus;
    std::string path;
};

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
// How many state questions are on the way at once.
constexpr int kStatesInFlight = 64;

DBusPendingOwned ask(DBusConnection* connection, const BusNode& node, const char* method, const FocusSearch& search) {
    const DBusMessageOwned message(
        dbus_message_new_method_call(node.bus.c_str(), node.path.c_str(), kAccessibleInterface, method));
    if (!message) return nullptr;
    DBusPendingCall* pending = nullptr;
    const qint64 left = std::min(
        {search.deadline.remainingTime(), CaptureBound::remainingMs(), qint64(AtspiTextCapture::kCallLimitMs)});
    const int timeoutMs = static_cast<int>(std::max<qint64>(left, 1));
    if (!dbus_connection_send_with_reply(connection, message.get(), &pending, timeoutMs)) return nullptr;
    return DBusPendingOwned(pending);
}

// Waits for the answer; null on an error answer or none. One that does not
// come in time cuts the search short.
DBusMessageOwned answerOf(DBusPendingOwned pending, FocusSearch& search) {
    if (!pending) return nullptr;
    dbus_pending_call_block(pending.get());
    DBusMessageOwned reply(dbus_pending_call_steal_reply(pending.get()));
    if (reply && dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        if (dbus_message_is_error(reply.get(), DBUS_ERROR_NO_REPLY) ||
            dbus_message_is_error(reply.get(), DBUS_ERROR_TIMEOUT)) {
            search.cutShort = true;
            CaptureBound::expire();
        }
        return nullptr;
    }
    return reply;
}

std::vector<BusNode> childrenOf(DBusConnection* connection, const BusNode& node, FocusSearch& search) {
    std::vector<BusNode> out;
    const DBusMessageOwned reply = answerOf(ask(connection, node, "GetChildren", search), search);
    if (!reply) return out;
    DBusMessageIter it, list, entry;
    dbus_message_iter_init(reply.get(), &it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&it, &list);
        while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
            dbus_message_iter_recurse(&list, &entry);
            const char* bus = nullptr;
            const char* path = nullptr;
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&entry, &bus);
            dbus_message_iter_next(&entry);
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_OBJECT_PATH)
                dbus_message_iter_get_basic(&entry, &path);
            if (bus && path) out.push_back({bus, path});
            dbus_message_iter_next(&list);
        }
    }
    return out;
}

// The two state words of an accessible (bit n of the set is bit n % 32 of word n / 32).
std::array<quint32, 2> statesOf(const DBusMessageOwned& reply) {
    std::array<quint32, 2> out{0, 0};
    if (!reply) return out;
    DBusMessageIter it, list;
    dbus_message_iter_init(reply.get(), &it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&it, &list);
        for (std::size_t i = 0; i < out.size() && dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_UINT32; ++i) {
            dbus_uint32_t word = 0;
            dbus_message_iter_get_basic(&list, &word);
            out[i] = word;
            dbus_message_iter_next(&list);
        }
    }
    return out;
}

bool has(const std::array<quint32, 2>& states, AtspiStateType s) { return (states[s / 32] >> (s % 32)) & 1u; }

// Depth first below node, the focused accessible as the child indices that
// lead to it; false when none was found (or the search was cut short).
bool findFocused(DBusConnection* connection, const BusNode& node, FocusSearch& search, std::vector<int>& path) {
    if (search.deadline.hasExpired() || CaptureBound::overdue()) {
        search.cutShort = true;
        return false;
    }
    const std::vector<BusNode> children = childrenOf(connection, node, search);
    if (search.cutShort) return false;
    std::vector<std::array<quint32, 2>> states(children.size());
    for (std::size_t from = 0; from < children.size();) {
        // At most kFocusSearchNodes accessibles are asked, the last batch cut to fit.
        const int left = AtspiTextCapture::kFocusSearchNodes - search.visited;
        if (left <= 0 || search.deadline.hasExpired()) {
            search.cutShort = true;
            return false;
        }
        const std::size_t to =
            std::min({children.size(), from + kStatesInFlight, from + static_cast<std::size_t>(left)});
        std::vector<DBusPendingOwned> pending;
        for (std::size_t i = from; i < to; ++i) pending.push_back(ask(connection, children[i], "GetState", search));
        for (std::size_t i = from; i < to; ++i) states[i] = statesOf(answerOf(std::move(pending[i - from]), search));
        search.visited += static_cast<int>(to - from);
        if (search.cutShort) return false;
        // The first focused child ends the search, also in the last batch the bound allows.
        for (std::size_t i = from; i < to; ++i)
            if (has(states[i], ATSPI_STATE_FOCUSED)) {
                path.push_back(static_cast<int>(i));
                return true;
            }
        from = to;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Hidden parts of a window hold no focus worth finding.
        if (!has(states[i], ATSPI_STATE_SHOWING)) continue;
        path.push_back(static_cast<int>(i));
        if (findFocused(connection, children[i], search, path)) return true;
        path.pop_back();
        if (search.cutShort) return false;
    }
    return false;
}

// The focused accessible below a program's application object; null when none.
GOwned<AtspiAccessible> findFocused(AtspiAccessible* app, FocusSearch& search) {
    DBusConnection* connection = atspi_get_a11y_bus();
    const AtspiObject& object = app->parent;
    if (!connection || !object.app || !object.app->bus_name || !object.path) return nullptr;
    std::vector<int> path;
    if (!findFocused(connection, {object.app->bus_name, object.path}, search, path)) return nullptr;
    // The way down by the child indices gives the library's own object. The
    // tree may have changed meanwhile: only a focused one counts, and the
    // first focused one on the way. A focus that came back during the search
    // is found below the field that holds it, where a part of the field that
    // shows the field's focus as its own (a Qt text edit's viewport) was asked
    // after the field was.
    GOwned<AtspiAccessible> at = gRef(app);
    for (int index : path) {
        at = childAt(at.get(), index);
        if (!at) return nullptr;
        if (hasState(at.get(), ATSPI_STATE_FOCUSED)) return at;
    }
    return nullptr;
}

int characterCount(AtspiText* t) {
    return bounded(-1, [&] {
        GErrorOwned error;
        const int n = atspi_text_get_character_count(t, errorOut(error));
        return error ? -1 : n;
    });
}

int caretOf(AtspiText* t) {
    return bounded(-1, [&] {
        GErrorOwned error;
        const int caret = atspi_text_get_caret_offset(t, errorOut(error));
        return error ? -1 : caret;
    });
}

QString textRange(AtspiText* t, int start, int end) {
    return bounded(
        QString(),
        [&] {
            GErrorOwned error;
            const GMallocOwned<gchar> s(atspi_text_get_text(t, start, end, errorOut(error)));
            return s ? QString::fromUtf8(s.get()) : QString();
        },
        end - start > 4096 ? AtspiTextCapture::kTextReadLimitMs : AtspiTextCapture::kCallLimitMs);
}

// The selection's [start, end) in characters, or (-1, -1) without one.
std::pair<int, int> selectionOf(AtspiText* t) {
    const int n = bounded(-1, [&] {
        GErrorOwned error;
        const int count = atspi_text_get_n_selections(t, errorOut(error));
        return error ? -1 : count;
    });
    if (n < 1) return {-1, -1};
    const GMallocOwned<AtspiRange> range = bounded(GMallocOwned<AtspiRange>(), [&] {
        GErrorOwned error;
        return GMallocOwned<AtspiRange>(atspi_text_get_selection(t, 0, errorOut(error)));
    });
    if (!range) return {-1, -1};
    const std::pair<int, int> out{std::min(range->start_offset, range->end_offset),
                                  std::max(range->start_offset, range->end_offset)};
    if (out.second <= out.first) return {-1, -1};
    return out;
}

void reportLongSelection() {
    report(QStringLiteral("The selection is too long to read (over %1 characters): nothing was taken.")
               .arg(AtspiTextCapture::kFieldWindowChars));
}

}  // namespace

// A reference to one accessible of another program.
struct AtspiTextCapture::Element {
    GOwned<AtspiAccessible> accessible;
    // Qt counts a field's offsets and inserted lengths in UTF-16 code units;
    // GTK and others count offsets in characters (code points).
    bool qtUnits = false;
    explicit Element(GOwned<AtspiAccessible> a) : accessible(std::move(a)) {
        const GOwned<AtspiAccessible> app = bounded(GOwned<AtspiAccessible>(), [&] {
            GErrorOwned error;
            return gOwned(atspi_accessible_get_application(accessible.get(), errorOut(error)));
        });
        const GMallocOwned<gchar> toolkit = bounded(GMallocOwned<gchar>(), [&] {
            GErrorOwned error;
            return GMallocOwned<gchar>(app ? atspi_accessible_get_toolkit_name(app.get(), errorOut(error)) : nullptr);
        });
        qtUnits = toolkit && g_ascii_strncasecmp(toolkit.get(), "Qt", 2) == 0;
    }

    // AT-SPI marks a field with hidden text by its role; there is no state for it.
    bool isPassword() const { return roleOf(accessible.get()) == ATSPI_ROLE_PASSWORD_TEXT; }
    // A field that says it is read-only is not written, even where its
    // program would take the text.
    bool isWritable() const {
        return !isPassword() && hasState(accessible.get(), ATSPI_STATE_EDITABLE) &&
               !hasState(accessible.get(), ATSPI_STATE_READ_ONLY);
    }
    // The text interface, or null.
    GOwned<AtspiText> text() const {
        if (isPassword()) return nullptr;
        return bounded(GOwned<AtspiText>(), [&] { return gOwned(atspi_accessible_get_text_iface(accessible.get())); });
    }
    bool sameAs(const Element& other) const {
        const AtspiObject& a = accessible->parent;
        const AtspiObject& b = other.accessible->parent;
        return accessible == other.accessible ||
               (a.app && b.app && g_strcmp0(a.app->bus_name, b.app->bus_name) == 0 && g_strcmp0(a.path, b.path) == 0);
    }
    // How many of the field's offsets a text takes.
    int units(const QString& text) const { return static_cast<int>(qtUnits ? text.size() : text.toUcs4().size()); }
    // The index in text of the offset-th offset.
    qsizetype indexOf(const QString& text, int offset) const {
        if (qtUnits) return std::min<qsizetype>(offset, text.size());
        qsizetype i = 0;
        for (int n = 0; n < offset && i < text.size(); ++n) i += text.at(i).isHighSurrogate() ? 2 : 1;
        return std::min(i, text.size());
    }
    // The length the field's program reads for an inserted text: Qt takes it
    // in UTF-16 code units (and cuts or pads the text to it); GTK and others
    // take it in bytes, as the AT-SPI library documents.
    gint insertLength(const QString& text, const QByteArray& utf8) const {
        return static_cast<gint>(qtUnits ? text.size() : utf8.size());
    }
};

// What a text action captured of one field, for its write-back: the field's
// length, the window of its text that was read (as the field gave it), the
// selection's range, and what the library got of it.
struct AtspiTextCapture::Capture {
    std::shared_ptr<Element> element;
    int count = 0;
    int windowStart = 0;
    int windowUnits = 0;
    QString window;
    int start = -1;
    int end = -1;
    // The whole field, cleaned, when the window covers it; else empty.
    QString fieldText;
    QString selection;
    // The selection is too long to read: nothing else was read.
    bool tooLong = false;
};

namespace {

// Inserts text at offset and checks, by reading the field, that it grew by
// the text and holds it there. False when the field refused.
bool insertChecked(const AtspiTextCapture::Element& e, AtspiEditableText* editable, AtspiText* t, int offset,
                   const QString& text) {
    const int before = characterCount(t);
    if (before < 0) return false;
    offset = std::clamp(offset, 0, before);
    const QByteArray utf8 = text.toUtf8();
    const gboolean done = bounded(gboolean(FALSE), [&] {
        GErrorOwned error;
        return atspi_editable_text_insert_text(editable, offset, utf8.constData(), e.insertLength(text, utf8),
                                               errorOut(error));
    });
    const int added = e.units(text);
    return done && characterCount(t) == before + added && textRange(t, offset, offset + added) == text;
}

bool deleteRange(AtspiEditableText* editable, int start, int end) {
    return bounded(gboolean(FALSE), [&] {
        GErrorOwned error;
        return atspi_editable_text_delete_text(editable, start, end, errorOut(error));
    });
}

// The editable and text interfaces of a writable field; both null otherwise.
struct Writable {
    GOwned<AtspiEditableText> editable;
    GOwned<AtspiText> text;
    explicit Writable(const AtspiTextCapture::Element& e) {
        if (!e.isWritable()) return;
        editable = bounded(GOwned<AtspiEditableText>(),
                           [&] { return gOwned(atspi_accessible_get_editable_text_iface(e.accessible.get())); });
        text =
            bounded(GOwned<AtspiText>(), [&] { return gOwned(atspi_accessible_get_text_iface(e.accessible.get())); });
    }
    explicit operator bool() const { return editable && text; }
};

bool insertAtCaret(const AtspiTextCapture::Element& e, const QString& text) {
    Writable w(e);
    if (!w) return false;
    const int count = characterCount(w.text.get());
    const int caret = caretOf(w.text.get());
    return insertChecked(e, w.editable.get(), w.text.get(), caret >= 0 ? caret : count, text);
}

}  // namespace

// What the AT-SPI thread keeps between calls: the focus found last (reused
// for a moment, see kFocusReuseMs) and the field remembered for the
// write-back. Made on the window's thread; used, and let go, on the AT-SPI
// thread only.
struct AtspiTextCapture::Core {
    Core(int focusSearchMs, bool x11, bool wayland) : focusSearchMs(focusSearchMs), x11(x11), wayland(wayland) {}

    const int focusSearchMs;
    // Qt shows its windows through X11: the program in front is asked of X.
    const bool x11;
    // A Wayland session: the selection's place is read with it.
    const bool wayland;
    std::unique_ptr<Capture> remembered;
    std::shared_ptr<Element> lastFocus;
    pid_t lastFocusPid = 0;
    std::optional<QRect> lastExtents;
    qint64 lastFocusAtMs = -1;
    // The last search was cut short.
    bool focusUnknown = false;
    // A connection of this thread's own to the X server (Qt's is the window
    // thread's), opened at its first use.
    DisplayOwned display;
    bool displayOpened = false;

    Display* xDisplay() {
        if (!displayOpened && x11) display.reset(XOpenDisplay(nullptr));
        displayOpened = true;
        return display.get();
    }

    // The focused accessible of another program, or null. One capture runs
    // several reads: a result is reused for a moment while its element stays
    // focused.
    std::shared_ptr<Element> focusedElement();
    // What the field holds now: its length, selection and window; null
    // without a text (a password field has none).
    std::unique_ptr<Capture> captureOf(const std::shared_ptr<Element>& e);
    // Writes into the remembered field and forgets it.
    bool writeCaptured(const QString& text);

    bool frontIsTerminal();
    std::optional<QString> selectedText();
    std::optional<QString> fieldText();
    bool insertIntoFocusedField(const QString& text);
    bool insertIntoRememberedField(const QString& text) { return remembered && writeCaptured(text); }

    // Where the copy key may go.
    struct CopyCheck {
        bool terminal = false;
        bool focusUnknown = false;
        bool password = false;
        bool selectionTooLong = false;
    };
    CopyCheck copyCheck();
};

std::shared_ptr<AtspiTextCapture::Element> AtspiTextCapture::Core::focusedElement() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (lastFocusAtMs >= 0 && now - lastFocusAtMs < kFocusReuseMs &&
        (lastFocus ? hasState(lastFocus->accessible.get(), ATSPI_STATE_FOCUSED) : focusUnknown))
        return lastFocus;
    // The program in front, by the process of its window when X tells it.
    pid_t frontPid = 0;
    if (Display* dpy = xDisplay()) {
        Window w = frontWindow(dpy);
        Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
        for (int up = 0; w != None && pidAtom != None && up < 8 && !frontPid; ++up) {
            frontPid = static_cast<pid_t>(firstLongProperty(dpy, w, pidAtom, XA_CARDINAL));
            w = parentOf(dpy, w);
        }
    }
    // AT-SPI's active frame names the program where X11 cannot (a Wayland window).
    frontPid = frontProgramPid(frontPid);
    lastFocus.reset();
    lastFocusPid = 0;
    focusUnknown = false;
    const GOwned<AtspiAccessible> desktop = gOwned(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    const int apps = bounded(0, [&] { return atspi_accessible_get_child_count(desktop.get(), nullptr); });
    const pid_t self = getpid();
    GOwned<AtspiAccessible> found;
    pid_t foundPid = 0;
    FocusSearch search{QDeadlineTimer(focusSearchMs)};
    // A program shows no focus for a moment while the focus comes back to it
    // (a hotkey's key grab, one of our windows just hidden): a search that
    // finds none is run again until kFocusReturnMs have passed, within the
    // time limit.
    QElapsedTimer searching;
    searching.start();
    for (int attempt = 0; !found && !search.cutShort && (attempt == 0 || searching.elapsed() < kFocusReturnMs);
         ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kFocusAttemptPauseMs));
        // The program in front first, then any other program's focus.
        for (int round = frontPid ? 0 : 1; round < 2 && !found && !search.cutShort; ++round) {
            for (int i = 0; i < apps && !found && !search.cutShort; ++i) {
                const GOwned<AtspiAccessible> app = childAt(desktop.get(), i);
                if (!app) continue;
                const pid_t pid = bounded(
                    pid_t(0), [&] { return static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), nullptr)); });
                if (pid != self && (round == 0) == (pid == frontPid)) found = findFocused(app.get(), search);
                if (found) foundPid = pid;
            }
        }
        if (search.deadline.hasExpired()) break;
    }
    // A capture past its bound made no calls: what it did not ask is not known.
    if (!found && CaptureBound::overdue()) search.cutShort = true;
    lastFocusAtMs = QDateTime::currentMSecsSinceEpoch();
    if (found) {
        lastFocus = std::make_shared<Element>(std::move(found));
        lastFocusPid = foundPid;
    } else if (search.cutShort) {
        focusUnknown = true;
        report(QStringLiteral("The focused field was not found within %1 ms (%2 accessibles searched).")
                   .arg(focusSearchMs)
                   .arg(search.visited));
    }
    return lastFocus;
}

bool AtspiTextCapture::Core::frontIsTerminal() {
    if (Display* dpy = xDisplay()) {
        const QString cls = windowClass(dpy, frontWindow(dpy)).toLower();
        if (cls.contains(QLatin1String("term")) || cls.contains(QLatin1String("konsole")) ||
            cls.contains(QLatin1String("tilix")) || cls.contains(QLatin1String("kitty")) ||
            cls.contains(QLatin1String("alacritty")))
            return true;
    }
    std::shared_ptr<Element> e = focusedElement();
    return e && roleOf(e->accessible.get()) == ATSPI_ROLE_TERMINAL;
}

std::optional<QString> AtspiTextCapture::Core::selectedText() {
    lastExtents.reset();
    std::shared_ptr<Element> e = focusedElement();
    if (!e) return std::nullopt;
    const GOwned<AtspiText> t = e->text();
    if (!t) return std::nullopt;
    const auto [start, end] = selectionOf(t.get());
    QString selected;
    if (start >= 0 && end - start > kFieldWindowChars)
        reportLongSelection();
    else if (start >= 0)
        selected = withoutControlCharacters(textRange(t.get(), start, end));
    if (selected.isEmpty() || CaptureBound::overdue()) return std::nullopt;
    // On Wayland the bar is placed by the selection when its program tells
    // global coordinates.
    if (wayland)
        lastExtents = bounded(std::optional<QRect>(), [&] { return selectionScreenExtents(e->accessible.get()); });
    return selected;
}

std::unique_ptr<AtspiTextCapture::Capture> AtspiTextCapture::Core::captureOf(const std::shared_ptr<Element>& e) {
    const GOwned<AtspiText> t = e->text();
    if (!t) return nullptr;
    const int count = characterCount(t.get());
    if (count < 0) return nullptr;
    auto c = std::make_unique<Capture>();
    c->element = e;
    c->count = count;
    auto [start, end] = selectionOf(t.get());
    start = std::min(start, count);
    end = std::min(end, count);
    if (end - start > kFieldWindowChars) {
        c->tooLong = true;
        return c;
    }
    c->start = start;
    c->end = end;
    // The window: the whole field when it fits, else centred on the
    // selection (or the caret).
    const int selected = start >= 0 ? end - start : 0;
    const int caret = std::clamp(caretOf(t.get()), 0, count);
    const int anchor = start >= 0 ? start : caret;
    c->windowUnits = std::min(count, kFieldWindowChars);
    c->windowStart = std::clamp(anchor - (kFieldWindowChars - selected) / 2, 0, count - c->windowUnits);
    c->window = textRange(t.get(), c->windowStart, c->windowStart + c->windowUnits);
    if (start >= 0) {
        const qsizetype from = e->indexOf(c->window, start - c->windowStart);
        const qsizetype to = e->indexOf(c->window, end - c->windowStart);
        c->selection = withoutControlCharacters(c->window.mid(from, to - from));
    }
    if (c->windowUnits == count) c->fieldText = withoutControlCharacters(c->window);
    // A capture cut short is none: what it missed would read as empty.
    if (CaptureBound::overdue()) return nullptr;
    return c;
}

std::optional<QString> AtspiTextCapture::Core::fieldText() {
    remembered.reset();
    std::shared_ptr<Element> e = focusedElement();
    std::unique_ptr<Capture> c = e ? captureOf(e) : nullptr;
    if (!c) return std::nullopt;
    if (c->tooLong) {
        // Nothing is remembered: no range of it can be written back safely.
        reportLongSelection();
        return QString();
    }
    QString value = c->fieldText;
    remembered = std::move(c);
    return value;
}

bool AtspiTextCapture::Core::writeCaptured(const QString& text) {
    const std::unique_ptr<Capture> c = std::move(remembered);
    const Element& e = *c->element;
    const QString answer = answerWithin(text, c->fieldText, c->selection);
    // Nothing to put in: the selection stays.
    if (answer.isEmpty()) return false;
    Writable w(e);
    if (!w) return false;
    // The range is written only while the field holds what was read.
    const bool unchanged = characterCount(w.text.get()) == c->count &&
                           textRange(w.text.get(), c->windowStart, c->windowStart + c->windowUnits) == c->window;
    if (!unchanged || c->start < 0) {
        if (!unchanged)
            report(QStringLiteral("The field changed after its text was read: the answer goes in at the caret."));
        return insertAtCaret(e, answer);
    }
    // The answer goes in after the selection first, so a field that refuses
    // it keeps the selected text; then the selection goes.
    if (!insertChecked(e, w.editable.get(), w.text.get(), c->end, answer)) return false;
    if (!deleteRange(w.editable.get(), c->start, c->end)) {
        report(QStringLiteral("The selected text could not be removed: the answer stands after it."));
        return false;
    }
    // Read back: the window holds the answer in place of the selection, and
    // the field's length changed by exactly that.
    const int added = e.units(answer);
    const qsizetype from = e.indexOf(c->window, c->start - c->windowStart);
    const qsizetype to = e.indexOf(c->window, c->end - c->windowStart);
    const QString wanted = c->window.left(from) + answer + c->window.mid(to);
    const int windowNow = c->windowUnits - (c->end - c->start) + added;
    const bool ok = characterCount(w.text.get()) == c->count - (c->end - c->start) + added &&
                    textRange(w.text.get(), c->windowStart, c->windowStart + windowNow) == wanted;
    if (!ok) report(QStringLiteral("The field does not read back as written."));
    return ok;
}

bool AtspiTextCapture::Core::insertIntoFocusedField(const QString& text) {
    // The write-back comes later than the capture: the focus is searched afresh.
    lastFocusAtMs = -1;
    std::shared_ptr<Element> e = focusedElement();
    if (!e) return false;
    if (remembered && e->sameAs(*remembered->element)) return writeCaptured(text);
    if (remembered) {
        // Another field than the captured one: the answer goes in at its caret.
        const QString answer = answerWithin(text, remembered->fieldText, remembered->selection);
        if (answer.isEmpty() || !insertAtCaret(*e, answer)) return false;
        remembered.reset();
        return true;
    }
    // Nothing captured (a paste after the text action ended, or one that
    // never had a capture): a plain paste, over the field's selection now,
    // else at its caret.
    std::unique_ptr<Capture> now = captureOf(e);
    if (!now || now->tooLong) return false;
    remembered = std::move(now);
    return writeCaptured(text);
}

AtspiTextCapture::Core::CopyCheck AtspiTextCapture::Core::copyCheck() {
    CopyCheck out;
    out.terminal = frontIsTerminal();
    if (out.terminal) return out;
    std::shared_ptr<Element> focused = focusedElement();
    out.focusUnknown = focusUnknown;
    out.password = focused && focused->isPassword();
    if (out.focusUnknown || out.password) return out;
    if (const GOwned<AtspiText> t = focused ? focused->text() : nullptr) {
        const auto [start, end] = selectionOf(t.get());
        out.selectionTooLong = start >= 0 && end - start > kFieldWindowChars;
    }
    return out;
}

// --- the window's thread ------------------------------------------------------

struct AtspiTextCapture::Side {
    explicit Side(int captureLimitMs) : captureLimitMs(captureLimitMs) {}
    const int captureLimitMs;
    // The capture's bound: calls asked for while another is on the way, or
    // in the turn of the event loop in which one answered, share it (the
    // calls of one capture); a call after that begins a new one.
    QDeadlineTimer bound;
    QElapsedTimer boundBegan;
    int inFlight = 0;
    bool answerTurn = false;
    quint64 answers = 0;
    QObject turnContext;
    // What the last call told.
    pid_t focusPid = 0;
    std::optional<QRect> extents;
    bool remembered = false;
    QString rememberedField;
    QString rememberedSelection;
    // Counts forgetCapture, so an answer asked for before one does not
    // bring back what it forgot.
    quint64 forgets = 0;
    // Lives as long as the capture: a call that answers after it went does
    // not resume its caller, which would work on a capture that is gone.
    std::shared_ptr<const void> owner = std::make_shared<int>(0);

    QDeadlineTimer begin() {
        const bool chained = inFlight > 0 || answerTurn;
        if (!chained || !boundBegan.isValid() || boundBegan.elapsed() >= captureLimitMs) {
            boundBegan.start();
            bound.setRemainingTime(captureLimitMs);
        }
        ++inFlight;
        return bound;
    }
    void answered(bool boundEnded) {
        --inFlight;
        if (boundEnded) bound.setRemainingTime(0);
        answerTurn = true;
        const quint64 mine = ++answers;
        QTimer::singleShot(0, &turnContext, [this, mine] {
            if (answers == mine) answerTurn = false;
        });
    }
};

namespace {

// A call's value with what the capture's state was after it.
template <class R>
struct Outcome {
    R value;
    bool boundEnded = false;
    pid_t focusPid = 0;
    std::optional<QRect> extents;
    bool remembered = false;
    QString rememberedField;
    QString rememberedSelection;
};

// Runs job with the core on the AT-SPI thread, within the bound it is given;
// what the window's thread then learns of the capture comes back with it.
template <class R, class F>
AtspiThread::Awaiter<Outcome<R>> onCore(AtspiThread& atspi, const std::shared_ptr<AtspiTextCapture::Core>& core,
                                        QDeadlineTimer bound, std::weak_ptr<const void> owner, F job) {
    return atspi.run(
        [core, bound, job = std::move(job)] {
            CaptureBound::set(bound);
            Outcome<R> o{job(*core), false, 0, std::nullopt, false, QString(), QString()};
            o.boundEnded = CaptureBound::overdue();
            CaptureBound::set(QDeadlineTimer(QDeadlineTimer::Forever));
            o.focusPid = core->lastFocusPid;
            o.extents = core->lastExtents;
            if (core->remembered) {
                o.remembered = true;
                o.rememberedField = core->remembered->fieldText;
                o.rememberedSelection = core->remembered->selection;
            }
            return o;
        },
        std::move(owner));
}

}  // namespace

template <class R>
class AtspiTextCapture::Pending {
public:
    Pending(std::shared_ptr<Side> side, AtspiThread::Awaiter<Outcome<R>> call, quint64 forgets)
        : _side(std::move(side)), _call(std::move(call)), _forgets(forgets) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) { _call.await_suspend(awaiting); }
    R await_resume() {
        Outcome<R> out = _call.await_resume();
        Side& side = *_side;
        side.answered(out.boundEnded);
        side.focusPid = out.focusPid;
        side.extents = out.extents;
        if (side.forgets == _forgets) {
            side.remembered = out.remembered;
            side.rememberedField = out.rememberedField;
            side.rememberedSelection = out.rememberedSelection;
        }
        return std::move(out.value);
    }

private:
    std::shared_ptr<Side> _side;
    AtspiThread::Awaiter<Outcome<R>> _call;
    quint64 _forgets;
};

template <class R>
QCoro::Task<R> AtspiTextCapture::awaited(Pending<R> pending) {
    co_return co_await pending;
}

template <class R, class F>
AtspiTextCapture::Pending<R> AtspiTextCapture::call(AtspiThread& atspi, const std::shared_ptr<Side>& side,
                                                    const std::shared_ptr<Core>& core, F job) {
    const QDeadlineTimer bound = side->begin();
    return Pending<R>(side, onCore<R>(atspi, core, bound, side->owner, std::move(job)), side->forgets);
}

AtspiTextCapture::AtspiTextCapture(HostState& state, platform::Clock& clock, AtspiThread& atspi, int focusSearchMs,
                                   int captureLimitMs)
    : TextCapture(state),
      _clock(clock),
      _atspi(atspi),
      _side(std::make_shared<Side>(captureLimitMs)),
      _core(std::make_shared<Core>(focusSearchMs, x11Display() != nullptr, platform::isWaylandSession())) {}

AtspiTextCapture::~AtspiTextCapture() {
    _side->owner.reset();
    // What the core holds of other programs is let go on the AT-SPI thread.
    if (_atspi.started()) _atspi.post([core = std::move(_core)]() mutable { core.reset(); });
}

pid_t AtspiTextCapture::lastFocusPid() const { return _side->focusPid; }

bool AtspiTextCapture::idle() const { return _side->inFlight == 0 && !_side->answerTurn; }

quint64 AtspiTextCapture::callsAnswered() const { return _side->answers; }

std::optional<QRect> AtspiTextCapture::lastGlobalSelectionExtents() const {
    if (!_side->extents || !hasX11Window(_side->focusPid)) return std::nullopt;
    const QRect out = *_side->extents;
    // AT-SPI's screen pixels; Qt places windows in device-independent ones.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    if (ratio == 1.0) return out;
    return QRectF(out.x() / ratio, out.y() / ratio, out.width() / ratio, out.height() / ratio).toRect();
}

QCoro::Task<bool> AtspiTextCapture::frontIsTerminal() {
    co_return co_await call<bool>(_atspi, _side, _core, [](Core& c) { return c.frontIsTerminal(); });
}

QCoro::Task<bool> AtspiTextCapture::readSelectedText() {
    const std::optional<QString> selected =
        co_await call<std::optional<QString>>(_atspi, _side, _core, [](Core& c) { return c.selectedText(); });
    if (!selected) co_return false;
    this->state().selectedText = *selected;
    co_return true;
}

QCoro::Task<std::optional<QString>> AtspiTextCapture::readFocusedFieldText() {
    co_return co_await call<std::optional<QString>>(_atspi, _side, _core, [](Core& c) { return c.fieldText(); });
}

// Not coroutines: GCC 12 copies a coroutine's parameter into a lambda's
// capture without its reference count, so the text is captured here and
// only the call is awaited.
QCoro::Task<bool> AtspiTextCapture::insertIntoFocusedField(const QString& text) {
    return awaited(call<bool>(_atspi, _side, _core, [text](Core& c) { return c.insertIntoFocusedField(text); }));
}

QCoro::Task<bool> AtspiTextCapture::insertIntoRememberedField(const QString& text) {
    return awaited(call<bool>(_atspi, _side, _core, [text](Core& c) { return c.insertIntoRememberedField(text); }));
}

QString AtspiTextCapture::answerFor(const QString& text) const {
    return _side->remembered ? answerWithin(text, _side->rememberedField, _side->rememberedSelection) : text;
}

void AtspiTextCapture::forgetCapture() {
    _side->remembered = false;
    ++_side->forgets;
    _atspi.post([core = _core] { core->remembered.reset(); });
}

QCoro::Task<> AtspiTextCapture::copySelectionWithKeystroke() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) co_return;
    HostState& state = this->state();
    const std::shared_ptr<Side> side = _side;
    // On a Wayland session X11's clipboard and primary selection are stale
    // while a Wayland window has the focus, and XTest's keys reach X11
    // programs only.
    const bool wayland = platform::isWaylandSession();
    const Core::CopyCheck check = co_await call<Core::CopyCheck>(_atspi, _side, _core, [](Core& c) { return c.copyCheck(); });
    if (check.terminal) {
        // What is selected in a terminal is its primary selection.
        QString primary;
        if (wayland) {
            const std::optional<QString> selected = co_await WaylandKeystrokeCopy::primarySelection();
            primary = withoutControlCharacters(selected.value_or(QString()));
        } else {
            const bool answers = co_await clipboardAnswers(_atspi, QClipboard::Selection);
            if (!answers) co_return;
            primary = withoutControlCharacters(clipboard->text(QClipboard::Selection));
        }
        if (!primary.isEmpty())
            state.selectedText = primary;
        else
            platform::Console::print(QStringLiteral("No clipboard item found."));
        co_return;
    }
    // The key goes only where the focused accessible is known not to be a
    // password field, nor one whose selection is too long to read.
    if (check.focusUnknown) {
        platform::Console::print(QStringLiteral("No copy key was sent: the focused field is not known."));
        co_return;
    }
    if (check.password) {
        platform::Console::print(QStringLiteral("A password field is focused: nothing is read from it."));
        co_return;
    }
    if (check.selectionTooLong) co_return;
    if (wayland) {
        if (!side->owner) co_return;
        if (!_waylandCopy) _waylandCopy = std::make_unique<WaylandKeystrokeCopy>(_clock);
        const std::optional<QString> copied = co_await _waylandCopy->copy();
        if (copied) state.selectedText = withoutControlCharacters(*copied);
        co_return;
    }
    Display* dpy = x11Display();
    if (!dpy) co_return;
    // Without an answer from the clipboard's owner a copy can be told from
    // nothing only by waiting on it: the capture goes on without one.
    const bool answers = co_await clipboardAnswers(_atspi, QClipboard::Clipboard);
    if (!answers) co_return;

    // What the clipboard holds now, to tell a copy from nothing and to put back.
    auto saved = std::make_unique<QMimeData>();
    if (const QMimeData* now = clipboard->mimeData())
        for (const QString& format : now->formats()) saved->setData(format, now->data(format));
    const QString before = clipboard->text();
    bool changed = false;
    QMetaObject::Connection watch =
        QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [&changed] { changed = true; });

    const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(dpy, XK_c);
    XTestFakeKeyEvent(dpy, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(dpy, c, True, CurrentTime);
    XTestFakeKeyEvent(dpy, c, False, CurrentTime);
    XTestFakeKeyEvent(dpy, ctrl, False, CurrentTime);
    XFlush(dpy);

    QTimer timer;
    timer.setSingleShot(true);
    for (int waited = 0; waited < kCopyWaitMs && !changed; waited += 10) {
        timer.start(10);
        co_await qCoro(timer).waitForTimeout();
    }
    QObject::disconnect(watch);
    const QString after = clipboard->text();
    if ((changed || after != before) && !after.isEmpty()) {
        state.selectedText = withoutControlCharacters(after);
        // The user's clipboard is theirs: what it held comes back.
        if (saved->formats().isEmpty())
            clipboard->clear();
        else
            clipboard->setMimeData(saved.release());
    } else {
        platform::Console::print(QStringLiteral("No clipboard item found."));
    }
}

}  // namespace orvina::host
