#pragma once

#include <QString>

#include <exception>
#include <map>
#include <set>
#include <utility>

#include <qcoro/qcorotask.h>

#include "src/base/notifier.h"
#include "vorn/write_reporter.h"

namespace vorn {
class VornImpl;
}

namespace orvina {

// What of the user's data is not being saved now, and why. The windows show
// its notice while anything fails; the next successful write of that kind
// takes it away.
class SaveStatus : public Notifier {
    Q_OBJECT
public:
    enum class Subject { Chat, Settings, AccountSettings, Session };
    static SaveStatus& instance();

    // cause: in plain words ("the disk is full").
    void failed(Subject subject, const QString& cause);
    void succeeded(Subject subject);
    bool failing() const { return !_causes.empty(); }
    bool failing(Subject subject) const { return _causes.count(subject) > 0; }
    // "This chat is not being saved: the disk is full", or empty.
    QString notice() const;

    // The failure in plain words: the disk is full, read-only, refused...
    static QString plainCause(int error);
    static QString plainCause(const std::exception& e);

private:
    std::map<Subject, QString> _causes;
};

// Hears the chat store's writes: prints a box's failure on the console once
// until that box is saved again (of appends and of compactions each), and
// keeps SaveStatus up to date (thread boxes are the chat, the settings box
// the settings). A subject is saved again once every box of it that failed
// is: a chat's answer pieces written again while its thread box still
// waits for its retry leave the notice up. A compaction that failed outside
// a file call loses nothing and goes to the console only.
class StoreWriteStatus final : public vorn::WriteReporter {
public:
    void writeFailed(const vorn::WriteFailure& failure) override;
    void writesRecovered(const QString& box) override;
    static SaveStatus::Subject subjectOf(const QString& box);

private:
    // The boxes whose changes wait to be written again.
    std::set<QString> _failing;
    // The failures said on the console since their box was last saved: box
    // and whether it was a compaction.
    std::set<std::pair<QString, bool>> _told;
};

// For a catch around a store call: the store keeps and reports what the disk
// refused itself, so what reaches the caller is a fault of ours (a bad user
// number, a closed box) and the change is lost: it goes to the console and
// the crash reporter.
void storeCallFailed(const QString& what);

// Gives the store one more chance to write what it kept; true when nothing
// is left unsaved (what a quit asks before it goes).
QCoro::Task<bool> writeKeptChanges(vorn::VornImpl& engine);

}  // namespace orvina
