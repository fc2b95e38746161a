// The main window, the About box and the remembered directory, driven as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "common/deliberate_press.h"
#include "conversion/messages.h"
#include "platform/interrupts.h"
#include "reading_order.h"
#include "reference_run.h"
#include "test_support.h"
#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FileListBox.h"
#include "ui/MessageBox.h"
#include "ui/SettingsKey.h"
#include "ui/WholeNameTip.h"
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

// How long a test waits for what a run or a folder's settling does before it fails: a minute, as
// a held run waits for its test; a loaded disk can take seconds to force a commit to it.
constexpr int kOutcomeMs = 60000;

// What a run of the fixture's export ends with: two groups of one record each.
const QString kDone =
    QString::fromUtf8("Conversion terminée : 2\u00A0fichiers de groupe, 2\u00A0lignes.");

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
        // Each test has its own configuration directory, so no remembered directory leaks, and
        // starts in a working directory of its own, as a program started from a terminal.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
        QDir::setCurrent(Q(work / ""));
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

    // Starts a run as `start` does and lets the window handle its events until it has told the
    // run's end, which comes after the handler that started it has returned.
    void RunToItsEnd(const std::function<void()>& start) {
        QSignalSpy ended(window.get(), &TFormPrincipale::conversionEnded);
        start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, kOutcomeMs))
            << "the run did not end";
        EXPECT_EQ(ended.size(), 1);
    }
    void Convert() {
        RunToItsEnd([this] { Find<QPushButton>("ButtonConvert")->click(); });
    }

    // An export long enough to show its progress, with the complete result of an earlier run
    // and a stray file of the same pattern, selected; answers the folder's files.
    std::map<std::string, std::string> PrepareALongRun() {
        WriteFile(dir / "long.txt", testing::RecordsOverGroups(1000000, 2));
        WriteFile(dir / "long-G0.csv", "1;old\n");
        WriteFile(dir / "long-C.csv", "3;old\n");
        Files()->rereadDirectory();
        SelectFile("long.txt");
        window->setProgressDelay(0);
        return testing::ReadDirectory(dir.path());
    }

    void TearDown() override { QDir::setCurrent(QCoreApplication::applicationDirPath()); }

    TempDir config;
    TempDir work;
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
        // The accelerator clicks the button after a short animation.
        [&] { QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier); },
    };
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        const auto& convert = ways[way];
        Files()->rereadDirectory();
        SelectFile("export.txt");
        messages.clear();
        kinds.clear();
        RunToItsEnd(convert);
        EXPECT_EQ(messages, QStringList{kDone});
        EXPECT_EQ(kinds, QList{tarvelin::ui::MessageKind::Information});
        EXPECT_EQ(Shown(Files()), (QStringList{"export-G-x.csv", "export-H.csv", "export.txt"}));
        EXPECT_EQ(testing::ReadFile(dir / "export-G-x.csv"), "1;Jean\n");
        // Back on the export, so that Enter converts it again rather than pressing Quitter.
        EXPECT_EQ(window->focusWidget(), Files());
        EXPECT_EQ(Files()->fileName(), B(dir / "export.txt"));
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
    Convert();
    EXPECT_EQ(messages, QStringList{"Enregistrement incomplet (2 champs au lieu de 9) à la ligne 2 "
                                    "du fichier " +
                                    Q(dir / "bad.txt")});
    EXPECT_EQ(kinds, QList{tarvelin::ui::MessageKind::Warning});
    EXPECT_TRUE(Shown(Files()).contains("bad-A.csv"));
    EXPECT_FALSE(Shown(Files()).contains("bad-old.csv"));
}

