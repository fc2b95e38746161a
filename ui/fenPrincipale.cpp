#include "fenPrincipale.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyleHints>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <memory>

#include "DirectoryListBox.h"
#include "DriveComboBox.h"
#include "FileListBox.h"
#include "FormStyle.h"
#include "LocalPaths.h"
#include "MessageBox.h"
#include "SettingsKey.h"
#include "common/completion.h"
#include "common/conversion_worker.h"
#include "common/deliberate_press.h"
#include "common/run_pause.h"
#include "common/run_waiter.h"
#include "common/texts.h"
#include "common/type_ahead.h"
#include "fenAbout.h"
#include "platform/interrupts.h"

TFormPrincipale* FormPrincipale = nullptr;

namespace texts = tarvelin::texts;
using tarvelin::ui::CleanAbsolutePath;
using tarvelin::ui::IsEnterableDirectory;
using tarvelin::ui::IsRegularFile;
using tarvelin::ui::MessageKind;
using tarvelin::ui::Place;
namespace Layout = tarvelin::layout::main_window;
using tarvelin::ui::Text;

namespace {

// Changes to the open directory closer than this are shown together.
constexpr int kChangesSettleMs = 200;

// A label's text as a screen reader says it: without its colon.
QString AccessibleLabel(const char* label) {
    QString text = Text(label);
    if (text.endsWith(QLatin1String(" :")))
        text.chop(2);
    return text;
}

// Where a program started from a menu may find itself: its own folder, or the root.
bool IsProgramOrSystemFolder(const QByteArray& directory) {
    return directory == "/" ||
           directory == QFile::encodeName(QCoreApplication::applicationDirPath());
}

// The user's documents folder, where a first run opens; the home folder when there is none.
QByteArray DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QFile::encodeName(documents);
    return QFile::encodeName(QDir::homePath());
}

// The local path a drop names, as bytes: a name that is not UTF-8 comes percent-encoded.
QByteArray DroppedPath(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty() ||
        !data->urls().first().isLocalFile()) {
        return QByteArray();
    }
    return QByteArray::fromPercentEncoding(
        data->urls().first().path(QUrl::FullyEncoded).toLatin1());
}

}  // namespace

namespace tarvelin::ui {

// While a run goes on, the window's own input is dropped, as a disabled window's would be,
// rather than kept for after the run; the progress dialog, once shown, takes the keys pressed
// for it and every click.
class RunInputFilter : public QObject {
public:
    explicit RunInputFilter(QWidget* window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    RunInputFilter(const RunInputFilter&) = delete;
    RunInputFilter& operator=(const RunInputFilter&) = delete;
    ~RunInputFilter() override { QCoreApplication::instance()->removeEventFilter(this); }

    void dialogShown(QWidget* dialog) {
        dialog_ = dialog;
        shown_.start();
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::DragEnter:
            case QEvent::Drop:
                break;
            default:
                return false;
        }
        // A shortcut's event goes to the QShortcut, a child of the widget it serves.
        const auto* widget = qobject_cast<const QWidget*>(receiver);
        if (widget == nullptr)
            widget = qobject_cast<const QWidget*>(receiver->parent());
        if (widget == nullptr)
            return false;
        bool dropped = widget->window() == window_;
        if (dialog_ != nullptr && widget->window() == dialog_) {
            // A key comes first as a shortcut's, which Escape is to the dialog.
            if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
                return false;
            const auto* key = static_cast<const QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            dropped = !tarvelin::PressedForTheDialog(shown_.elapsed(), key->isAutoRepeat(), enter);
        }
        // Taken as the widget's own, a key triggers no shortcut.
        if (dropped && event->type() == QEvent::ShortcutOverride)
            event->accept();
        return dropped;
    }

private:
    QWidget* window_;
    QWidget* dialog_ = nullptr;
    QElapsedTimer shown_;
};

}  // namespace tarvelin::ui

