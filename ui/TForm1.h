#pragma once

#include "gui/ExceptionReport.h"
#include "gui/Flavour.h"
#include "library/ExtractionRequest.h"

#include <QWidget>

#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace gui {
class EditField;
class OpenDialog;
} // namespace gui

// The harness's one window, built from TForm1.ui. Each handler reads the
// controls it needs, calls the library, writes its result into a control and
// lets any failure escape to the application's default exception report.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(gui::Flavour flavour, gui::ExceptionReport& report, QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* Button1;
    QPushButton* Button2;
    gui::EditField* Edit2;
    QPushButton* Button4;
    QPushButton* Button5;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    gui::EditField* Edit3;
    QLabel* Label4;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    gui::EditField* Edit4;
    QLabel* Label5;
    gui::EditField* Edit5;
    QLabel* Label6;
    QLabel* Label7;
    gui::EditField* Edit6;
    QLabel* Label8;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox5;
    QPushButton* Button3;
    gui::EditField* Edit7;
    QCheckBox* CheckBox6;
    QCheckBox* CheckBox7;
    gui::EditField* Edit1;
    gui::OpenDialog* OpenDialog1;

    void Button1Click(QObject* sender);
    void Button2Click(QObject* sender);
    void Button4Click(QObject* sender);
    void Button5Click(QObject* sender);
    void Edit6Exit(QObject* sender);
    void Edit5Exit(QObject* sender);
    void Button3Click(QObject* sender);

private:
    void RunExtraction(folivox::ExtractionOption option);
    void CheckFieldRange(gui::EditField& field, std::int32_t upperLimit);

    std::int32_t wholeNumber(const QString& fieldText) const;
    std::string toLibrary(const QString& fieldText) const;
    QString fromLibrary(const std::string& libraryText) const;

    void applyFlavour();

    gui::Flavour flavour_;
};
