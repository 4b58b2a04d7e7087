#include "shell/UFrmMain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "platform/application.h"
#include "resources/images.h"

TFrmMain* FrmMain = nullptr;
int32_t ShotCount = 0;

namespace {

// Sizes of the window's parts, in pixels.
constexpr int kClientWidth = 541;
constexpr int kClientHeight = 196;
constexpr int kToolBarHeight = 29;
constexpr int kToolButtonWidth = 23;
constexpr int kStatusBarHeight = 19;

}  // namespace

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    BuildLayout();
    BindCommands();
    // The watermark font's height is a cell height, where the form's own font gives a character
    // height.
    MaskFont = std::make_unique<TFont>();
    MaskFont->SetName(QStringLiteral("宋体"));
    MaskFont->SetHeight(12);
    MaskStr = ToAnsi(QStringLiteral("示例文字"));
    LoadSettings();
    FormCreate(this);
}

TFrmMain::~TFrmMain() {
    FormDestroy(this);
    if (MouseHook && ::FrmMain == this) {
        RemoveMouseHook(MouseHook);
        MouseHook = nullptr;
    }
    if (::FrmMain == this) ::FrmMain = nullptr;
}

void TFrmMain::BuildLayout() {
    // The form's font is the character height 12 px; every control takes it over.
    QFont formFont(QStringLiteral("宋体"));
    formFont.setPixelSize(12);
    setFont(formFont);
    setWindowIcon(MainIcon());

    struct ImageOf {
        QAction* action;
        int image;
    };
    for (auto [action, image] :
         {ImageOf{MnuStart, 1},  {MnuWinSnap, 2},    {MnuArea, 4},        {MnuHot, 3},
          {MnuRec, 5},           {MnuPopStopRec, 6}, {MnuDesktopSnap, 1}, {MnuWindowSnap, 2},
          {MnuAreaSnap, 4},      {MNuHotSnap, 3},    {MNuRecode, 5},      {MnuStopRec, 6},
          {MnuSoftwareSetup, 7}, {ToolButton1, 1},   {ToolButton2, 2},    {ToolButton3, 3},
          {ToolButton4, 4},      {ToolButton6, 5},   {ToolButton7, 6},    {ToolButton9, 7}})
        action->setIcon(QIcon(ListImage(image)));

    // The pop-up items show their hot key beside the caption (ShowHotKeysInMenu); the caption
    // is kept to put the key beside it again when the user changes it.
    for (QAction* action : {MnuStart, MnuWinSnap, MnuArea, MnuHot, MnuRec, MnuPopStopRec})
        action->setProperty("Caption", action->text());

    ToolBar1->setFixedHeight(kToolBarHeight);
    ToolBar1->setStyleSheet(QStringLiteral(
        "QToolBar { border: 1px solid palette(mid); } QToolBar::separator { width: 8px; }"));
    for (QAction* action : ToolBar1->actions()) {
        if (auto* button = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(action)))
            button->setFixedWidth(kToolButtonWidth);
    }

    StatusBar1->setFixedHeight(kStatusBarHeight);
    const int widths[3] = {100, 150, 50};
    const QString texts[3] = {QStringLiteral("就绪"), QString(),
                              QStringLiteral("截图自动保存为BMP和JPEG文件")};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(texts[i], StatusBar1);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setFrameShape(QFrame::Panel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        if (i < 2)
            StatusPanels[i]->setFixedWidth(widths[i]);
        else
            StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }

    PopMnu = new QMenu(this);
    PopMnu->setObjectName(QStringLiteral("PopMnu"));
    PopMnu->addActions({MnuStart, MnuWinSnap, MnuArea, MnuHot});
    PopMnu->addSeparator();
    PopMnu->addActions({MnuRec, MnuPopStopRec});
    PopMnu->addSeparator();
    PopMnu->addAction(Main1);
    PopMnu->addSeparator();
    PopMnu->addAction(MnuExit1);

    // The icon enters the notification area now, before the window itself is shown.
    TrayIcon = new TTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->SetIcon(QIcon(ListImage(0)));
    TrayIcon->SetPopupMenu(PopMnu);
    TrayIcon->SetVisible(true);
    // Where neither a tray host nor a notification server shows a notice (on Wayland), the status
    // bar says it for as long as a notice would show, then again what it always says.
    auto* noticeEnds = new QTimer(this);
    noticeEnds->setSingleShot(true);
    connect(noticeEnds, &QTimer::timeout, this,
            [this, standing = StatusPanels[2]->text()] { StatusPanels[2]->setText(standing); });
    connect(TrayIcon, &TTrayIcon::NoticeUnshown, this,
            [this, noticeEnds](const QString& text, int timeoutMs) {
                StatusPanels[2]->setText(text);
                noticeEnds->start(timeoutMs);
            });

    TimerCap = new TTimer(this, 20, false);
    TimerCap->setObjectName(QStringLiteral("TimerCap"));
    TimerRec = new TTimer(this, 40, false);
    TimerRec->setObjectName(QStringLiteral("TimerRec"));

    // The client area (tool bar, text panel and status bar) is 541 × 196; the menu bar sits
    // above it, as a frame's menu does.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

