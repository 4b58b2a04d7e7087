#include "watermark/UFrmMakeMask.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QCompleter>
#include <QFileDialog>
#include <QFontDialog>
#include <QStyle>

#include "platform/application.h"
#include "platform/font_dialog.h"
#include "platform/graphics.h"
#include "platform/sysutils.h"
#include "watermark/placement.h"

TFrmMakeMask* FrmMakeMask = nullptr;

TFrmMakeMask::TFrmMakeMask(QWidget* parent)
    : QDialog(parent),
      RdGrpH(nullptr, nullptr, nullptr),
      RdGrpV(nullptr, nullptr, nullptr),
      FontDlg(nullptr),
      ColorDlg(nullptr),
      OpenDlg(nullptr) {
    setupUi(this);
    RdGrpH = TRadioGroup(RdGrpHItem0, RdGrpHItem1, RdGrpHItem2);
    RdGrpV = TRadioGroup(RdGrpVItem0, RdGrpVItem1, RdGrpVItem2);
    SetUpDialogForm(this, 436, 303);
    BitBtnBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    // A cell height of 12 in the window text's colour.
    ToolFont = std::make_unique<TFont>();
    ToolFont->SetName(QStringLiteral("宋体"));
    ToolFont->SetHeight(12);

    FontDlg = new QFontDialog(this);
    FontDlg->setObjectName(QStringLiteral("FontDlg"));
    ColorDlg = new QColorDialog(this);
    ColorDlg->setObjectName(QStringLiteral("ColorDlg"));
    OpenDlg = new QFileDialog(this);
    OpenDlg->setObjectName(QStringLiteral("OpenDlg"));
    OpenDlg->setNameFilters({QStringLiteral("位图文件(*.bmp)"), QStringLiteral("所有文件(*.*)")});
    OpenDlg->setDefaultSuffix(QStringLiteral("bmp"));
    OpenDlg->setFileMode(QFileDialog::ExistingFile);
    OpenDlg->setAcceptMode(QFileDialog::AcceptOpen);

    auto bind = [this](QPushButton* button, void (TFrmMakeMask::*handler)(QObject*)) {
        connect(button, &QPushButton::clicked, this,
                [this, button, handler] { RunGuarded([&] { (this->*handler)(button); }); });
    };
    bind(BitBtnFont, &TFrmMakeMask::BitBtnFontClick);
    bind(BitBtnColor, &TFrmMakeMask::BitBtnColorClick);
    bind(BitBtnBrowse, &TFrmMakeMask::BitBtnBrowseClick);
    bind(BitBtnTrans, &TFrmMakeMask::BitBtnTransClick);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

TFrmMakeMask::~TFrmMakeMask() {
    FormDestroy(this);
}

void TFrmMakeMask::FormDestroy(QObject* /*Sender*/) {
    ToolFont.reset();
}

int TFrmMakeMask::ShowModal() {
    return ShowModalDialog(this);
}

void TFrmMakeMask::BitBtnFontClick(QObject* /*Sender*/) {
    ExecuteFontDialog(FontDlg, *ToolFont);
}

void TFrmMakeMask::BitBtnColorClick(QObject* /*Sender*/) {
    ColorDlg->setCurrentColor(ColorToQColor(PickedColor));
    if (ColorDlg->exec() == QDialog::Accepted)
        PickedColor = QColorToColor(ColorDlg->selectedColor());
}

void TFrmMakeMask::BitBtnBrowseClick(QObject* /*Sender*/) {
    const bool chosen = OpenDlg->exec() == QDialog::Accepted;
    // A name typed quickly and confirmed with Enter can leave the name field's completion list
    // open after the dialog has gone, and it would swallow the user's next click.
    for (QCompleter* completer : OpenDlg->findChildren<QCompleter*>())
        if (completer->popup()) completer->popup()->hide();
    if (chosen && !OpenDlg->selectedFiles().isEmpty())
        EditFileName->setText(PathTextFromQt(OpenDlg->selectedFiles().constFirst()));
}

void TFrmMakeMask::BitBtnTransClick(QObject* /*Sender*/) {
    if (EditFileName->text().isEmpty()) {
        Application->MessageBox(QStringLiteral("没有指定需要转换的位图文件名称！"),
                                QStringLiteral("错误提示"), MB_OK | MB_ICONERROR);
        return;
    }
    const int v = RdGrpV.ItemIndex();
    const int h = RdGrpH.ItemIndex();

    // The name exactly as typed: no extension is added and no other folder is searched.
    const AnsiString path = ToAnsi(EditFileName->text());
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    // Counted in UTF-16 units, so a Chinese character counts as one.
    const QString text = EditMask->text();
    const TPoint at = PlaceWatermark(bitmap.Width(), bitmap.Height(), text.size(),
                                     PlacementHeight(*ToolFont), v, h);

    TCanvas& canvas = bitmap.Canvas();
    canvas.Font.Assign(*ToolFont);
    if (ChkColor->isChecked()) canvas.Font.SetColor(PickedColor);
    canvas.SetBkMode(TRANSPARENT);
    canvas.TextOut(at.X, at.Y, text);

    // The whole typed name, extension and all, gets the suffix; the source is only read.
    bitmap.SaveToFile(path + ".mask.bmp");
    Application->MessageBox(QStringLiteral("位图文件产生完毕！"), QStringLiteral("系统提示"),
                            MB_OK);
}
