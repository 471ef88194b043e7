// AT-SPI's headers pull in GLib, whose names clash with Qt's keywords.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "platform/atspi_text_capture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <qcoro/qcorosignal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include "host_state.h"
#include "platform/core/console.h"

namespace orvina::host {

namespace {

// How many accessibles a search for the focused one visits at most.
constexpr int kMaxVisited = 20000;

Display* x11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The top-level X window in front: the active one, the one with the input
// focus, or the one under the pointer, in that order.
Window frontWindow(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", True);
    if (active != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, root, active, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
                Success && data) {
            const Window w = n ? *reinterpret_cast<Window*>(data) : None;
            XFree(data);
            if (w != None) return w;
        }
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

// WM_CLASS of the window or of the nearest window above it that has one.
QString windowClass(Display* dpy, Window w) {
    const Window root = DefaultRootWindow(dpy);
    while (w != None && w != root) {
        XClassHint hint{};
        if (XGetClassHint(dpy, w, &hint)) {
            const QString out = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "") + QLatin1Char('/') +
                                QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
            if (hint.res_class) XFree(hint.res_class);
            if (hint.res_name) XFree(hint.res_name);
            return out;
        }
        Window parent = None, r;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) break;
        if (children) XFree(children);
        w = parent;
    }
    // Pointer-root focus: the child under the pointer may be the frame of a
    // client one level down.
    return {};
}

bool hasState(AtspiAccessible* a, AtspiStateType s) {
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (!set) return false;
    const bool on = atspi_state_set_contains(set, s);
    g_object_unref(set);
    return on;
}

AtspiRole roleOf(AtspiAccessible* a) {
    GError* error = nullptr;
    const AtspiRole r = atspi_accessible_get_role(a, &error);
    if (error) g_error_free(error);
    return r;
}

// Depth first, the focused accessible below a; null when none.
AtspiAccessible* findFocused(AtspiAccessible* a, int& visited) {
    if (++visited > kMaxVisited) return nullptr;
    if (hasState(a, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(a));
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(a, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr);
        if (!child) continue;
        // Hidden parts of a window hold no focus worth finding.
        AtspiAccessible* found = hasState(child, ATSPI_STATE_SHOWING) || hasState(child, ATSPI_STATE_FOCUSED)
                                     ? findFocused(child, visited)
                                     : nullptr;
        g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

int characterCount(AtspiText* t) {
    GError* error = nullptr;
    const int n = atspi_text_get_character_count(t, &error);
    if (error) {
        g_error_free(error);
        return -1;
    }
    return n;
}

QString textRange(AtspiText* t, int start, int end) {
    GError* error = nullptr;
    gchar* s = atspi_text_get_text(t, start, end, &error);
    if (error) g_error_free(error);
    QString out = s ? QString::fromUtf8(s) : QString();
    g_free(s);
    return out;
}

// The selection's [start, end) in characters, or (-1, -1) without one.
std::pair<int, int> selectionOf(AtspiText* t) {
    GError* error = nullptr;
    if (atspi_text_get_n_selections(t, &error) < 1 || error) {
        if (error) g_error_free(error);
        return {-1, -1};
    }
    AtspiRange* range = atspi_text_get_selection(t, 0, &error);
    if (error) g_error_free(error);
    if (!range) return {-1, -1};
    std::pair<int, int> out{std::min(range->start_offset, range->end_offset),
                            std::max(range->start_offset, range->end_offset)};
    g_free(range);
    return out;
}

}  // namespace

// A reference to one accessible of another program.
struct AtspiTextCapture::Element {
    AtspiAccessible* accessible = nullptr;
    explicit Element(AtspiAccessible* a) : accessible(a) {}
    ~Element() {
        if (accessible) g_object_unref(accessible);
    }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    bool isPassword() const {
        return roleOf(accessible) == ATSPI_ROLE_PASSWORD_TEXT;
    }
    // The text interface, or null; the caller unrefs it.
    AtspiText* text() const { return isPassword() ? nullptr : atspi_accessible_get_text_iface(accessible); }
};

AtspiTextCapture::AtspiTextCapture() = default;

AtspiTextCapture::~AtspiTextCapture() = default;

std::unique_ptr<AtspiTextCapture::Element> AtspiTextCapture::focusedElement() const {
    // Connected on first use, so a start without an accessibility bus costs nothing.
    atspi_init();
    // The program in front, by the process of its window when X tells it.
    pid_t frontPid = 0;
    if (Display* dpy = x11Display()) {
        Window w = frontWindow(dpy);
        Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
        for (int up = 0; w != None && pidAtom != None && up < 8 && !frontPid; ++up) {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                    Success && data) {
                if (n) frontPid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
                XFree(data);
            }
            Window parent = None, r;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(dpy, w, &r, &parent, &children, &count)) break;
            if (children) XFree(children);
            w = parent;
        }
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    const pid_t self = getpid();
    AtspiAccessible* found = nullptr;
    // The program in front first, then any other program's focus.
    for (int round = frontPid ? 0 : 1; round < 2 && !found; ++round) {
        for (int i = 0; i < apps && !found; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app) continue;
            const pid_t pid = static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr));
            if (pid != self && (round == 0) == (pid == frontPid)) {
                int visited = 0;
                found = findFocused(app, visited);
            }
            g_object_unref(app);
        }
    }
    g_object_unref(desktop);
    return found ? std::make_unique<Element>(found) : nullptr;
}