TEST_F(WindowTest, AnnulerGivesTheFolderBackAsItWasAndTheFocusToTheExport) {
    ShowWindow();
    const auto before = PrepareALongRun();
    // Pressed inside the dialog's own event processing, once it shows and the run is held after
    // its first records; the run hears Annuler at the click.
    const testing::RunHolds holds("records:1");
    ::setenv("TARVELIN_PAUSE", holds.moments().c_str(), 1);
    ::setenv("TARVELIN_PAUSE_DIR", holds.folder().path().c_str(), 1);
    bool shown = false;
    QString barName;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* progress = window->findChild<QProgressDialog*>();
        if (progress == nullptr || !std::filesystem::exists(holds.folder() / "paused-0"))
            return;
        presser.stop();
        shown = progress->isVisible();
        if (progress->findChild<QProgressBar*>() != nullptr)
            barName = progress->findChild<QProgressBar*>()->accessibleName();
        if (progress->findChild<QPushButton*>() != nullptr)
            progress->findChild<QPushButton*>()->click();
        holds.Release(0);
    });
    presser.start(1);
    Convert();
    ::unsetenv("TARVELIN_PAUSE");
    ::unsetenv("TARVELIN_PAUSE_DIR");
    EXPECT_TRUE(shown);
    EXPECT_EQ(barName, "Progression de la conversion");
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(
                            "Conversion annulée : les fichiers de groupe sont restés tels "
                            "qu'ils étaient.")});
    EXPECT_EQ(kinds, QList{tarvelin::ui::MessageKind::Warning});
    EXPECT_EQ(testing::ReadDirectory(dir.path()), before);
    EXPECT_EQ(Shown(Files()), (QStringList{"export.txt", "long-C.csv", "long-G0.csv", "long.txt"}));
    EXPECT_EQ(window->focusWidget(), Files());
    EXPECT_EQ(Files()->fileName(), B(dir / "long.txt"));
}

TEST_F(WindowTest, OnlyAPressMadeForTheProgressDialogCancelsTheRun) {
    ShowWindow();
    PrepareALongRun();
    // Each run reads its holds from the environment as it starts.
    const testing::RunHolds holds("records:1");
    const testing::RunHolds secondHolds("records:1");
    ::setenv("TARVELIN_PAUSE", holds.moments().c_str(), 1);
    ::setenv("TARVELIN_PAUSE_DIR", holds.folder().path().c_str(), 1);
    // A first run, held before its dialog shows: keys and clicks meant for the window, as
    // someone goes on with the next file, are dropped rather than played after the run.
    window->setProgressDelay(60 * 60 * 1000);
    const int exportRow = Files()->currentRow();
    bool heldBeforeTheDialog = false;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (!std::filesystem::exists(holds.folder() / "paused-0"))
            return;
        presser.stop();
        heldBeforeTheDialog = window->findChild<QProgressDialog*>() == nullptr;
        QTest::keyClick(Files(), Qt::Key_Down);
        QTest::mouseClick(Find<QPushButton>("ButtonQuit"), Qt::LeftButton);
        holds.Release(0);
    });
    presser.start(1);
    Convert();
    EXPECT_TRUE(heldBeforeTheDialog);
    EXPECT_EQ(Files()->currentRow(), exportRow);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Conversion terminée")) << messages[0].toStdString();

    // A second: Enter as soon as its dialog shows (the start's Enter pressed twice), then, held,
    // a key held down, do not press Annuler; Escape does.
    messages.clear();
    window->setProgressDelay(0);
    ::setenv("TARVELIN_PAUSE_DIR", secondHolds.folder().path().c_str(), 1);
    QElapsedTimer sinceClick;
    qint64 enterAfter = -1;  // ms after the click
    bool afterEnter = false, afterRepeat = false, afterEscape = true;
    QTimer dialogPresser;
    QObject::connect(&dialogPresser, &QTimer::timeout, [&] {
        auto* progress = window->findChild<QProgressDialog*>();
        // Keys go to the active window, and its shortcuts (Escape's) answer only there: the
        // platform makes the dialog so a moment after it shows.
        if (progress == nullptr || !progress->isVisible() || !progress->isActiveWindow())
            return;
        auto* annuler = progress->findChild<QPushButton*>();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(annuler, nullptr);
        ASSERT_NE(focused, nullptr);
        if (enterAfter < 0) {
            enterAfter = sinceClick.elapsed();
            QTest::keyClick(focused, Qt::Key_Return);
            afterEnter = annuler->isEnabled();
        }
        if (!std::filesystem::exists(secondHolds.folder() / "paused-0"))
            return;
        dialogPresser.stop();
        QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(focused, &repeated);
        afterRepeat = annuler->isEnabled();
        QTest::keyClick(focused, Qt::Key_Escape);
        afterEscape = annuler->isEnabled();
        secondHolds.Release(0);
    });
    dialogPresser.start(1);
    sinceClick.start();
    Convert();
    ::unsetenv("TARVELIN_PAUSE");
    ::unsetenv("TARVELIN_PAUSE_DIR");
    // The dialog shows after the click: Enter within the moment after the click is within the
    // moment after the dialog showed. A machine too loaded to press it so soon says so.
    if (enterAfter < tarvelin::kEnterSettleMs)
        EXPECT_TRUE(afterEnter);
    else
        std::printf("Enter came %lld ms after the click: not checked\n",
                    static_cast<long long>(enterAfter));
    EXPECT_TRUE(afterRepeat);
    EXPECT_FALSE(afterEscape);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(
                            "Conversion annulée : les fichiers de groupe sont restés tels "
                            "qu'ils étaient.")});
}