TFormPrincipale::TFormPrincipale(QWidget* parent)
    : QDialog(parent),
      messageHandler_([this](const QString& text, tarvelin::ui::MessageKind kind) {
          tarvelin::ui::ShowMessage(this, text, kind);
      }),
      progressDelayMs_(static_cast<int>(tarvelin::RunWaiter::kProgressDelay.count())),
      settling_([this] {
          QMetaObject::invokeMethod(this, &TFormPrincipale::folderSettled, Qt::QueuedConnection);
      }),
      run_(settling_) {
    tarvelin::ui::ApplyFormStyle(this, Layout::kClient);

    FileListBox1 =
        Place(new tarvelin::ui::FileListBox(this), "FileListBox1", Layout::kFileListBox1);
    DirectoryListBox1 = Place(new tarvelin::ui::DirectoryListBox(this), "DirectoryListBox1",
                              Layout::kDirectoryListBox1);
    DriveComboBox1 =
        Place(new tarvelin::ui::DriveComboBox(this), "DriveComboBox1", Layout::kDriveComboBox1);
    ButtonInfos = Place(new QPushButton(Text(texts::kInfosButton), this), "ButtonInfos",
                        Layout::kButtonInfos);
    ButtonConvert = Place(new QPushButton(Text(texts::kConvertButton), this), "ButtonConvert",
                          Layout::kButtonConvert);
    ButtonQuit =
        Place(new QPushButton(Text(texts::kQuitButton), this), "ButtonQuit", Layout::kButtonQuit);
    Label1 = Place(new QLabel(Text(texts::kFileNameLabel), this), "Label1", Layout::kLabel1);
    Label2 = Place(new QLabel(Text(texts::kDirectoryLabel), this), "Label2", Layout::kLabel2);
    ButtonConvert->setDefault(true);
    // A screen reader names each list by its label, and the controls without one by a name.
    Label1->setBuddy(FileListBox1);
    Label2->setBuddy(DirectoryListBox1);
    FileListBox1->setAccessibleName(AccessibleLabel(texts::kFileNameLabel));
    DirectoryListBox1->setAccessibleName(AccessibleLabel(texts::kDirectoryLabel));
    // Focus shows as a frame on the lists, whose own look barely changes with it, and in the
    // selection: the highlight in the focused list, a muted grey in the other.
    for (QWidget* list :
         {static_cast<QWidget*>(FileListBox1), static_cast<QWidget*>(DirectoryListBox1)})
        list->setStyleSheet(QStringLiteral(
            "QListWidget:focus { border: 2px solid palette(highlight); }"
            "QListWidget::item:selected { background: palette(midlight); color: palette(text); }"
            "QListWidget::item:selected:focus { background: palette(highlight);"
            " color: palette(highlighted-text); }"));
    setTabOrder(FileListBox1, DirectoryListBox1);
    setTabOrder(DirectoryListBox1, DriveComboBox1);
    setTabOrder(DriveComboBox1, ButtonInfos);
    setTabOrder(ButtonInfos, ButtonConvert);
    setTabOrder(ButtonConvert, ButtonQuit);

    DirectoryListBox1->setFileList(FileListBox1);
    DriveComboBox1->setDirList(DirectoryListBox1);
    connect(DirectoryListBox1, &tarvelin::ui::DirectoryListBox::directoryChanged, this,
            &TFormPrincipale::watchDirectory);
    DirectoryListBox1->setDirectory(".");

    progressTicks_.setInterval(tarvelin::RunWaiter::kTick);
    connect(&progressTicks_, &QTimer::timeout, this, &TFormPrincipale::showProgress);

    changesSettled_.setSingleShot(true);
    changesSettled_.setInterval(kChangesSettleMs);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &changesSettled_,
            qOverload<>(&QTimer::start));
    connect(&changesSettled_, &QTimer::timeout, this, [this] {
        // The run's own group files show when it ends.
        if (!run_.UnderWay())
            rereadLists();
    });

    setAcceptDrops(true);
    // Letters typed in a list find a name within the same interval as in the Windows window.
    QGuiApplication::styleHints()->setKeyboardInputInterval(tarvelin::kTypeAheadMs);

    // Before the focused list sees the key: Alt+Up would otherwise move its current item.
    auto* parentFolder = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
    connect(parentFolder, &QShortcut::activated, DirectoryListBox1,
            &tarvelin::ui::DirectoryListBox::openParent);

    if (tarvelin::InterruptNotifier() >= 0) {
        auto* interrupts =
            new QSocketNotifier(tarvelin::InterruptNotifier(), QSocketNotifier::Read, this);
        connect(interrupts, &QSocketNotifier::activated, this, &TFormPrincipale::interrupted);
    }

    connect(FileListBox1, &QListWidget::itemDoubleClicked, this,
            &TFormPrincipale::ButtonConvertClick);
    connect(FileListBox1, &QListWidget::itemSelectionChanged, this,
            &TFormPrincipale::FileListBox1Change);
    connect(ButtonConvert, &QPushButton::clicked, this, &TFormPrincipale::ButtonConvertClick);
    connect(ButtonInfos, &QPushButton::clicked, this, &TFormPrincipale::ButtonInfosClick);
    connect(ButtonQuit, &QPushButton::clicked, this, &TFormPrincipale::ButtonQuitClick);
    FileListBox1Change();

    FormCreate();
}

