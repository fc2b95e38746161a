// The main window, the About box and the remembered directory, driven as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "reference_run.h"
#include "test_support.h"
#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FileListBox.h"
#include "ui/SettingsKey.h"
#include "ui/fenAbout.h"
#include "ui/fenPrincipale.h"

// Readable failures for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '"' << list.join(QStringLiteral("\", \"")).toStdString() << '"';
}

namespace tarvelin {
namespace {

using testing::TempDir;
using testing::WriteFile;
using ui::DirectoryListBox;
using ui::DriveComboBox;
using ui::FileListBox;

const QString kDone = QStringLiteral("Conversion terminée");

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
// A path as the file controls hold it: its bytes.
QByteArray B(const std::string& path) {
    return QByteArray::fromStdString(path);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test has its own configuration directory, so no remembered directory leaks.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
        WriteFile(dir / "export.txt", "1;;;;;  Jean 2;x;;G;\r\n2;;;;;Luc;;;H;\r\n");
        std::filesystem::create_directory(dir / "sub");
        window = MakeWindow();
        DirList()->setDirectory(B(dir.path().string()));
    }

    std::unique_ptr<TFormPrincipale> MakeWindow() {
        auto made = std::make_unique<TFormPrincipale>();
        made->setMessageHandler([this](const QString& text, tarvelin::ui::MessageKind kind) {
            messages.append(text);
            kinds.append(kind);
        });
        return made;
    }

    template <typename Control>
    Control* Find(const char* name) {
        auto* control = window->findChild<Control*>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    FileListBox* Files() { return Find<FileListBox>("FileListBox1"); }
    DirectoryListBox* DirList() { return Find<DirectoryListBox>("DirectoryListBox1"); }
    DriveComboBox* Drives() { return Find<DriveComboBox>("DriveComboBox1"); }

    // Shown and active, so that keyboard shortcuts reach it.
    void ShowWindow() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A real double click: press and release, then the double click and its release.
    static void DoubleClick(QListWidget* list, const QListWidgetItem* item) {
        const QPoint center = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, center);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, center);
    }

    void SelectFile(const QString& name) {
        const auto found = Files()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        Files()->setCurrentItem(found.first());
    }

    QStringList Shown(const QListWidget* list) {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names.append(list->item(i)->text());
        return names;
    }

    TempDir config;
    TempDir dir;
    QStringList messages;
    QList<tarvelin::ui::MessageKind> kinds;  // of each message
    std::unique_ptr<TFormPrincipale> window;
};

TEST_F(WindowTest, EveryWayOfConvertingConvertsOnceAndShowsTheNewFiles) {
    ShowWindow();
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(Find<QPushButton>("ButtonConvert"), Qt::LeftButton); },
        [&] {
            Files()->setFocus();
            QTest::keyClick(Files(), Qt::Key_Return);
        },
        [&] { DoubleClick(Files(), Files()->currentItem()); },
        [&] {
            // The accelerator clicks the button after a short animation.
            QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }));
        },
    };
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        const auto& convert = ways[way];
        Files()->rereadDirectory();
        SelectFile("export.txt");
        messages.clear();
        kinds.clear();
        convert();
        EXPECT_EQ(messages, QStringList{kDone});
        EXPECT_EQ(kinds, QList{tarvelin::ui::MessageKind::Information});
        EXPECT_EQ(Shown(Files()), (QStringList{"export-G-x.csv", "export-H.csv", "export.txt"}));
        EXPECT_EQ(testing::ReadFile(dir / "export-G-x.csv"), "1;Jean\n");
    }
}

TEST_F(WindowTest, FailedRunShowsItsErrorAloneAndStillRereadsTheList) {
    ShowWindow();
    // No selection: Convertir is not there to press, nor is Enter a way to it.
    Files()->clearSelection();
    EXPECT_FALSE(Find<QPushButton>("ButtonConvert")->isEnabled());
    Files()->setFocus();
    QTest::keyClick(Files(), Qt::Key_Return);
    EXPECT_TRUE(messages.isEmpty());
    SelectFile("export.txt");
    EXPECT_TRUE(Find<QPushButton>("ButtonConvert")->isEnabled());

    WriteFile(dir / "bad.txt", "1;;;;;n;;;A;\n2;3\n");
    WriteFile(dir / "bad-old.csv", "old");
    Files()->rereadDirectory();
    SelectFile("bad.txt");
    messages.clear();
    Find<QPushButton>("ButtonConvert")->click();
    EXPECT_EQ(messages, QStringList{"Enregistrement incomplet (moins de neuf champs) à la ligne 2 "
                                    "du fichier " +
                                    Q(dir / "bad.txt")});
    EXPECT_EQ(kinds, QList{tarvelin::ui::MessageKind::Warning});
    EXPECT_TRUE(Shown(Files()).contains("bad-A.csv"));
    EXPECT_FALSE(Shown(Files()).contains("bad-old.csv"));
}