// The close box answers before the progress dialog shows: the window hides, and the program, whose
// loop ends with its last window, only once the run has gone to its end and told it.
TEST_F(WindowTest, ClosedDuringARunTheProgramEndsOnceTheRunHasToldItsEnd) {
    ShowWindow();
    PrepareALongRun();
    window->setProgressDelay(60 * 60 * 1000);
    const testing::RunHolds holds("records:1");
    ::setenv("TARVELIN_PAUSE", holds.moments().c_str(), 1);
    ::setenv("TARVELIN_PAUSE_DIR", holds.folder().path().c_str(), 1);
    bool hiddenWhileHeld = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!std::filesystem::exists(holds.folder() / "paused-0"))
            return;
        closer.stop();
        window->close();
        hiddenWhileHeld = !window->isVisible();
        holds.Release(0);
    });
    QTimer::singleShot(0, [&] {
        closer.start(1);
        Find<QPushButton>("ButtonConvert")->click();
    });
    // Should the program never end, it is ended after a while and the test fails.
    QTimer::singleShot(kOutcomeMs, qApp, [] { QApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    ::unsetenv("TARVELIN_PAUSE");
    ::unsetenv("TARVELIN_PAUSE_DIR");
    EXPECT_TRUE(hiddenWhileHeld);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Conversion terminée")) << messages[0].toStdString();
}

TEST_F(WindowTest, TheBarShowsHowFarTheRunIsAsAScreenReaderReadsIt) {
    ShowWindow();
    // Over many old files to remove; held at five moments, where the bar is read
    // once the window has had the time to show what the run told it last.
    WriteFile(dir / "long.txt", testing::RecordsOverGroups(600000, 2));
    for (int i = 0; i < 3000; ++i)
        WriteFile(dir / ("long-old" + std::to_string(i) + ".csv"), "old\n");
    Files()->rereadDirectory();
    SelectFile("long.txt");
    window->setProgressDelay(0);
    const testing::RunHolds holds(
        "stage:converting,records:100000,records:300000,records:500000,stage:writing-out");
    constexpr int kMoments = 5;
    ::setenv("TARVELIN_PAUSE", holds.moments().c_str(), 1);
    ::setenv("TARVELIN_PAUSE_DIR", holds.folder().path().c_str(), 1);
    // What the bar shows, and what a screen reader hears of it, read while the run goes on.
    struct Seen {
        int value;
        int maximum;
        QString text;
        QVariant heard;
    };
    std::vector<Seen> seen;
    std::vector<int> atMoments;
    int ticksHeld = 0;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* progress = window->findChild<QProgressDialog*>();
        auto* bar = progress != nullptr ? progress->findChild<QProgressBar*>() : nullptr;
        if (bar == nullptr || !bar->isVisible())
            return;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
        seen.push_back({bar->value(), bar->maximum(), bar->text(),
                        accessible != nullptr && accessible->valueInterface() != nullptr
                            ? accessible->valueInterface()->currentValue()
                            : QVariant()});
        const int moment = static_cast<int>(atMoments.size());
        if (moment < kMoments &&
            std::filesystem::exists(holds.folder() / ("paused-" + std::to_string(moment)))) {
            // The window moves the bar every 50 ms, on this event loop: twelve of these ticks
            // later it has moved it at least twice since the run was held.
            if (++ticksHeld < 12)
                return;
            ticksHeld = 0;
            atMoments.push_back(bar->value());
            holds.Release(moment);
        }
    });
    reader.start(10);
    Convert();
    reader.stop();
    ::unsetenv("TARVELIN_PAUSE");
    ::unsetenv("TARVELIN_PAUSE_DIR");
    // At each moment the bar has moved on, without reaching the end.
    ASSERT_EQ(atMoments.size(), std::size_t{kMoments});
    for (std::size_t i = 1; i < atMoments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(atMoments[i], atMoments[i - 1]);
    }
    EXPECT_LT(atMoments.back(), 1000);
    ASSERT_GE(seen.size(), 5u);
    std::set<int> values;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].maximum, 1000);
        EXPECT_EQ(seen[i].text, QString::number(seen[i].value / 10) + QString::fromUtf8("\u00A0%"));
        EXPECT_EQ(seen[i].heard, QVariant(seen[i].value));
        if (i > 0) {
            EXPECT_GE(seen[i].value, seen[i - 1].value);
        }
        values.insert(seen[i].value);
    }
    // It moves: it shows a value between empty and full, having started well short of full. The
    // bar is moved every 50 ms, so that a fast run shows few values.
    EXPECT_TRUE(std::any_of(values.begin(), values.end(),
                            [](int value) { return value > 0 && value < 1000; }))
        << values.size() << " values";
    EXPECT_LT(seen.front().value, 500);
}

