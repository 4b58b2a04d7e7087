/*
 * Builds the about box's fixed texts and icon once, in the constructor, so every later ShowModal
 * call shows the same widgets again.
 */
#include "shell/UAboutBox.h"

#include <QPalette>

#include "platform/application.h"
#include "platform/forms.h"
#include "resources/images.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    // Has to run first: it creates the child widgets the lines below fill in.
    setupUi(this);
    SetUpDialogForm(this, 298, 213);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    ProgramIcon->setPixmap(MainIcon().pixmap(48, 48));
    // TOVRIX_VERSION must be a string literal, because QStringLiteral builds its data at compile
    // time.
    Copyright->setText(QStringLiteral("版本 %1，MIT 许可证，© 2026 Tovrix 开发者")
                           .arg(QStringLiteral(TOVRIX_VERSION)));
    Comments->setText(
        QStringLiteral("截取桌面、活动窗口、指定区域和鼠标下的窗口，保存为 BMP 图片和 JPEG 副本，"
                       "可加文字水印、延迟和连续截图，并可把区域录制为 AVI 录像。"));
    connect(OKButton, &QPushButton::clicked, this, [this] { done(mrOk); });
}

int TAboutBox::ShowModal() {
    return ShowModalDialog(this);
}