TEST_F(WindowTest, ALongRunShowsItsProgressAndCanBeCancelled) {
    ShowWindow();
    std::string exportText;
    for (int i = 0; i < 200000; ++i)
        exportText += testing::Line(std::to_string(i), "n", "", "", "A");
    WriteFile(dir / "long.txt", exportText);
    Files()->rereadDirectory();
    SelectFile("long.txt");
    window->setProgressDelay(0);
    // Runs inside the dialog's own event processing, once it shows.
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* progress = window->findChild<QProgressDialog*>();
        shown = progress != nullptr && progress->isVisible();
        if (progress != nullptr)
            progress->cancel();
    });
    Find<QPushButton>("ButtonConvert")->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(messages, QStringList{"Conversion annulée : les fichiers de groupe de cette "
                                    "conversion sont incomplets."});
    const std::string written = testing::ReadFile(dir / "long-A.csv");
    std::string full;
    for (int i = 0; i < 200000; ++i)
        full += std::to_string(i) + ";n\n";
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), full.size());
    EXPECT_EQ(written, full.substr(0, written.size()));
    EXPECT_TRUE(Shown(Files()).contains("long-A.csv"));
}

TEST_F(WindowTest, AShortRunShowsNoProgress) {
    ShowWindow();
    bool shown = false;
    QTimer::singleShot(0, [&] { shown = window->findChild<QProgressDialog*>() != nullptr; });
    SelectFile("export.txt");
    Find<QPushButton>("ButtonConvert")->click();
    EXPECT_EQ(messages, QStringList{kDone});
    QApplication::processEvents();
    EXPECT_FALSE(shown);
}

TEST_F(WindowTest, CaptionIsTheApplicationTitleFromTheFirstShow) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarvelin v2.0"));
}

TEST_F(WindowTest, InfosShowsTheAboutBoxAndQuitterCloses) {
    ShowWindow();
    TAboutBox about(window.get());
    AboutBox = &about;
    bool shownModally = false;
    QTimer::singleShot(0, [&] {
        shownModally = about.isVisible() && about.isModal();
        QTest::keyClick(&about, Qt::Key_Return);  // OK is the default button
    });
    Find<QPushButton>("ButtonInfos")->click();
    AboutBox = nullptr;
    EXPECT_TRUE(shownModally);
    EXPECT_FALSE(about.isVisible());

    Find<QPushButton>("ButtonQuit")->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, FileListShowsOnlyVisibleRegularFilesAndLinksToThem) {
    WriteFile(dir / "b.txt", "");
    WriteFile(dir / ".hidden", "");
    std::filesystem::create_symlink(dir / "b.txt", dir / "a-link.txt");
    std::filesystem::create_symlink(dir / "gone", dir / "broken-link");
    Files()->rereadDirectory();
    EXPECT_EQ(Shown(Files()), (QStringList{"a-link.txt", "b.txt", "export.txt"}));
    SelectFile("b.txt");
    EXPECT_EQ(Files()->fileName(), B(dir / "b.txt"));
}

// Names that are not UTF-8, as unpacked from an old Windows archive: listed, shown readably,
// entered and converted by their real bytes.
TEST_F(WindowTest, NamesThatAreNotUtf8AreListedEnteredAndConverted) {
    std::filesystem::create_directory(dir / "\xE9t\xE9");
    WriteFile(dir / "\xE9t\xE9/caf\xE9.txt", "1;;;;;Jean;;;Comptabilit\xE9;\r\n");
    DirList()->setDirectory("/");  // and back, to list the new folder
    DirList()->setDirectory(B(dir.path().string()));
    const QString shownFolder = QStringLiteral("\uFFFDt\uFFFD");
    const auto folders = DirList()->findItems(shownFolder, Qt::MatchExactly);
    ASSERT_EQ(folders.size(), 1) << Shown(DirList()).join(", ").toStdString();
    DoubleClick(DirList(), folders.first());
    EXPECT_EQ(DirList()->directory(), B(dir / "\xE9t\xE9"));

    SelectFile(QStringLiteral("caf\uFFFD.txt"));
    EXPECT_EQ(Files()->fileName(), B(dir / "\xE9t\xE9/caf\xE9.txt"));
    Find<QPushButton>("ButtonConvert")->click();
    EXPECT_EQ(messages, QStringList{kDone});
    EXPECT_EQ(testing::ReadFile(dir / "\xE9t\xE9/caf\xE9-Comptabilit\xC3\xA9.csv"), "1;Jean\n");
    EXPECT_TRUE(Shown(Files()).contains(QStringLiteral("caf\uFFFD-Comptabilit\u00E9.csv")));

    // Remembered and found again.
    window.reset();
    window = MakeWindow();
    EXPECT_EQ(DirList()->directory(), B(dir / "\xE9t\xE9"));
}