// A folder where tarvelin-convert was killed as it made the new group files of `exportName`,
// beside the old ones and `moreOld` others; answers the folder's files as they were before.
std::map<std::string, std::string> KillAConversionIn(const std::filesystem::path& folder,
                                                     const std::string& exportName,
                                                     int moreOld = 0) {
    const std::string base = exportName.substr(0, exportName.find('.'));
    WriteFile(folder / exportName, testing::RecordsOverGroups(300000, 2));
    WriteFile(folder / (base + "-G0.csv"), "1;old\n");
    WriteFile(folder / (base + "-C.csv"), "3;old\n");
    for (int i = 0; i < moreOld; ++i)
        WriteFile(folder / (base + "-old" + std::to_string(i) + ".csv"), "old\n");
    const auto before = testing::ReadDirectory(folder);
    // Killed once the first records are in the new G0 and G1, made and recorded before.
    const testing::RunHolds holds("records:1");
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TARVELIN_PAUSE", holds.moments().c_str(), 1);
        ::setenv("TARVELIN_PAUSE_DIR", holds.folder().path().c_str(), 1);
        ::execl(TARVELIN_CONVERT, TARVELIN_CONVERT, (folder / exportName).c_str(), nullptr);
        ::_exit(127);
    }
    EXPECT_TRUE(holds.WaitUntilHeld(0));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be killed";
    EXPECT_EQ(testing::RunFolders(folder).size(), 1u);
    return before;
}

