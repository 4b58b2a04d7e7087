// The application object: message loop, message boxes and the standard error box.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <exception>
#include <functional>

constexpr int MB_OK = 0x0;
constexpr int MB_ICONERROR = 0x10;
constexpr int IDOK = 1;

// The results a modal dialog closes with; only mrYes counts as acceptance in the program.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

class QMessageBox;

class TApplication : public QApplication {
    Q_OBJECT
  public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Shown as the caption of the error box and as the tray icon's tooltip.
    QString Title;

    // A modal message box over the active window with an OK button; MB_ICONERROR adds the error
    // icon.
    int MessageBox(const QString& text, const QString& caption, int flags);

    // The standard error box: the message under the application's title, with an error icon.
    // The program's own exceptions carry the words the user reads; any other one is a fault or
    // a lack of memory, and its English detail follows Chinese words in brackets.
    void ShowException(const std::exception& error);

    // Runs the message loop until Terminate.
    void Run();
    void Terminate();

    // Delivers events as the loop always does, and shows an error that escapes a handler
    // instead of ending the program.
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    QMessageBox* errorBox_ = nullptr;  // the error box while it shows
    // Qt's own texts (the buttons of message boxes, the file, font and colour dialogs, the menus
    // of edits) in Chinese.
    QTranslator qtTexts_;
};

// Lets what the user just closed (a menu, a dialog) vanish from the screen and the windows it
// uncovered repaint, so that a command started from it reads the screen the user expects.
void UpdateScreen();

// The one application object (null before it is made).
extern TApplication* Application;

// Runs a command as the message loop runs it: an exception it raises is shown in the standard
// error box and the program goes on. Every command and timer tick of the program goes through it.
void RunGuarded(const std::function<void()>& command);