TFormPrincipale::~TFormPrincipale() {
    FormDestroy();
}

void TFormPrincipale::FormCreate() {
    // A remembered directory that is gone, or can't be entered, leaves the list where it is.
    const QByteArray lastDir =
        tarvelin::ui::SettingsKey().readPath(QLatin1String(tarvelin::ui::SettingsKey::kLastDir));
    if (!lastDir.isEmpty())
        DirectoryListBox1->setDirectory(lastDir);
    else if (IsProgramOrSystemFolder(DirectoryListBox1->directory()))
        DirectoryListBox1->setDirectory(DocumentsFolder());
    setWindowTitle(tarvelin::ui::ApplicationTitle());
}

void TFormPrincipale::FormDestroy() {
    tarvelin::ui::SettingsKey key;
    if (!key.writePath(QLatin1String(tarvelin::ui::SettingsKey::kLastDir),
                       DirectoryListBox1->directory())) {
        showMessage(Text(texts::kCannotStoreLastDir) + key.location(), MessageKind::Warning);
    }
}

void TFormPrincipale::ButtonConvertClick() {
    const QByteArray path = FileListBox1->fileName();
    // Convertir pressed again during a run, by whatever way got past the input dropped.
    if (path.isEmpty() || run_.UnderWay())
        return;
    // The run goes on its own thread; this one only shows how far it is and takes Annuler, so
    // that the window moves, repaints and answers at every moment.
    run_.Start(
        path.toStdString(),
        [this] {
            QMetaObject::invokeMethod(this, &TFormPrincipale::conversionDone, Qt::QueuedConnection);
        },
        tarvelin::PauseFromEnvironment(), std::chrono::milliseconds(progressDelayMs_));
    keepsTheProgram_.emplace();
    runInput_ = std::make_unique<tarvelin::ui::RunInputFilter>(this);
    progressTicks_.start();
    showProgress();
}

void TFormPrincipale::conversionDone() {
    const tarvelin::RunWaiter::Outcome outcome = run_.End();
    progressTicks_.stop();
    progress_.reset();
    progressBar_ = nullptr;
    runInput_.reset();
    // Files may have been deleted or written even by a failed run.
    FileListBox1->rereadDirectory();
    // Shown once the run is over, so that an interrupt closes the window over any box.
    for (const std::string& message : outcome.messages) {
        // A session that ends waits for no one to close a box.
        if (tarvelin::Interruption() != 0)
            std::fprintf(stderr, "tarvelin : %s\n", message.c_str());
        else
            showMessage(QString::fromUtf8(message), MessageKind::Warning);
    }
    if (outcome.summary.converted && tarvelin::Interruption() == 0) {
        const tarvelin::Completion completion = tarvelin::CompletionMessage(outcome.summary);
        showMessage(QString::fromStdString(completion.text), completion.kind);
    }
    // Back on the export, whichever control started the run: Enter then converts it again
    // rather than pressing whatever button the box left the focus on.
    if (QListWidgetItem* exported = FileListBox1->currentItem())
        FileListBox1->scrollToItem(exported);
    FileListBox1->setFocus(Qt::OtherFocusReason);
    if (tarvelin::Interruption() != 0)
        close();
    keepsTheProgram_.reset();
    emit conversionEnded();
}