TEST_F(WindowTest, AFolderOpenedAfterAKillShowsItsLastCompleteResultAndSaysSo) {
    ShowWindow();
    const std::filesystem::path killed = dir / "sub";
    const auto before = KillAConversionIn(killed, "long.txt");
    DirList()->setDirectory(B(killed.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, kOutcomeMs));
    EXPECT_EQ(messages, QStringList{Q(messages::PreviousRunDiscarded("long.txt", false))});
    EXPECT_EQ(testing::ReadDirectory(killed), before);
    EXPECT_TRUE(testing::RunFolders(killed).empty());
    EXPECT_EQ(Shown(Files()), (QStringList{"long-C.csv", "long-G0.csv", "long.txt"}));

    // Convertir at once, while the killed run is discarded: the run waits for the folder to be
    // settled, then says both.
    messages.clear();
    const std::filesystem::path again = dir / "again";
    std::filesystem::create_directory(again);
    KillAConversionIn(again, "long.txt", 5000);
    DirList()->setDirectory(B(again.string()));
    SelectFile("long.txt");
    Convert();
    ASSERT_EQ(messages.size(), 2) << messages.join(" | ").toStdString();
    EXPECT_EQ(messages[0], Q(messages::PreviousRunDiscarded("long.txt", false)));
    EXPECT_TRUE(messages[1].startsWith(QString::fromUtf8("Conversion terminée")))
        << messages[1].toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::RunFolders(again).empty(); }, kOutcomeMs));
    EXPECT_FALSE(Shown(Files()).contains("long-C.csv"));
}

TEST_F(WindowTest, F5SettlesWhatARunKilledInTheOpenFolderLeft) {
    ShowWindow();
    const std::filesystem::path killed = dir / "sub";
    DirList()->setDirectory(B(killed.string()));
    const auto before = KillAConversionIn(killed, "long.txt");
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, kOutcomeMs));
    EXPECT_EQ(messages, QStringList{Q(messages::PreviousRunDiscarded("long.txt", false))});
    EXPECT_EQ(testing::ReadDirectory(killed), before);
    EXPECT_TRUE(testing::RunFolders(killed).empty());
    EXPECT_EQ(Shown(Files()), (QStringList{"long-C.csv", "long-G0.csv", "long.txt"}));
}

TEST_F(WindowTest, SigtermGivesBackTheFolderOfARunUnderWayThenClosesTheWindow) {
    // The program's own handlers, installed before its window is made; each test runs in a
    // process of its own.
    CatchInterrupts();
    window = MakeWindow();
    DirList()->setDirectory(B(dir.path().string()));
    ShowWindow();
    const auto before = PrepareALongRun();
    // Pending when the run starts, so that the run is under way when it first looks.
    std::raise(SIGTERM);
    Convert();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(", ").toStdString();
    EXPECT_EQ(testing::ReadDirectory(dir.path()), before);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, SigtermClosesTheWindowAndTheBoxOfAStoppedRun) {
    CatchInterrupts();
    window = MakeWindow();
    bool closedBySignal = false;
    window->setMessageHandler([&](const QString& text, tarvelin::ui::MessageKind kind) {
        messages.append(text);
        QTimer::singleShot(100, [] { std::raise(SIGTERM); });
        // Should the signal leave the box open, it goes after a while and the test fails.
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        fallback.start(5000);
        QElapsedTimer shown;
        shown.start();
        tarvelin::ui::ShowMessage(window.get(), text, kind);
        closedBySignal = shown.elapsed() < 4000;
    });
    DirList()->setDirectory(B(dir.path().string()));
    ShowWindow();
    WriteFile(dir / "stops.txt", "1;incomplete\n");
    Files()->rereadDirectory();
    SelectFile("stops.txt");
    Convert();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(closedBySignal);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, SighupClosesAnIdleWindow) {
    CatchInterrupts();
    window = MakeWindow();
    ShowWindow();
    std::raise(SIGHUP);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
}

