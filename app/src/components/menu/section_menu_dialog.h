#pragma once

#include <QList>

#include <optional>

#include "src/components/kit_view.h"

namespace orvina {

// The pop-up menu panel: its rows in a column centred vertically, in
// the kit's dark pop-up panel. 48 high for one row, 80 for two, 112 otherwise;
// 260 wide unless a width is given.
class SectionMenuDialog : public QWidget {
    Q_OBJECT
public:
    explicit SectionMenuDialog(QList<QWidget*> rows, std::optional<int> width = std::nullopt,
                               QWidget* parent = nullptr);
    static int heightFor(int rowCount);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace orvina