void TFrmMain::BindCommands() {
    // A command runs once its menu has closed and the screen shows what lay beneath it, so a
    // shot taken from a menu never contains the menu.
    auto bind = [this](QAction* action, void (TFrmMain::*handler)(QObject*)) {
        connect(
            action, &QAction::triggered, this,
            [this, action, handler] {
                UpdateScreen();
                RunGuarded([&] { (this->*handler)(action); });
            },
            Qt::QueuedConnection);
    };
    for (QAction* action : {MnuDesktopSnap, MnuStart, ToolButton1})
        bind(action, &TFrmMain::MnuStartClick);
    for (QAction* action : {MnuWindowSnap, MnuWinSnap, ToolButton2})
        bind(action, &TFrmMain::MnuWinSnapClick);
    for (QAction* action : {MnuAreaSnap, MnuArea, ToolButton4})
        bind(action, &TFrmMain::MnuAreaClick);
    for (QAction* action : {MNuHotSnap, MnuHot, ToolButton3})
        bind(action, &TFrmMain::MNuHotSnapClick);
    for (QAction* action : {MNuRecode, MnuRec, ToolButton6})
        bind(action, &TFrmMain::MNuRecodeClick);
    for (QAction* action : {MnuStopRec, MnuPopStopRec, ToolButton7})
        bind(action, &TFrmMain::MnuStopRecClick);
    for (QAction* action : {MnuSoftwareSetup, ToolButton9})
        bind(action, &TFrmMain::MnuSoftwareSetupClick);
    bind(MnuMakeMask, &TFrmMain::MnuMakeMaskClick);
    bind(MnuContent, &TFrmMain::MnuContentClick);
    bind(MnuWeb, &TFrmMain::MnuWebClick);
    bind(MnuAbout, &TFrmMain::MnuAboutClick);
    TimerRec->OnTimer = [this] { TimerRecTimer(); };
    TimerCap->OnTimer = [this] { TimerCapTimer(TimerCap); };
    bind(Main1, &TFrmMain::Main1Click);
    for (QAction* action : {MnuExit, MnuExit1}) bind(action, &TFrmMain::MnuExitClick);
}

void TFrmMain::setVisible(bool visible) {
    // Placed before the first map, so the window manager puts it there rather than where its
    // own placement policy would; the frame is not known yet, so the client area is centred.
    // On the primary monitor: a window not yet shown belongs to whichever screen Qt listed
    // first, which on a desk of several monitors need not be the one the user works on.
    if (visible && !centred_) {
        centred_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect client = geometry();
            client.moveCenter(screen->availableGeometry().center());
            setGeometry(client);
        }
    }
    QMainWindow::setVisible(visible);
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    TCloseAction action = TCloseAction::caHide;
    FormClose(this, action);
    if (action == TCloseAction::caNone) event->ignore();
}

void TFrmMain::FormClose(QObject* /*Sender*/, TCloseAction& Action) {
    // The program lives on in the notification area; only the exit command ends it.
    Action = TCloseAction::caNone;
    hide();
    // Where no notification area shows the icon (GNOME without extensions, a bare window
    // manager) a hidden window would leave the program running with no way back to it, its hot
    // keys still held: closing the window then ends the program, as the exit command does, a
    // recording being finished first.
    if (!TrayIcon || !TrayIcon->HostShowsIcon())
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { MnuExitClick(nullptr); }); });
}

void TFrmMain::Main1Click(QObject* /*Sender*/) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TFrmMain::MnuExitClick(QObject* /*Sender*/) {
    if (MouseHook) {
        RemoveMouseHook(MouseHook);
        MouseHook = nullptr;
    }
    // A recording still running is finished first, so its file is complete.
    if (Recorder.IsOpen()) {
        TimerRec->SetEnabled(false);
        Recorder.CloseAvi();
    }
    delete TrayIcon;
    TrayIcon = nullptr;
    Application->Terminate();
}