TEST_F(WindowTest, AltUpAndBackspaceInTheDirectoryListOpenTheParentFolder) {
    ShowWindow();
    // The folder left is the one selected, among others, as in a file manager.
    for (const char* other : {"autre", "zzz"})
        std::filesystem::create_directory(dir / other);
    const auto selectedFolder = [&] {
        return DirList()->currentItem() != nullptr ? DirList()->currentItem()->text() : "";
    };
    DirList()->setDirectory(B(dir / "sub"));
    Files()->setFocus();
    QTest::keyClick(Files(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(DirList()->directory(), B(dir.path().string()));
    EXPECT_EQ(selectedFolder(), "sub");
    DirList()->setDirectory(B(dir / "sub"));
    DirList()->setFocus();
    QTest::keyClick(DirList(), Qt::Key_Backspace);
    EXPECT_EQ(DirList()->directory(), B(dir.path().string()));
    EXPECT_EQ(selectedFolder(), "sub");
    // Enter goes back into it.
    QTest::keyClick(DirList(), Qt::Key_Return);
    EXPECT_EQ(DirList()->directory(), B(dir / "sub"));
    DirList()->setDirectory("/");
    QTest::keyClick(DirList(), Qt::Key_Backspace);
    EXPECT_EQ(DirList()->directory(), QByteArray("/"));
}

TEST_F(WindowTest, AShortRunShowsNoProgress) {
    ShowWindow();
    bool shown = false;
    QTimer::singleShot(0, [&] { shown = window->findChild<QProgressDialog*>() != nullptr; });
    SelectFile("export.txt");
    Convert();
    EXPECT_EQ(messages, QStringList{kDone});
    QApplication::processEvents();
    EXPECT_FALSE(shown);
}

TEST_F(WindowTest, CaptionIsTheApplicationTitleAndTheWindowHasOneSize) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarvelin v2.0"));
    // Its layout is fixed: a maximize button would do nothing.
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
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

TEST_F(WindowTest, AfterTheAboutBoxFocusIsBackAndEnterPressesTheFocusedButton) {
    ShowWindow();
    SelectFile("export.txt");
    TAboutBox about(window.get());
    AboutBox = &about;
    int shown = 0;
    const auto closeWithEscape = [&] {
        ++shown;
        QTest::keyClick(&about, Qt::Key_Escape);
    };
    auto* infos = Find<QPushButton>("ButtonInfos");
    infos->setFocus();
    QTimer::singleShot(0, closeWithEscape);
    QTest::keyClick(window.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == infos; }));
    // Enter now opens the About box again; it converts nothing.
    QTimer::singleShot(0, closeWithEscape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    AboutBox = nullptr;
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir / "export-H.csv"));
}

TEST_F(WindowTest, AScreenReaderNamesEveryControl) {
    // The name, and the label a screen reader reads with it (its labelled-by relation).
    const struct {
        QWidget* control;
        QAccessible::Role role;
        QString name;
        QString label;
    } controls[] = {
        {Files(), QAccessible::List, "Nom du Fichier", ""},
        {DirList(), QAccessible::List, "Répertoire", ""},
        {Drives(), QAccessible::ComboBox, "Lecteur", ""},
        {Find<QPushButton>("ButtonInfos"), QAccessible::Button, "Infos", ""},
        {Find<QPushButton>("ButtonConvert"), QAccessible::Button, "Convertir", ""},
        {Find<QPushButton>("ButtonQuit"), QAccessible::Button, "Quitter", ""},
    };
    for (const auto& [control, role, name, label] : controls) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << name.toStdString();
        EXPECT_EQ(accessible->text(QAccessible::Name), name);
        EXPECT_EQ(accessible->role(), role) << name.toStdString();
        const auto labels = accessible->relations(QAccessible::Label);
        EXPECT_EQ(labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name),
                  label)
            << name.toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Drives())->text(QAccessible::Value),
              Drives()->currentText());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(DirList())->text(QAccessible::Description),
              "Dossier ouvert : " + Q(dir / "").chopped(1));
    // Each list's label says which list it names.
    for (const auto& [label, list] : {std::pair<const char*, QWidget*>{"Label1", Files()},
                                      std::pair<const char*, QWidget*>{"Label2", DirList()}}) {
        const auto relations = QAccessible::queryAccessibleInterface(Find<QLabel>(label))
                                   ->relations(QAccessible::Labelled);
        ASSERT_EQ(relations.size(), 1) << label;
        EXPECT_EQ(relations.first().first->object(), list) << label;
    }
    TAboutBox about(window.get());
    const QAccessibleInterface* icon =
        QAccessible::queryAccessibleInterface(about.findChild<QLabel*>("ProgramIcon"));
    EXPECT_EQ(icon->text(QAccessible::Name), "Icône de Tarvelin");
}

