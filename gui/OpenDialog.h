#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

namespace gui {

// The open-file dialog component of a window: created with the window and
// living as long as it, as a dialog component of the GUI library does. Qt's
// file dialog is costly to build (its model, views and folder watcher), so
// the component builds it when first executed and keeps that one dialog,
// with whatever the user did in it, for every later execution.
class OpenDialog : public QObject {
    Q_OBJECT
public:
    // The dialog, once built, is a child of `window`, modal over it.
    explicit OpenDialog(QWidget& window);
    ~OpenDialog() override;

    // The dialog's title; unset, the toolkit's own. A title set before the
    // first execution is given to the dialog when it is built.
    void setTitle(const QString& title);

    // Runs the dialog modally; true when the user accepted a file.
    bool execute();

    // The accepted file's full path, in the platform's separators; empty
    // before the first accepted execution.
    QString fileName() const { return fileName_; }

    // Qt's dialog, or null before the first execution.
    QFileDialog* dialog() const;

private:
    QFileDialog& built();

    QWidget& window_;
    std::optional<QString> title_;
    QPointer<QFileDialog> dialog_;
    QString fileName_;
};

} // namespace gui
