/*
 * Builds the whole About dialog in its constructor: a raised panel holding the icon and text
 * labels, and an OK button that closes it.
 */
#include "fenAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "FormStyle.h"
#include "ProgramIcon.h"
#include "common/texts.h"

// While this is null, the main window's ButtonInfosClick returns without showing anything.
TAboutBox* AboutBox = nullptr;

namespace texts = tarvelin::texts;
using tarvelin::ui::Place;
namespace Layout = tarvelin::layout::about_box;
using tarvelin::ui::Text;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text(texts::kAboutCaption));
    tarvelin::ui::ApplyFormStyle(this, Layout::kClient);

    Panel1 = Place(new QFrame(this), "Panel1", Layout::kPanel1);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    ProgramIcon = Place(new QLabel(Panel1), "ProgramIcon", Layout::kProgramIcon);
    // Qualified, because inside the class plain ProgramIcon names the label.
    ProgramIcon->setPixmap(tarvelin::ui::ProgramIcon().pixmap(32, 32));
    // Stretches the pixmap to the label's rectangle, whatever size the layout gives it.
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setAccessibleName(Text(texts::kProgramIconName));
    ProductName =
        Place(new QLabel(Text(texts::kProductName), Panel1), "ProductName", Layout::kProductName);
    Version = Place(new QLabel(Text(texts::kVersion), Panel1), "Version", Layout::kVersion);
    Copyright = Place(new QLabel(Text(texts::kMakerName), Panel1), "Copyright", Layout::kCopyright);
    Comments =
        Place(new QLabel(Text(texts::kMakerWebAddress), Panel1), "Comments", Layout::kComments);
    Comments->setWordWrap(true);
    Label1 = Place(new QLabel(Text(texts::kMakerMailAddress), Panel1), "Label1", Layout::kLabel1);

    OKButton = Place(new QPushButton(Text(texts::kOk), this), "OKButton", Layout::kOKButton);
    OKButton->setDefault(true);
    // accept() hides the dialog without deleting it, so the same object can be run with exec()
    // again.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(Panel1, OKButton);
}