// A file dropped on the window, as a file manager drops it: a file URL, percent-encoded.
bool Drop(QWidget* window, const QByteArray& path) {
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + path.toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

TEST_F(WindowTest, AFileGivenOrDroppedIsSelectedInItsDirectoryButNotConverted) {
    WriteFile(dir / "sub/inner.txt", "1;;;;;n;;;A;\r\n");
    WriteFile(dir / "sub/caf\xE9.txt", "1;;;;;n;;;A;\r\n");
    const QByteArray top = B(dir.path().string());

    // "tarvelin FILE": the file, a folder, a missing file (the window stays as it was).
    window->showFile(B(dir / "sub/inner.txt"));
    EXPECT_EQ(DirList()->directory(), B(dir / "sub"));
    EXPECT_EQ(Files()->fileName(), B(dir / "sub/inner.txt"));
    window->showFile(top);
    EXPECT_EQ(DirList()->directory(), top);
    window->showFile(B(dir / "missing.txt"));
    EXPECT_EQ(DirList()->directory(), top);

    // Dropped: a file, whatever the bytes of its name, then a folder.
    EXPECT_TRUE(Drop(window.get(), B(dir / "sub/caf\xE9.txt")));
    EXPECT_EQ(DirList()->directory(), B(dir / "sub"));
    EXPECT_EQ(Files()->fileName(), B(dir / "sub/caf\xE9.txt"));
    EXPECT_TRUE(Drop(window.get(), top));
    EXPECT_EQ(DirList()->directory(), top);

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir / "sub/inner-A.csv"));
}

TEST_F(WindowTest, DirectoryListAndDriveSelectorKeepTheFileListInStep) {
    ShowWindow();
    const QByteArray top = B(dir.path().string());
    // The path down as open folders, then the subdirectories.
    const QStringList shown = Shown(DirList());
    EXPECT_EQ(shown.first(), "/");
    EXPECT_EQ(shown.last(), "sub");
    EXPECT_EQ(shown[shown.size() - 2], Q(dir.path().filename().string()));

    // A double click and Enter both open a folder; the file list follows.
    WriteFile(dir / "sub/inner.txt", "");
    DoubleClick(DirList(), DirList()->item(DirList()->count() - 1));
    EXPECT_EQ(DirList()->directory(), B(dir / "sub"));
    EXPECT_EQ(Shown(Files()), QStringList{"inner.txt"});
    DirList()->setCurrentRow(DirList()->count() - 2);  // the parent, an open folder
    messages.clear();
    QTest::keyClick(DirList(), Qt::Key_Return);
    EXPECT_EQ(DirList()->directory(), top);
    EXPECT_TRUE(messages.isEmpty()) << "Enter in the directory list does not convert";

    // The selector shows the volume of the directory, and choosing a volume moves the lists.
    EXPECT_EQ(Drives()->drive(), QFile::encodeName(QStorageInfo(QString(top)).rootPath()));
    const int root = Drives()->findData(QByteArray("/"));
    ASSERT_GE(root, 0);
    Drives()->setCurrentIndex(root);
    emit Drives()->activated(root);
    EXPECT_EQ(DirList()->directory(), QByteArray("/"));
    EXPECT_EQ(Files()->directory(), QByteArray("/"));
}

TEST_F(WindowTest, RemembersTheDirectoryAcrossRuns) {
    const QByteArray cwd = QFile::encodeName(QDir::currentPath());
    // First run with no value: the current directory; the value appears at exit.
    window = MakeWindow();
    EXPECT_EQ(DirList()->directory(), cwd);
    EXPECT_EQ(Files()->directory(), cwd);
    DirList()->setDirectory(B(dir / "sub"));
    window.reset();
    EXPECT_EQ(ui::SettingsKey().readPath("LastDir"), B(dir / "sub"));

    window = MakeWindow();
    EXPECT_EQ(DirList()->directory(), B(dir / "sub"));
    EXPECT_EQ(Files()->directory(), B(dir / "sub"));
    EXPECT_EQ(Drives()->drive(), QFile::encodeName(QStorageInfo(Q(dir / "sub")).rootPath()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarvelin v2.0"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WindowTest, EmptyOrVanishedRememberedDirectoryFallsBackToTheCurrentOne) {
    for (const QByteArray& remembered :
         {QByteArray(), B(dir / "vanished"), B(dir / "export.txt")}) {
        ui::SettingsKey().writePath("LastDir", remembered);
        window = MakeWindow();
        EXPECT_EQ(DirList()->directory(), QFile::encodeName(QDir::currentPath()))
            << remembered.toStdString();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarvelin v2.0"));
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(WindowTest, AValueThatCannotBeStoredIsReported) {
    // A configuration directory below a regular file binds root too.
    WriteFile(config / "file", "");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config / "file/config"));
    window.reset();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages.first().startsWith("Impossible d'enregistrer le dernier répertoire dans "));
}

}  // namespace
}  // namespace tarvelin
