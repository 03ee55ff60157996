// The edit field's exit event: when it comes, when it does not, and that it
// comes before the control taking the focus hears of anything; and that the
// field holds text of any length.
#include "gui/EditField.h"

#include <QtTest>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

using gui::EditField;

namespace {

// Notes the events of a control, in the order they arrive.
class EventLog : public QObject {
public:
    QStringList* log;
    QString name;
    EventLog(QStringList* l, QString n) : log(l), name(std::move(n)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            log->append(name + " focus in");
        else if (event->type() == QEvent::MouseButtonPress)
            log->append(name + " press");
        else if (event->type() == QEvent::FocusOut)
            log->append(name + " focus out");
        return false;
    }
};

} // namespace

class EditFieldTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exitedOnMove_data();
    void exitedOnMove();
    void clickOnButton();
    void notExited_data();
    void notExited();
    void noLengthLimit();

private:
    void focusField();

    std::unique_ptr<QWidget> window_;
    QLineEdit* before_ = nullptr;
    EditField* field_ = nullptr;
    QPushButton* after_ = nullptr;
    QStringList log_;
};

void EditFieldTest::init() {
    log_.clear();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    before_ = new QLineEdit;
    before_->setObjectName("before");
    field_ = new EditField;
    field_->setObjectName("field");
    after_ = new QPushButton("after");
    after_->setObjectName("after");
    layout->addWidget(before_);
    layout->addWidget(field_);
    layout->addWidget(after_);
    connect(field_, &EditField::exited, this, [this] {
        // The control taking the focus is already known, and nothing else.
        QWidget* focus = QApplication::focusWidget();
        log_.append("exited to " + (focus ? focus->objectName() : QString("nothing")));
    });
    connect(after_, &QPushButton::clicked, this, [this] { log_.append("after clicked"); });
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void EditFieldTest::cleanup() {
    window_.reset();
}

void EditFieldTest::focusField() {
    field_->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(field_->hasFocus());
    log_.clear();
}

void EditFieldTest::exitedOnMove_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("target");

    QTest::newRow("Tab") << "tab"
                         << "after";
    QTest::newRow("Shift+Tab") << "backtab"
                               << "before";
    QTest::newRow("focus set by the program") << "program"
                                              << "before";
    QTest::newRow("click into another field") << "click"
                                              << "before";
}

void EditFieldTest::exitedOnMove() {
    QFETCH(QString, how);
    QFETCH(QString, target);
    focusField();
    if (how == "tab")
        QTest::keyClick(field_, Qt::Key_Tab);
    else if (how == "backtab")
        QTest::keyClick(field_, Qt::Key_Backtab, Qt::ShiftModifier);
    else if (how == "program")
        before_->setFocus();
    else
        QTest::mouseClick(before_, Qt::LeftButton);
    QCOMPARE(log_, QStringList{"exited to " + target});
    QCOMPARE(QApplication::focusWidget()->objectName(), target);
}

void EditFieldTest::clickOnButton() {
    EventLog events(&log_, "after");
    after_->installEventFilter(&events);
    focusField();
    QTest::mouseClick(after_, Qt::LeftButton);
    QCOMPARE(log_,
             (QStringList{"exited to after", "after focus in", "after press", "after clicked"}));
}

void EditFieldTest::notExited_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("another window activated") << "window";
    QTest::newRow("popup menu") << "popup";
    QTest::newRow("window closed") << "close";
}

void EditFieldTest::notExited() {
    QFETCH(QString, how);
    focusField();
    if (how == "window") {
        QWidget other;
        other.setObjectName("other");
        auto* edit = new QLineEdit(&other);
        edit->setObjectName("otherEdit");
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(edit->hasFocus());
    } else if (how == "popup") {
        // The field hears of the popup as a focus loss of its own.
        QStringList events;
        EventLog fieldEvents(&events, "field");
        field_->installEventFilter(&fieldEvents);
        QMenu menu;
        menu.addAction("item");
        menu.popup(window_->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTRY_COMPARE(events, QStringList{"field focus out"});
        menu.close();
    } else {
        window_->close();
    }
    QTest::qWait(20);
    QCOMPARE(log_, QStringList());
}

void EditFieldTest::noLengthLimit() {
    QCOMPARE(field_->maxLength(), std::numeric_limits<int>::max());
    QString text;
    text.reserve(200000);
    for (int i = 0; i < 200000; ++i)
        text.append(QChar(u'a' + i % 26));
    field_->setText(text);
    QCOMPARE(field_->text().size(), text.size());
    QCOMPARE(field_->text(), text);
    field_->end(false);
    field_->insert("!");
    QCOMPARE(field_->text(), text + "!");
}

QTEST_MAIN(EditFieldTest)
#include "tst_editfield.moc"