TEST_F(WindowTest, FocusShowsOnEachListAndInItsSelection) {
    // On the list's frame, whatever the items show, and in the middle of the selected item.
    const auto frame = [](QWidget* list) {
        const QImage image = list->grab().toImage();
        return image.copy(0, image.height() / 2, 2, 1);
    };
    const auto selection = [](QListWidget* list) {
        const QRect item = list->visualItemRect(list->currentItem());
        return list->viewport()->grab(item).toImage().pixelColor(item.width() - 2,
                                                                 item.height() / 2);
    };
    // The style shades its fills by a step or two.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <
               12;
    };
    ShowWindow();
    SelectFile("export.txt");
    const QColor highlight = window->palette().color(QPalette::Active, QPalette::Highlight);
    for (QListWidget* list :
         {static_cast<QListWidget*>(Files()), static_cast<QListWidget*>(DirList())}) {
        Find<QPushButton>("ButtonQuit")->setFocus();
        const QImage without = frame(list);
        const QColor unfocused = selection(list);
        list->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
        EXPECT_NE(frame(list), without) << list->objectName().toStdString();
        EXPECT_TRUE(near(selection(list), highlight)) << list->objectName().toStdString();
        EXPECT_FALSE(near(unfocused, highlight)) << list->objectName().toStdString();
    }
}

TEST_F(WindowTest, F5AndChangesMadeOutsideShowInTheListsKeepingTheSelection) {
    ShowWindow();
    SelectFile("export.txt");
    // Another program writes a file: it shows without a keystroke.
    WriteFile(dir / "arrivé.txt", "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(Files()).contains("arrivé.txt"); }, 5000));
    EXPECT_EQ(Files()->fileName(), B(dir / "export.txt"));
    std::filesystem::create_directory(dir / "nouveau");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(DirList()).contains("nouveau"); }, 5000));
    // F5 reads them anew at once.
    QDir().rmdir(Q(dir / "nouveau"));
    std::filesystem::remove(dir / "arrivé.txt");
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_FALSE(Shown(Files()).contains("arrivé.txt"));
    EXPECT_FALSE(Shown(DirList()).contains("nouveau"));
    EXPECT_EQ(Files()->fileName(), B(dir / "export.txt"));
}

TEST_F(WindowTest, AnOpenFolderThatIsGoneGivesWayToTheNearestFolderAbove) {
    std::filesystem::create_directories(dir / "sub/deep/er");
    ShowWindow();
    // Deleted by another program: seen without a keystroke.
    ASSERT_TRUE(DirList()->setDirectory(B(dir / "sub/deep/er")));
    std::filesystem::remove_all(dir / "sub/deep");
    EXPECT_TRUE(QTest::qWaitFor([&] { return DirList()->directory() == B(dir / "sub"); }, 5000));
    EXPECT_EQ(Files()->directory(), B(dir / "sub"));
    // Moved away with its parent: F5 finds the nearest folder still there.
    std::filesystem::create_directories(dir / "sub/deep");
    ASSERT_TRUE(DirList()->setDirectory(B(dir / "sub/deep")));
    std::filesystem::rename(dir / "sub", dir / "moved");
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(DirList()->directory(), B(dir.path().string()));
    EXPECT_TRUE(Shown(Files()).contains("export.txt"));
    window.reset();
    EXPECT_EQ(ui::SettingsKey().readPath("LastDir"), B(dir.path().string()));
}

TEST_F(WindowTest, ListsSortAsPeopleRead) {
    QStringList expected;
    for (const char* name : testing::kNamesInReadingOrder) {
        WriteFile(dir / name, "");
        expected.append(QString::fromUtf8(name));
    }
    Files()->rereadDirectory();
    EXPECT_EQ(Shown(Files()), expected);
}

