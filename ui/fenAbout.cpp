#include "fenAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "FormStyle.h"
#include "ProgramIcon.h"
#include "common/texts.h"

TAboutBox* AboutBox = nullptr;

namespace texts = tarvelin::texts;
using tarvelin::ui::Place;
using tarvelin::ui::Text;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text(texts::kAboutCaption));
    tarvelin::ui::ApplyFormStyle(this, QSize(177, 169));

    Panel1 = Place(new QFrame(this), "Panel1", 8, 8, 161, 121);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    ProgramIcon = Place(new QLabel(Panel1), "ProgramIcon", 16, 16, 33, 33);
    ProgramIcon->setPixmap(tarvelin::ui::ProgramIcon().pixmap(32, 32));
    ProgramIcon->setScaledContents(true);
    ProductName =
        Place(new QLabel(Text(texts::kProductName), Panel1), "ProductName", 64, 16, 47, 13);
    Version = Place(new QLabel(Text(texts::kVersion), Panel1), "Version", 64, 32, 53, 13);
    Copyright = Place(new QLabel(Text(texts::kMakerName), Panel1), "Copyright", 8, 64, 76, 13);
    Comments = Place(new QLabel(Text(texts::kMakerWebAddress), Panel1), "Comments", 8, 80, 145, 13);
    Comments->setWordWrap(true);
    Label1 = Place(new QLabel(Text(texts::kMakerMailAddress), Panel1), "Label1", 8, 96, 145, 13);

    for (QLabel* label : {ProductName, Version, Copyright})
        label->adjustSize();

    OKButton = Place(new QPushButton(Text(texts::kOk), this), "OKButton", 47, 140, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(Panel1, OKButton);
}