bool AtspiTextCapture::frontIsTerminal() const {
    if (Display* dpy = x11Display()) {
        const QString cls = windowClass(dpy, frontWindow(dpy)).toLower();
        if (cls.contains(QLatin1String("term")) || cls.contains(QLatin1String("konsole")) ||
            cls.contains(QLatin1String("tilix")) || cls.contains(QLatin1String("kitty")) ||
            cls.contains(QLatin1String("alacritty")))
            return true;
    }
    std::unique_ptr<Element> e = focusedElement();
    return e && roleOf(e->accessible) == ATSPI_ROLE_TERMINAL;
}

bool AtspiTextCapture::readSelectedText() {
    std::unique_ptr<Element> e = focusedElement();
    if (!e) return false;
    AtspiText* t = e->text();
    if (!t) return false;
    const auto [start, end] = selectionOf(t);
    const QString selected = start >= 0 && end > start ? textRange(t, start, end) : QString();
    g_object_unref(t);
    if (selected.isEmpty()) return false;
    HostState::shared().selectedText = selected;
    return true;
}

std::optional<QString> AtspiTextCapture::readFocusedFieldText() {
    _remembered.reset();
    _rememberedOffset = -1;
    std::unique_ptr<Element> e = focusedElement();
    if (!e) return std::nullopt;
    AtspiText* t = e->text();
    if (!t) return std::nullopt;
    const int count = characterCount(t);
    if (count < 0) {
        g_object_unref(t);
        return std::nullopt;
    }
    const QString value = textRange(t, 0, -1);
    // Where an answer goes: after the selection, else at the caret.
    const auto [start, end] = selectionOf(t);
    GError* error = nullptr;
    int caret = atspi_text_get_caret_offset(t, &error);
    if (error) g_error_free(error);
    _rememberedOffset = end > start ? end : (caret >= 0 ? caret : count);
    g_object_unref(t);
    _remembered = std::move(e);
    return value;
}

