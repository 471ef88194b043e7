#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <coroutine>
#include <ostream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "atspi_test_thread.h"
#include "host_root.h"
#include "platform/core/clock.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"

// Readable test failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(", ").toStdString() << '}'; }

namespace orvina::test {

// One ordered log shared by every fake, so tests can compare sequences.
using HostLog = std::shared_ptr<QStringList>;

struct FakeAccessibility : host::AccessibilityTrust {
    HostLog log;
    bool trusted = true;
    bool isProcessTrusted(bool prompt) override {
        *log << QStringLiteral("accessibility.isTrusted(%1)").arg(prompt ? "prompt" : "noPrompt");
        return trusted;
    }
};

struct FakeMicrophone : host::MicrophoneAccess {
    HostLog log;
    host::MicrophoneStatus current = host::MicrophoneStatus::Authorized;
    bool answer = true;
    host::MicrophoneStatus status() override {
        *log << QStringLiteral("microphone.status");
        return current;
    }
    // Answers from a thread of its own, as the system does.
    void requestAccess(std::function<void(bool)> onAnswer) override {
        *log << QStringLiteral("microphone.request");
        std::thread([onAnswer, a = answer] { onAnswer(a); }).join();
    }
};

struct FakePanes : host::SettingsPaneOpener {
    HostLog log;
    std::vector<QThread*> threads;
    void open(host::SettingsPane pane) override {
        *log << (pane == host::SettingsPane::Accessibility ? QStringLiteral("panes.open(accessibility)")
                                                           : QStringLiteral("panes.open(microphone)"));
        threads.push_back(QThread::currentThread());
    }
};

struct FakeRelauncher : host::Relauncher {
    HostLog log;
    void relaunch() override { *log << QStringLiteral("relaunch"); }
};

struct FakeActivation : host::Activation {
    HostLog log;
    void setActivationPolicy(host::ActivationPolicy p) override {
        *log << (p == host::ActivationPolicy::Regular ? QStringLiteral("activation.policy(regular)")
                                                      : QStringLiteral("activation.policy(accessory)"));
    }
    void bringToFront(QWidget*) override { *log << QStringLiteral("activation.bringToFront"); }
    void hideApplication() override { *log << QStringLiteral("activation.hideApplication"); }
};

struct FakeTray : host::TrayPresenter {
    HostLog log;
    std::vector<host::TrayMenuEntry> entries;
    std::function<void(const QString&)> onChosen;
    int builds = 0;
    // Where the desktop has put the item.
    QRect area;
    QRect iconArea() const override { return area; }
    void setMenu(std::vector<host::TrayMenuEntry> e, std::function<void(const QString&)> chosen) override {
        *log << QStringLiteral("tray.setMenu");
        entries = std::move(e);
        onChosen = std::move(chosen);
        ++builds;
    }
    QStringList titles() const {
        QStringList out;
        for (const auto& e : entries) out << (e.separator ? QStringLiteral("-") : e.title);
        return out;
    }
};

struct FakeMouseMonitor : host::GlobalMouseMonitor {
    HostLog log;
    std::function<void(host::GlobalMouseEvent)> handler;
    bool install(std::function<void(host::GlobalMouseEvent)> h) override {
        *log << QStringLiteral("mouseMonitor.install");
        handler = std::move(h);
        return true;
    }
};

// Answers at once, or only once released when held.
struct FakePlatformList : host::PlatformListFetcher {
    HostLog log;
    bool hold = false;
    std::optional<QByteArray> body = QByteArray("[]");
    std::coroutine_handle<> waiting;

