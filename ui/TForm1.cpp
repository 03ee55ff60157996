#include "ui/TForm1.h"

#include "gui/EventBinding.h"
#include "gui/OpenDialog.h"
#include "gui/edit/EditField.h"
#include "library/Binding.h"
#include "text/Encoding.h"
#include "text/Trim.h"
#include "text/WholeNumber.h"
#include "ui_TForm1.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::int32_t pageNumberLimit = 99999;
constexpr std::int32_t timeLimitLimit = 1800;

// The layout gives fonts in points at 96 pixels per inch, as the original
// window was designed; Qt would scale points by the screen's own density.
void usePixelFonts(QWidget& root) {
    auto convert = [](QWidget& w) {
        if (!w.testAttribute(Qt::WA_SetFont)) {
            return;
        }
        QFont f = w.font();
        if (f.pointSize() > 0) {
            f.setPixelSize(qRound(f.pointSize() * 96.0 / 72.0));
            w.setFont(f);
        }
    };
    convert(root);
    for (QWidget* w : root.findChildren<QWidget*>()) {
        convert(*w);
    }
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

} // namespace

TForm1::TForm1(gui::Flavour flavour, gui::ExceptionReport& report, QWidget* parent)
    : QWidget(parent), flavour_(flavour) {
    Ui::TForm1 ui;
    ui.setupUi(this);
    Button1 = ui.Button1;
    Button2 = ui.Button2;
    Edit2 = ui.Edit2;
    Button4 = ui.Button4;
    Button5 = ui.Button5;
    Label1 = ui.Label1;
    Label2 = ui.Label2;
    Label3 = ui.Label3;
    Edit3 = ui.Edit3;
    Label4 = ui.Label4;
    CheckBox1 = ui.CheckBox1;
    CheckBox2 = ui.CheckBox2;
    Edit4 = ui.Edit4;
    Label5 = ui.Label5;
    Edit5 = ui.Edit5;
    Label6 = ui.Label6;
    Label7 = ui.Label7;
    Edit6 = ui.Edit6;
    Label8 = ui.Label8;
    CheckBox3 = ui.CheckBox3;
    CheckBox4 = ui.CheckBox4;
    CheckBox5 = ui.CheckBox5;
    Button3 = ui.Button3;
    Edit7 = ui.Edit7;
    CheckBox6 = ui.CheckBox6;
    CheckBox7 = ui.CheckBox7;
    Edit1 = ui.Edit1;

    // A PDF dropped from a file manager on the file field is a file choice.
    Edit1->setFileDropReplacesText(true);

    // The layout sets nothing on the dialog: it runs with the toolkit's defaults.
    OpenDialog1 = new gui::OpenDialog(*this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));

    usePixelFonts(*this);
    applyFlavour();

    using Method = void (TForm1::*)(QObject*);
    static constexpr std::array<std::pair<const char*, Method>, 7> handlers{{
        {"Button1Click", &TForm1::Button1Click},
        {"Button2Click", &TForm1::Button2Click},
        {"Button4Click", &TForm1::Button4Click},
        {"Button5Click", &TForm1::Button5Click},
        {"Edit6Exit", &TForm1::Edit6Exit},
        {"Edit5Exit", &TForm1::Edit5Exit},
        {"Button3Click", &TForm1::Button3Click},
    }};
    gui::bindEvents(
        *this,
        [this](const QByteArray& name) -> gui::Handler {
            for (const auto& [handlerName, method] : handlers) {
                if (name == handlerName) {
                    return [this, method](QObject* sender) {
                        (this->*method)(sender);
                    };
                }
            }
            return {};
        },
        report);
}

TForm1::~TForm1() = default;

void TForm1::applyFlavour() {
    const std::array captions{Label2, Label3, Label4, Label5, Label6, Label7, Label8};
    if (flavour_ == gui::Flavour::Demo) {
        // The captions fill their box with the window's colour; Label1 alone
        // is transparent. Both look the same on the plain window.
        for (QLabel* label : captions) {
            label->setAutoFillBackground(true);
        }
        return;
    }

    move(206, 136);
    // The Console toolkit's own title for an open dialog.
    OpenDialog1->setTitle(QStringLiteral("Open existing file"));

    QFont courier(QStringLiteral("Courier"));
    courier.setPixelSize(11);
    courier.setFixedPitch(true);
    courier.setStyleHint(QFont::Courier);
    Edit1->setFont(courier);
    QPalette black = Edit1->palette();
    black.setColor(QPalette::Text, Qt::black);
    Edit1->setPalette(black);
    Edit1->resize(Edit1->width(), 21);

    // Captions one pixel wider and higher than the Demo's.
    for (QLabel* label : captions) {
        label->resize(label->width() + 1, 14);
    }

    // Check boxes sized to their captions: 19 high on a pitch of 13, so
    // neighbours overlap. The widths are those the captions take in the
    // original font; where the font at hand, or the style's check mark, needs
    // more, the box grows so that its caption stays whole.
    const std::array<std::pair<QCheckBox*, int>, 7> boxes{{
        {CheckBox1, 108},
        {CheckBox2, 86},
        {CheckBox3, 77},
        {CheckBox4, 86},
        {CheckBox5, 107},
        {CheckBox6, 104},
        {CheckBox7, 114},
    }};
    for (const auto& [box, width] : boxes) {
        box->resize(std::max(width, box->sizeHint().width()), 19);
    }
}

