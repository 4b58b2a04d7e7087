#include "settings/UFrmBrowse.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStorageInfo>
#include <QStyle>

#include "platform/application.h"
#include "platform/forms.h"
#include "platform/program_paths.h"
#include "platform/sysutils.h"

TFrmBrowse* FrmBrowse = nullptr;

namespace {

// The folder itself when it exists, else the nearest parent that does; an empty path is the
// folder where captures go when no folder is set. `path` is a path text (codepage.h), so a
// folder named in bytes that are not UTF-8 is looked for as itself. The folder list knows only
// names that Qt can give, so for such a folder it opens at the nearest parent Qt can name.
QString ExistingFolder(const QString& path) {
    QString folder = path.isEmpty() ? FromAnsi(DefaultCaptureFolder()) : QDir::cleanPath(path);
    if (QDir::isRelativePath(folder)) folder = QDir(folder).absolutePath();
    QString named;
    while (!DirectoryExists(ToAnsi(folder)) || (named = QtPathOf(ToAnsi(folder))).isEmpty()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) return QDir::rootPath();
        folder = parent;
    }
    return named;
}

}  // namespace

TFrmBrowse::TFrmBrowse(QWidget* parent) : QDialog(parent), model_(new QFileSystemModel(this)) {
    setupUi(this);
    SetUpDialogForm(this, 332, 354);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    DirBox->setModel(model_);
    for (int column = 1; column < model_->columnCount(); ++column) DirBox->hideColumn(column);
    DirBox->header()->hide();
    FillDrives();

    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(DriverBox, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { DriverBoxChange(DriverBox); }); });
}

void TFrmBrowse::FillDrives() {
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return a.rootPath() < b.rootPath();
    });
    const QSignalBlocker quiet(DriverBox);
    DriverBox->clear();
    for (const QStorageInfo& volume : volumes) {
        if (!volume.isValid() || !volume.isReady()) continue;
        DriverBox->addItem(volume.rootPath(), volume.rootPath());
    }
}

void TFrmBrowse::ShowDrive(const QString& root, const QString& folder) {
    model_->setRootPath(root);
    DirBox->setRootIndex(model_->index(root));
    const QModelIndex current = model_->index(folder);
    DirBox->setCurrentIndex(current);
    DirBox->scrollTo(current);
    DirBox->expand(current);
}

void TFrmBrowse::SetDirectory(const QString& path) {
    const QString folder = ExistingFolder(path);
    const QString root = QStorageInfo(folder).rootPath();
    {
        // The drive box shows the folder's drive; only the user's choice of drive moves DirBox.
        const QSignalBlocker quiet(DriverBox);
        FillDrives();
        DriverBox->setCurrentIndex(DriverBox->findData(root));
    }
    ShowDrive(root.isEmpty() ? QDir::rootPath() : root, folder);
}

QString TFrmBrowse::Directory() const {
    const QModelIndex current = DirBox->currentIndex();
    return PathTextFromQt(current.isValid() ? model_->filePath(current) : model_->rootPath());
}

int TFrmBrowse::ShowModal() {
    return ShowModalDialog(this);
}

void TFrmBrowse::DriverBoxChange(QObject* /*Sender*/) {
    const QString root = DriverBox->currentData().toString();
    if (!root.isEmpty()) ShowDrive(root, root);
}
