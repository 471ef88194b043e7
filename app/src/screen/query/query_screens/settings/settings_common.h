#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "src/model/orvi_user/orvi_user.h"

class QVBoxLayout;

namespace orvina {

namespace platform {
class Clock;
}

class IdTokenProvider;
class OrviUserController;

// A view whose content is made anew from the current state: rebuild() drops
// the old content (later, so a control may rebuild its own view from inside
// its callback) and calls build() on a fresh one.
class RebuildingView : public QWidget {
    Q_OBJECT
public:
    explicit RebuildingView(QWidget* parent = nullptr);
    void rebuild();
    QWidget* content() const { return _content; }

protected:
    virtual void build(QVBoxLayout* layout) = 0;

private:
    QPointer<QWidget> _content;
};

// An SVG asset of the library's resources (":/svg/...") drawn at size.
QPixmap assetPixmap(const QString& resourcePath, QSize size);

// The scrolling list of a settings tab (416 high) around body, whose layout
// gets the tab's margins with topSpace above; a thin dim scroll bar in any
// desktop theme.
QWidget* settingsScrollList(QWidget* body, int topSpace);

// The first setting of the record with that name, if any.
const UserSetting* findSetting(const OrviUserPtr& user, const QString& name);
// A bool setting's value; fallback when the record has none or it holds another kind.
bool boolSetting(const OrviUserPtr& user, const QString& name, bool fallback = false);

// Sends the user record's whole settings list to the backend; true for an
// accepted change. Failures reach the caller.
QCoro::Task<bool> syncSettings(platform::Clock& clock, IdTokenProvider& idTokens, OrviUserController& users);

}  // namespace orvina