namespace {

// The library sends the field's whole text with the selection replaced by
// the answer: inserted after the selection as it is, everything around the
// selection would come twice. Of such a text only the answer goes in; any
// other text goes in whole.
QString answerOnly(const QString& text, const QString& beforeSelection, const QString& afterSelection) {
    if (beforeSelection.isEmpty() && afterSelection.isEmpty()) return text;
    if (text.size() < beforeSelection.size() + afterSelection.size() || !text.startsWith(beforeSelection) ||
        !text.endsWith(afterSelection))
        return text;
    return text.mid(beforeSelection.size(), text.size() - beforeSelection.size() - afterSelection.size());
}

// The length the field's program reads for an inserted text: Qt takes it in
// UTF-16 code units (and cuts or pads the text to it, which lost the rest of
// the field after a non-ASCII answer); GTK and others take it in bytes, as
// the AT-SPI library documents.
gint insertLength(AtspiAccessible* a, const QString& text, const QByteArray& utf8) {
    // The toolkit is named by the program's application object.
    GError* error = nullptr;
    AtspiAccessible* app = atspi_accessible_get_application(a, &error);
    if (error) g_clear_error(&error);
    gchar* toolkit = app ? atspi_accessible_get_toolkit_name(app, &error) : nullptr;
    if (error) g_error_free(error);
    if (app) g_object_unref(app);
    const bool qt = toolkit && g_ascii_strncasecmp(toolkit, "Qt", 2) == 0;
    g_free(toolkit);
    return static_cast<gint>(qt ? text.size() : utf8.size());
}

// Inserts at offset (the caret or the selection's end when negative) and
// checks that the field grew by the text: a field that refuses keeps its
// length.
bool insertInto(AtspiAccessible* a, int offset, const QString& text) {
    // A field that says it is read-only is not written, even where its
    // program would take the text.
    if (roleOf(a) == ATSPI_ROLE_PASSWORD_TEXT || !hasState(a, ATSPI_STATE_EDITABLE) ||
        hasState(a, ATSPI_STATE_READ_ONLY))
        return false;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(a);
    AtspiText* t = atspi_accessible_get_text_iface(a);
    bool ok = false;
    if (editable && t) {
        const int before = characterCount(t);
        QString inserted = text;
        if (offset < 0) {
            const auto [start, end] = selectionOf(t);
            GError* error = nullptr;
            const int caret = atspi_text_get_caret_offset(t, &error);
            if (error) g_error_free(error);
            offset = end > start ? end : (caret >= 0 ? caret : before);
            if (end > start) inserted = answerOnly(text, textRange(t, 0, start), textRange(t, end, before));
        }
        offset = std::clamp(offset, 0, std::max(before, 0));
        const QByteArray utf8 = inserted.toUtf8();
        GError* error = nullptr;
        const gboolean done = atspi_editable_text_insert_text(editable, offset, utf8.constData(),
                                                              insertLength(a, inserted, utf8), &error);
        if (error) g_error_free(error);
        const int added = static_cast<int>(inserted.toUcs4().size());
        ok = before >= 0 && done && characterCount(t) == before + added;
    }
    if (editable) g_object_unref(editable);
    if (t) g_object_unref(t);
    return ok;
}

}  // namespace

bool AtspiTextCapture::insertIntoFocusedField(const QString& text) {
    std::unique_ptr<Element> e = focusedElement();
    if (!e || !insertInto(e->accessible, -1, text)) return false;
    // The field was written; the captured one is not used again.
    _remembered.reset();
    return true;
}

void AtspiTextCapture::forgetRememberedField() { _remembered.reset(); }

bool AtspiTextCapture::insertIntoRememberedField(const QString& text) {
    if (!_remembered) return false;
    const bool ok = insertInto(_remembered->accessible, _rememberedOffset, text);
    _remembered.reset();
    return ok;
}

QCoro::Task<> AtspiTextCapture::copySelectionWithKeystroke() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) co_return;
    HostState& state = HostState::shared();
    if (frontIsTerminal()) {
        // What is selected in a terminal is its primary selection.
        const QString primary = clipboard->text(QClipboard::Selection);
        if (!primary.isEmpty()) state.selectedText = primary;
        else platform::Console::print(QStringLiteral("No clipboard item found."));
        co_return;
    }
    Display* dpy = x11Display();
    if (!dpy) co_return;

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
        state.selectedText = after;
        // The user's clipboard is theirs: what it held comes back.
        if (saved->formats().isEmpty()) clipboard->clear();
        else clipboard->setMimeData(saved.release());
    } else {
        platform::Console::print(QStringLiteral("No clipboard item found."));
    }
}

}  // namespace orvina::host
