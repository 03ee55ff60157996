#pragma once

#include <QLineEdit>

namespace gui {

// A single-line edit field with an exit event and no length limit of its own.
class EditField : public QLineEdit {
    Q_OBJECT
public:
    explicit EditField(QWidget* parent = nullptr);

signals:
    // The focus moved from this field to another control of the same window.
    // Not emitted on window deactivation or for popups.
    void exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace gui