TEST_F(WindowTest, ACutNameShowsWholeUnderTheMouseAndWhenCurrentAfterAPause) {
    const QString longName(60, QLatin1Char('n'));
    WriteFile(dir / (longName.toStdString() + ".txt"), "");
    std::filesystem::create_directory(dir / longName.toStdString());
    Files()->rereadDirectory();
    DirList()->rereadDirectory();
    ShowWindow();
    const auto tipOver = [](QListWidget* list, const QString& name) {
        const QPoint at =
            list->visualItemRect(list->findItems(name, Qt::MatchExactly).first()).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        // The tip before fades out first.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipOver(Files(), longName + ".txt"), longName + ".txt");
    EXPECT_EQ(tipOver(Files(), "export.txt"), QString());
    EXPECT_EQ(tipOver(DirList(), longName), longName);
    EXPECT_EQ(tipOver(DirList(), "sub"), QString());

    // From the keyboard: export.txt, which fits, then the long name.
    Files()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Files(), Qt::Key_Down);
    QTest::qWait(ui::WholeNameTip::kPauseMs * 2);
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::keyClick(Files(), Qt::Key_Down);
    EXPECT_FALSE(QToolTip::isVisible());
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), longName + ".txt");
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
    Convert();
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(
                            "Conversion terminée : 1\u00A0fichier de groupe, 1\u00A0ligne.")});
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

// Laying rows out a batch at a time, or all at the first row's size, would be quicker over a
// folder of group files, and lose one of these.
TEST_F(WindowTest, AFileGivenInAFolderOfThousandsIsSelectedInViewAndLongNamesScroll) {
    std::filesystem::create_directory(dir / "many");
    for (int i = 0; i < 5000; ++i)
        WriteFile(dir / ("many/g" + std::to_string(i) + ".csv"), "");
    WriteFile(dir / "many/z.txt", "");
    WriteFile(dir / ("many/z" + std::string(80, 'n') + ".csv"), "");
    ShowWindow();
    window->showFile(B(dir / "many/z.txt"));
    ASSERT_EQ(Files()->fileName(), B(dir / "many/z.txt"));
    const auto inView = [this] {
        const QRect row = Files()->visualItemRect(Files()->currentItem());
        return row.top() >= 0 && row.bottom() < Files()->viewport()->height();
    };
    EXPECT_TRUE(QTest::qWaitFor(inView, 5000));
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return Files()->horizontalScrollBar()->maximum() > 0; }, 5000));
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

TEST_F(WindowTest, DriveSelectorShowsEachVolumeByItsLabelAndWhereItIsInItsTip) {
    ASSERT_GT(Drives()->count(), 0);
    for (int i = 0; i < Drives()->count(); ++i) {
        const QString mountPoint = QFile::decodeName(Drives()->itemData(i).toByteArray());
        const QStorageInfo volume(mountPoint);
        // Unmounted by another program since the selector read it: nothing left to compare.
        if (volume.rootPath() != mountPoint)
            continue;
        EXPECT_EQ(Drives()->itemText(i), volume.displayName());
        const QString tip = Drives()->itemData(i, Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.startsWith(volume.rootPath())) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QString::fromLocal8Bit(volume.device()))) << tip.toStdString();
    }
    EXPECT_EQ(Drives()->toolTip(),
              Drives()->itemData(Drives()->currentIndex(), Qt::ToolTipRole).toString());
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

TEST_F(WindowTest, AFirstRunFromTheProgramsFolderOpensTheDocumentsFolder) {
    // As from a menu whose launcher starts the program in its own folder, or at the root.
    TempDir home;
    std::filesystem::create_directory(home / "Documents");
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    for (const QString& start : {QCoreApplication::applicationDirPath(), QStringLiteral("/")}) {
        window.reset();  // which remembers its directory
        ui::SettingsKey().writePath("LastDir", QByteArray());
        QDir::setCurrent(start);
        window = MakeWindow();
        EXPECT_EQ(DirList()->directory(), B(home / "Documents")) << start.toStdString();
    }
    // A remembered directory still wins.
    window.reset();
    ui::SettingsKey().writePath("LastDir", B(dir / "sub"));
    window = MakeWindow();
    EXPECT_EQ(DirList()->directory(), B(dir / "sub"));
    qputenv("HOME", realHome);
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
