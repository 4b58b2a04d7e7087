// The folder browser: the folders of one drive, and the choice of drive. The "drives" are the
// mounted file systems.
#pragma once

#include <QDialog>

#include "ui_UFrmBrowse.h"

class QFileSystemModel;

class TFrmBrowse : public QDialog, public Ui::FrmBrowse {
    Q_OBJECT
  public:
    explicit TFrmBrowse(QWidget* parent = nullptr);

    // The folder DirBox shows and has chosen. One that does not exist (or an empty path) shows
    // its nearest existing parent, and the drive box follows the drive it lies on.
    void SetDirectory(const QString& path);
    QString Directory() const;

    // Shows the dialog modally: mrYes from 确认, mrCancel from 放弃 or the close box.
    int ShowModal();

    // The drive chosen in DriverBox becomes DirBox's drive, shown from its top folder.
    void DriverBoxChange(QObject* Sender);

  private:
    void FillDrives();
    void ShowDrive(const QString& root, const QString& folder);

    QFileSystemModel* model_;
};

// The one folder browser, created at start-up and reused.
extern TFrmBrowse* FrmBrowse;