    struct Gate {
        FakePlatformList* self;
        bool await_ready() const { return !self->hold; }
        void await_suspend(std::coroutine_handle<> h) const { self->waiting = h; }
        void await_resume() const {}
    };
    QCoro::Task<std::optional<QByteArray>> fetch() override {
        *log << QStringLiteral("platformList.fetch");
        Gate gate{this};
        co_await gate;
        co_return std::optional<QByteArray>(body);
    }
    void release() {
        hold = false;
        if (auto h = std::exchange(waiting, {})) h.resume();
    }
};

struct FakeTextCapture : host::TextCapture {
    using host::TextCapture::TextCapture;
    HostLog log;
    QString selection;                 // what the accessibility read finds
    QString clipboardText;             // what the copy key leaves on the clipboard
    std::optional<QString> fieldText;  // the focused field's text, if any
    bool focusedTakes = true;          // whether the focused field takes a write
    bool rememberedTakes = false;
    QCoro::Task<bool> readSelectedText() override {
        *log << QStringLiteral("capture.readSelectedText");
        if (selection.isEmpty()) co_return false;
        state().selectedText = selection;
        co_return true;
    }
    QCoro::Task<std::optional<QString>> readFocusedFieldText() override {
        *log << QStringLiteral("capture.readField");
        co_return fieldText;
    }
    QCoro::Task<> copySelectionWithKeystroke() override {
        *log << QStringLiteral("capture.copySelectionWithKeystroke");
        if (!clipboardText.isEmpty()) state().selectedText = clipboardText;
        co_return;
    }
    QCoro::Task<bool> insertIntoFocusedField(const QString& text) override {
        *log << QStringLiteral("capture.writeBack(%1)").arg(text);
        co_return focusedTakes;
    }
    void forgetCapture() override { *log << QStringLiteral("capture.forget"); }
    QCoro::Task<bool> insertIntoRememberedField(const QString& text) override {
        *log << QStringLiteral("capture.writeBackRemembered(%1)").arg(text);
        co_return rememberedTakes;
    }
};

struct FakePanels : host::TextActionPanels {
    HostLog log;
    void showSelectionBar() override { *log << QStringLiteral("panels.showSelectionBar"); }
    void openPromptMenu() override { *log << QStringLiteral("panels.openPromptMenu"); }
};

// Writes an executable shell script (the test's own stand-in for a program).
inline QString writeScript(const QString& path, const QString& body) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return {};
    script.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The host's root built on the fakes, as main() builds it on the desktop,
// with a recording peer standing for the library. Each environment is a
// fresh host: its own holders, state and prompt list.
class FakeHostEnvironment {
public:
    // adjust may swap a fake for a real layer before the root is made.
    explicit FakeHostEnvironment(std::function<void(host::HostPlatform&)> adjust = {}) {
        host::HostPlatform p;
        accessibility = make<FakeAccessibility>(p.accessibility);
        microphone = make<FakeMicrophone>(p.microphone);
        panes = make<FakePanes>(p.settingsPanes);
        relauncher = make<FakeRelauncher>(p.relauncher);
        mouse = make<FakeMouseMonitor>(p.mouseMonitor);
        platformList = make<FakePlatformList>(p.platformList);
        p.makeTextCapture = [this](host::HostState& state, platform::Clock&, host::AtspiThread&) {
            auto c = std::make_unique<FakeTextCapture>(state);
            c->log = log;
            capture = c.get();
            return c;
        };
        p.makeActivation = [this](QWidget*) {
            auto a = std::make_unique<FakeActivation>();
            a->log = log;
            activation = a.get();
            return a;
        };
        p.trayAvailable = [this] { return trayPresent; };
        p.makeTray = [this] {
            *log << QStringLiteral("tray.create");
            auto t = std::make_unique<FakeTray>();
            t->log = log;
            tray = t.get();
            return t;
        };
        if (adjust) adjust(p);
        root = std::make_unique<host::HostRoot>(clock, atspiThread(),
                                                [&p](platform::Clock&) { return std::move(p); });
        delegate = &root->delegate;
        auto panelsOwned = std::make_unique<FakePanels>();
        panelsOwned->log = log;
        panels = panelsOwned.get();
        delegate->setTextActionPanels(std::move(panelsOwned));
        peer = std::make_unique<RecordingPeer>(delegate->engine().appMessenger());
        peer->listen(channels::kWindowOperation);
        peer->listen(channels::kButtonAction);
    }
    ~FakeHostEnvironment() {
        peer.reset();
        root.reset();
    }

    host::HostState& state() { return root->state; }
    host::HostChannels& channels() { return root->channels; }
    std::vector<host::PromptModel>& prompts() { return root->prompts.promptModels; }

    void launch() {
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(waitUntil([this] { return delegate->isLaunched(); }));
        log->clear();
    }

    // What came back for a call from the library side, once events have run.
    std::optional<engine::MethodResponse> call(const QString& channel, const QString& method,
                                               const engine::Value& args = {}) {
        auto got = std::make_shared<std::optional<engine::MethodResponse>>();
        peer->send(channel, method, args, [got](const engine::MethodResponse& r) { *got = r; });
        drainEvents(10);
        return *got;
    }

    HostLog log = std::make_shared<QStringList>();
    // The root's clock (timers in real time) and, on the test program's
    // AT-SPI thread, everything of the root that uses the library.
    platform::SystemClock clock;
    FakeAccessibility* accessibility = nullptr;
    FakeMicrophone* microphone = nullptr;
    FakePanes* panes = nullptr;
    FakeRelauncher* relauncher = nullptr;
    FakeActivation* activation = nullptr;
    FakeTray* tray = nullptr;
    // Whether the desktop has a system tray.
    bool trayPresent = true;
    FakeMouseMonitor* mouse = nullptr;
    FakePlatformList* platformList = nullptr;
    // Null where adjust replaced the capture with a real one.
    FakeTextCapture* capture = nullptr;
    FakePanels* panels = nullptr;
    std::unique_ptr<host::HostRoot> root;
    host::AppDelegate* delegate = nullptr;
    std::unique_ptr<RecordingPeer> peer;

private:
    template <class Fake, class Base>
    Fake* make(std::unique_ptr<Base>& slot) {
        auto f = std::make_unique<Fake>();
        f->log = log;
        Fake* raw = f.get();
        slot = std::move(f);
        return raw;
    }
};

}  // namespace orvina::test
