#include "fenAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "FormStyle.h"
#include "ProgramIcon.h"

TAboutBox* AboutBox = nullptr;

using tarvelin::ui::Place;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("A propos"));
    tarvelin::ui::ApplyFormStyle(this, QSize(177, 169));

    Panel1 = Place(new QFrame(this), "Panel1", 8, 8, 161, 121);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    ProgramIcon = Place(new QLabel(Panel1), "ProgramIcon", 16, 16, 33, 33);
    ProgramIcon->setPixmap(tarvelin::ui::ProgramIcon().pixmap(32, 32));
    ProgramIcon->setScaledContents(true);
    ProductName =
        Place(new QLabel(QStringLiteral("tarvelin"), Panel1), "ProductName", 64, 16, 47, 13);
    Version = Place(new QLabel(QStringLiteral("Version 2.1"), Panel1), "Version", 64, 32, 53, 13);
    Copyright = Place(new QLabel(QStringLiteral("Tarvelin"), Panel1), "Copyright", 8, 64, 76, 13);
    Comments =
        Place(new QLabel(QStringLiteral("tarvelin.example"), Panel1), "Comments", 8, 80, 145, 13);
    Comments->setWordWrap(true);
    Label1 = Place(new QLabel(QStringLiteral("info@tarvelin.example"), Panel1), "Label1", 8, 96,
                   145, 13);

    for (QLabel* label : {ProductName, Version, Copyright})
        label->adjustSize();

    OKButton = Place(new QPushButton(QStringLiteral("OK"), this), "OKButton", 47, 140, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(Panel1, OKButton);
}