void TFormPrincipale::interrupted() {
    tarvelin::DrainInterruptNotifier();
    // A conversion under way sees the interrupt itself and closes the window when it is done.
    if (run_.UnderWay())
        return;
    while (QWidget* box = QApplication::activeModalWidget()) {
        if (!box->close())
            break;
    }
    close();
}

void TFormPrincipale::FileListBox1Change() {
    ButtonConvert->setEnabled(!FileListBox1->fileName().isEmpty());
}

void TFormPrincipale::rereadLists() {
    DriveComboBox1->rereadVolumes();
    DirectoryListBox1->rereadDirectory();
    FileListBox1->rereadDirectory();
}

void TFormPrincipale::watchDirectory(const QByteArray& directory) {
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    watcher_.addPath(QFile::decodeName(directory));
    settling_.Opened(directory.toStdString());
}

void TFormPrincipale::folderSettled() {
    // A conversion waits for the folder to be settled, and tells this with its own messages.
    if (run_.UnderWay())
        return;
    const std::vector<std::string> messages = settling_.TakeMessages();
    if (messages.empty())
        return;
    rereadLists();
    for (const std::string& message : messages)
        showMessage(QString::fromUtf8(message), MessageKind::Warning);
}

void TFormPrincipale::showProgress() {
    // Made only once the run has lasted: a dialog made at the start would show itself on its
    // own timer, even over the error box of a run that failed at once.
    if (run_.ProgressDue())
        makeProgressDialog();
    if (progress_ == nullptr)
        return;
    const tarvelin::RunWaiter::Progress shown = run_.Shown();
    progress_->setLabelText(QString::fromUtf8(shown.stage));
    progressBar_->setValue(shown.permille);
}

void TFormPrincipale::makeProgressDialog() {
    progress_ = std::make_unique<QProgressDialog>(Text(texts::kStagePreparing),
                                                  Text(texts::kCancel), 0, 0, this);
    progressBar_ = new QProgressBar(progress_.get());
    progressBar_->setAccessibleName(Text(texts::kProgressName));
    progressBar_->setFormat(QStringLiteral("%p\u00A0%"));  // as French writes a percentage
    progress_->setBar(progressBar_);
    // After setBar, which keeps the new bar's own range of 0 to 100.
    progress_->setRange(0, tarvelin::ConversionWorker::kWhole);
    progress_->setWindowTitle(tarvelin::ui::ApplicationTitle());
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    progress_->setAutoReset(false);
    progress_->setAutoClose(false);
    // Annuler keeps the dialog, which then shows the folder coming back.
    disconnect(progress_.get(), &QProgressDialog::canceled, progress_.get(),
               &QProgressDialog::cancel);
    connect(progress_.get(), &QProgressDialog::canceled, this, [this] {
        run_.Cancel();
        if (auto* button = progress_->findChild<QPushButton*>())
            button->setEnabled(false);
    });
    progress_->show();
    runInput_->dialogShown(progress_.get());
}

void TFormPrincipale::ButtonInfosClick() {
    if (AboutBox == nullptr)
        return;
    // Back where it was, so that Enter then presses what has the focus, as before.
    QWidget* focused = focusWidget();
    AboutBox->exec();
    if (focused != nullptr)
        focused->setFocus(Qt::OtherFocusReason);
}

void TFormPrincipale::ButtonQuitClick() {
    close();
}

void TFormPrincipale::showFile(const QByteArray& path) {
    if (IsEnterableDirectory(path)) {
        DirectoryListBox1->setDirectory(path);
        return;
    }
    if (!IsRegularFile(path))
        return;
    const QByteArray absolute = CleanAbsolutePath(path);
    const qsizetype slash = absolute.lastIndexOf('/');
    if (DirectoryListBox1->setDirectory(slash == 0 ? QByteArray("/") : absolute.left(slash)))
        FileListBox1->selectFile(absolute.mid(slash + 1));
}

void TFormPrincipale::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFormPrincipale::dropEvent(QDropEvent* event) {
    const QByteArray path = DroppedPath(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    showFile(path);
}

void TFormPrincipale::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F5) {
        rereadLists();
        // What a run killed meanwhile left is settled as when the folder opens.
        settling_.Opened(DirectoryListBox1->directory().toStdString());
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormPrincipale::showMessage(const QString& text, MessageKind kind) {
    messageHandler_(text, kind);
}
