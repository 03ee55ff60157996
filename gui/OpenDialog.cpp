#include "gui/OpenDialog.h"

#include <QDir>
#include <QFileDialog>

namespace gui {

OpenDialog::OpenDialog(QWidget& window) : QObject(&window), window_(window) {}

// The dialog belongs to the window, as it did when the window built it.
OpenDialog::~OpenDialog() = default;

void OpenDialog::setTitle(const QString& title) {
    title_ = title;
    if (dialog_) {
        dialog_->setWindowTitle(title);
    }
}

QFileDialog* OpenDialog::dialog() const {
    return dialog_;
}

QFileDialog& OpenDialog::built() {
    if (!dialog_) {
        dialog_ = new QFileDialog(&window_);
        // Named as the component, so that the window's dialog is found by
        // the name the layout gives it.
        dialog_->setObjectName(objectName());
        dialog_->setOption(QFileDialog::DontUseNativeDialog);
        if (title_) {
            dialog_->setWindowTitle(*title_);
        }
    }
    return *dialog_;
}

bool OpenDialog::execute() {
    QFileDialog& dialog = built();
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    fileName_ = QDir::toNativeSeparators(chosen.first());
    return true;
}

} // namespace gui