std::int32_t TForm1::wholeNumber(const QString& fieldText) const {
    const std::string s = utf8(fieldText);
    return text::toWholeNumber(text::trimmed(s), gui::numberDialect(flavour_));
}

std::string TForm1::toLibrary(const QString& fieldText) const {
    const text::Encoding encoding = gui::libraryEncoding(flavour_);
    std::string s = utf8(fieldText);
    return text::isUtf8(encoding) ? s : text::toLibraryText(s, encoding);
}

// The returned text may be megabytes, and its conversion is part of the time
// until it shows. Valid UTF-8, the usual case, goes into the field's string
// in one decoding pass; only a text with bytes to mend, or one in another
// character set, takes the way through the conversion and its copy.
QString TForm1::fromLibrary(const std::string& libraryText) const {
    const text::Encoding encoding = gui::libraryEncoding(flavour_);
    if (text::isUtf8(encoding) && text::isValidUtf8(libraryText)) {
        return QString::fromUtf8(libraryText.data(), static_cast<qsizetype>(libraryText.size()));
    }
    return QString::fromStdString(text::fromLibraryText(libraryText, encoding));
}

void TForm1::RunExtraction(folivox::ExtractionOption option) {
    using folivox::flag;
    folivox::ExtractionRequest request;
    request.option = option;

    request.noLeadingSpaces = flag(CheckBox1->isChecked());
    request.withPositions = flag(CheckBox2->isChecked());
    request.fastWay = flag(CheckBox3->isChecked());
    request.sandclock = flag(CheckBox4->isChecked());
    request.noMultipleSpaces = flag(CheckBox5->isChecked());
    request.wordList = flag(CheckBox6->isChecked());
    request.hashAsResult = flag(CheckBox7->isChecked());

    // A prefix that is more than blanks goes with its blanks.
    if (!text::trimmed(utf8(Edit4->text())).empty()) {
        request.pagePrefix = toLibrary(Edit4->text());
    }

    // An empty time limit means none, and the field is left as it is; any
    // other text is written back trimmed before it is read.
    const std::string timeLimit = utf8(Edit6->text());
    const std::string_view timeLimitTrimmed = text::trimmed(timeLimit);
    if (!timeLimitTrimmed.empty()) {
        Edit6->setText(QString::fromUtf8(timeLimitTrimmed.data(),
                                         static_cast<qsizetype>(timeLimitTrimmed.size())));
        request.timeLimitSeconds = wholeNumber(Edit6->text());
    }

    request.pageNumber = wholeNumber(Edit5->text());

    if (flavour_ == gui::Flavour::Console) {
        Edit2->clear();
    }

    request.targetPath = toLibrary(Edit3->text());
    request.pdfPath = toLibrary(Edit1->text());

    const std::string result = folivox::extractText(request);
    Edit2->setText(fromLibrary(result));
}

void TForm1::CheckFieldRange(gui::EditField& field, std::int32_t upperLimit) {
    if (wholeNumber(field.text()) > upperLimit) {
        field.setText(QStringLiteral("0"));
        return;
    }
    if (wholeNumber(field.text()) < 0) {
        field.setText(QStringLiteral("0"));
    }
}

void TForm1::Button1Click(QObject*) {
    if (OpenDialog1->execute()) {
        Edit1->setText(OpenDialog1->fileName());
    }
}

void TForm1::Button2Click(QObject*) {
    RunExtraction(folivox::ExtractionOption::TextFile);
}

void TForm1::Button4Click(QObject*) {
    RunExtraction(folivox::ExtractionOption::Clipboard);
}

void TForm1::Button5Click(QObject*) {
    RunExtraction(folivox::ExtractionOption::ReturnedString);
}

void TForm1::Edit6Exit(QObject*) {
    CheckFieldRange(*Edit6, timeLimitLimit);
}

void TForm1::Edit5Exit(QObject*) {
    CheckFieldRange(*Edit5, pageNumberLimit);
}

void TForm1::Button3Click(QObject*) {
    const std::int32_t pages = folivox::pageCount(toLibrary(Edit1->text()));
    Edit7->setText(QString::number(pages));
}
