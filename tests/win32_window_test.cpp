// The Windows window, driven in-process as a user would: clicks, keys through the dialog
// manager, the registry value in the test prefix's own registry.
#include <gtest/gtest.h>
#include <windows.h>
// The common controls build on windows.h.
#include <commctrl.h>
#include <oleacc.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProgressDialog.h"
#include "SettingsKey.h"
#include "common/deliberate_press.h"
#include "common/run_pause.h"
#include "common/texts.h"
#include "fenAbout.h"
#include "fenPrincipale.h"
#include "platform/utf16.h"
#include "reading_order.h"
#include "reference_run.h"
#include "resource.h"
#include "tarvelin_version.h"
#include "test_support.h"

namespace tarvelin {
namespace {

using testing::Lines;
using testing::TempDir;
using testing::WriteFile;
using Messages = std::vector<std::string>;

// What a run of the fixture's export ends with: two groups of one record each.
const std::string kDone = "Conversion terminée : 2\u00A0fichiers de groupe, 2\u00A0lignes.";

std::vector<std::wstring> Shown(HWND list) {
    std::vector<std::wstring> items;
    const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring text(SendMessageW(list, LB_GETTEXTLEN, i, 0), L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        items.push_back(text);
    }
    return items;
}

bool Contains(const std::vector<std::wstring>& items, const std::wstring& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// A key or character as the message loop hands it to the dialog manager.
void Press(HWND window, HWND target, UINT message, WPARAM key) {
    MSG msg{target, message, key, 0, GetTickCount(), {}};
    if (!IsDialogMessageW(window, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Alt and a letter as the program's message loop hands them on: to the window's keys first, then,
// as the letter the key types, to the dialog manager.
void PressAlt(const TFormPrincipale& window, HWND target, wchar_t letter) {
    // The keys read Alt from the keyboard's state, as it is when the key comes.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_MENU] |= 0x80;
    SetKeyboardState(keys);
    MSG down{target, WM_SYSKEYDOWN, towupper(letter), 1 << 29, GetTickCount(), {}};
    if (!window.TranslateKeys(&down)) {
        TranslateMessage(&down);
        MSG typed;
        while (PeekMessageW(&typed, target, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE)) {
            if (!IsDialogMessageW(window.Handle(), &typed))
                DispatchMessageW(&typed);
        }
    }
    keys[VK_MENU] &= 0x7F;
    SetKeyboardState(keys);
}

// Lets the window handle its messages until `done` holds or a minute has passed: a loaded disk
// can take seconds to force a commit to it.
template <typename Done>
bool PumpMessagesUntil(Done done) {
    for (const DWORD start = GetTickCount(); !done() && GetTickCount() - start < 60000;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(20);
    }
    return done();
}

// Lets the window handle its messages as the program's loop hands them on, until it has told the
// end of the run under way, or a minute has passed.
bool PumpUntilTheRunEnds(TFormPrincipale& window) {
    for (const DWORD start = GetTickCount(); window.Converting();) {
        if (GetTickCount() - start >= 60000)
            return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 1000, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!window.PreTranslateMessage(&message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    return true;
}

// A real double click on the list's item: press, release, double click, release.
void DoubleClick(HWND list, int index) {
    RECT item;
    SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    const LPARAM point = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(list, WM_LBUTTONUP, 0, point);
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
    SendMessageW(list, WM_LBUTTONUP, 0, point);
}

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const INITCOMMONCONTROLSEX controls{sizeof controls,
                                            ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tarvelin");
        // A working directory of its own, as a program started from a command prompt.
        SetCurrentDirectoryW(work.path().wstring().c_str());
        WriteFile(dir / "export.txt", "1;;;;;  Jean 2;x;;G;\r\n2;;;;;Luc;;;H;\r\n");
        CreateDirectoryW(Widen(dir / "sub").c_str(), nullptr);
        window = MakeWindow();
        ASSERT_NE(window->Handle(), nullptr) << "no window: is there a display?";
        ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(dir / "")));
    }

    std::unique_ptr<TFormPrincipale> MakeWindow() {
        auto made = std::make_unique<TFormPrincipale>(GetModuleHandleW(nullptr));
        made->SetMessageHandler([this](const std::string& text, tarvelin::MessageKind kind) {
            messages.push_back(text);
            kinds.push_back(kind);
        });
        return made;
    }

    void ShowWindowActive() {
        ShowWindow(window->Handle(), SW_SHOW);
        SetForegroundWindow(window->Handle());
    }

    // Starts a run as `start` does and lets the window handle its messages until it has told the
    // run's end, which comes after the handler that started it has returned.
    void RunToItsEnd(const std::function<void()>& start) {
        start();
        ASSERT_TRUE(window->Converting()) << "no run started";
        ASSERT_TRUE(PumpUntilTheRunEnds(*window)) << "the run did not end";
    }
    void ClickConvertir() {
        RunToItsEnd([this] { SendMessageW(window->ButtonConvert, BM_CLICK, 0, 0); });
    }

    void SelectFile(const std::wstring& name) {
        ASSERT_TRUE(window->FileListBox1.SelectFile(name)) << Narrow(name);
    }

    void TearDown() override {
        window.reset();
        SetCurrentDirectoryW(L"C:\\");  // so that the working directory can go
    }

    TempDir work;
    TempDir dir;
    Messages messages;
    std::vector<tarvelin::MessageKind> kinds;  // of each message
    std::unique_ptr<TFormPrincipale> window;
};

TEST_F(Win32WindowTest, EveryWayOfConvertingConvertsOnceAndShowsTheNewFiles) {
    ShowWindowActive();
    const HWND files = window->FileListBox1.Handle();
    const std::function<void()> ways[] = {
        [&] { SendMessageW(window->ButtonConvert, BM_CLICK, 0, 0); },
        [&] {
            SetFocus(files);
            Press(window->Handle(), files, WM_KEYDOWN, VK_RETURN);
        },
        [&] { DoubleClick(files, static_cast<int>(SendMessageW(files, LB_GETCURSEL, 0, 0))); },
        [&] {
            SetFocus(files);
            Press(window->Handle(), files, WM_SYSCHAR, L'c');
        },
    };
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        window->FileListBox1.RereadDirectory();
        SelectFile(L"export.txt");
        messages.clear();
        kinds.clear();
        RunToItsEnd(ways[way]);
        EXPECT_EQ(messages, Messages{kDone});
        EXPECT_EQ(kinds, std::vector{tarvelin::MessageKind::Information});
        EXPECT_EQ(Shown(files),
                  (std::vector<std::wstring>{L"export-G-x.csv", L"export-H.csv", L"export.txt"}));
        EXPECT_EQ(testing::ReadFile(dir / "export-G-x.csv"), "1;Jean\r\n");
    }
}

TEST_F(Win32WindowTest, FailedRunShowsItsErrorAloneAndStillRereadsTheList) {
    // No selection, as a click beside the names leaves it: Convertir is not there to press, and
    // Enter, which the dialog turns into its command, converts nothing.
    const HWND files = window->FileListBox1.Handle();
    SendMessageW(files, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(IDC_FILELIST, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(files));
    EXPECT_FALSE(IsWindowEnabled(window->ButtonConvert));
    SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window->ButtonConvert));
    EXPECT_TRUE(messages.empty());

    WriteFile(dir / "bad.txt", "1;;;;;n;;;A;\n2;3\n");
    WriteFile(dir / "bad-old.csv", "old");
    window->FileListBox1.RereadDirectory();
    SelectFile(L"bad.txt");
    messages.clear();
    RunToItsEnd([this] {
        SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED),
                     reinterpret_cast<LPARAM>(window->ButtonConvert));
    });
    EXPECT_EQ(messages, Messages{"Enregistrement incomplet (2 champs au lieu de 9) à la ligne 2 "
                                 "du fichier " +
                                 dir / "bad.txt"});
    EXPECT_EQ(kinds, std::vector{tarvelin::MessageKind::Warning});
    EXPECT_TRUE(Contains(Shown(window->FileListBox1.Handle()), L"bad-A.csv"));
    EXPECT_FALSE(Contains(Shown(window->FileListBox1.Handle()), L"bad-old.csv"));
}

// The test pumps the messages while the progress shows, so a timer can press Annuler, once the
// run is held after its first records; the run hears it at the click.
TFormPrincipale* cancelledWindow = nullptr;
const testing::RunHolds* cancelledRun = nullptr;
bool progressShown = false;
std::wstring progressLabel;  // the text just before the bar, its name for a screen reader
std::wstring progressText;   // what the dialog says

void CALLBACK PressCancel(HWND, UINT, UINT_PTR timer, DWORD) {
    const HWND progress = cancelledWindow->ProgressWindow();
    if (progress == nullptr || !std::filesystem::exists(cancelledRun->folder().path() / "paused-0"))
        return;
    progressShown = IsWindowVisible(progress) && !IsWindowEnabled(cancelledWindow->Handle());
    wchar_t label[64] = L"";
    GetWindowTextW(GetWindow(GetDlgItem(progress, IDC_PROGRESSBAR), GW_HWNDPREV), label, 64);
    progressLabel = label;
    wchar_t text[64] = L"";
    GetDlgItemTextW(progress, IDC_PROGRESSTEXT, text, 64);
    progressText = text;
    KillTimer(nullptr, timer);
    SendMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
    cancelledRun->Release(0);
}

TEST_F(Win32WindowTest, AnnulerGivesTheFolderBackAsItWas) {
    ShowWindowActive();
    WriteFile(dir / "long.txt", testing::RecordsOverGroups(200000, 2));
    // A complete result of an earlier run, and a stray file of the same pattern.
    WriteFile(dir / "long-G0.csv", "1;old\r\n");
    WriteFile(dir / "long-C.csv", "3;old\r\n");
    const auto before = testing::ReadDirectory(dir.path());
    window->FileListBox1.RereadDirectory();
    SelectFile(L"long.txt");
    window->SetProgressDelay(0);
    cancelledWindow = window.get();
    const testing::RunHolds holds("records:1");
    window->SetRunPause(tarvelin::PauseAt(holds.moments(), holds.folder().path()));
    cancelledRun = &holds;
    SetTimer(nullptr, 0, 1, PressCancel);
    ClickConvertir();
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(progressLabel, L"Progression de la conversion");
    // What the run does, and how far: "Conversion… 12 %".
    EXPECT_TRUE(
        (progressText.starts_with(L"Préparation… ") || progressText.starts_with(L"Conversion… ")) &&
        progressText.ends_with(L"\u00A0%"))
        << Narrow(progressText);
    EXPECT_EQ(messages, Messages{"Conversion annulée : les fichiers de groupe sont restés tels "
                                 "qu'ils étaient."});
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    EXPECT_EQ(testing::ReadDirectory(dir.path()), before);
}

// Keys given to the progress dialog, one step a tick: a timer's tick comes once the keys posted
// before it are handled.
struct DialogKeys {
    TFormPrincipale* window = nullptr;
    const testing::RunHolds* holds = nullptr;
    DWORD clicked = 0;
    DWORD enterAfter = 0;  // ms after the click
    int step = 0;
    bool afterEnter = false;
    bool afterRepeat = false;
    bool afterEscape = true;
} dialogKeys;

void CALLBACK PressKeysInTheDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    DialogKeys& keys = dialogKeys;
    const HWND progress = keys.window->ProgressWindow();
    if (progress == nullptr || !IsWindowVisible(progress))
        return;
    const HWND annuler = GetDlgItem(progress, IDCANCEL);
    switch (keys.step) {
        case 0:
            // At once: the start's Enter pressed twice.
            keys.enterAfter = GetTickCount() - keys.clicked;
            PostMessageW(annuler, WM_KEYDOWN, VK_RETURN, 1);
            break;
        case 1:
            keys.afterEnter = IsWindowEnabled(annuler);
            if (!std::filesystem::exists(keys.holds->folder().path() / "paused-0"))
                return;
            // A key held down: its repeats.
            PostMessageW(annuler, WM_KEYDOWN, VK_ESCAPE, 1 | (1 << 30));
            break;
        case 2:
            keys.afterRepeat = IsWindowEnabled(annuler);
            PostMessageW(annuler, WM_KEYDOWN, VK_ESCAPE, 1);
            break;
        case 3:
            keys.afterEscape = IsWindowEnabled(annuler);
            KillTimer(nullptr, timer);
            keys.holds->Release(0);
            break;
    }
    ++keys.step;
}

TEST_F(Win32WindowTest, OnlyAPressMadeForTheProgressDialogCancelsTheRun) {
    ShowWindowActive();
    WriteFile(dir / "long.txt", testing::RecordsOverGroups(200000, 2));
    window->FileListBox1.RereadDirectory();
    SelectFile(L"long.txt");
    window->SetProgressDelay(0);
    const testing::RunHolds holds("records:1");
    window->SetRunPause(tarvelin::PauseAt(holds.moments(), holds.folder().path()));
    dialogKeys = {window.get(), &holds, GetTickCount()};
    SetTimer(nullptr, 0, 1, PressKeysInTheDialog);
    ClickConvertir();
    // The dialog shows after the click: Enter within the moment after the click is within the
    // moment after the dialog showed. A machine too loaded to press it so soon says so.
    if (dialogKeys.enterAfter < tarvelin::kEnterSettleMs)
        EXPECT_TRUE(dialogKeys.afterEnter);
    else
        std::printf("Enter came %lu ms after the click: not checked\n", dialogKeys.enterAfter);
    EXPECT_TRUE(dialogKeys.afterRepeat);
    EXPECT_FALSE(dialogKeys.afterEscape);
    EXPECT_EQ(messages, Messages{"Conversion annulée : les fichiers de groupe sont restés tels "
                                 "qu'ils étaient."});
}

// Keys typed into the window's focused control while a run is held there, before its progress
// shows, then the run let go: a tick comes once the keys posted before it are handled.
struct KeysDuringTheRun {
    const testing::RunHolds* holds = nullptr;
    HWND target = nullptr;
    WPARAM key = 0;
    bool pressed = false;
} keysDuringTheRun;

void CALLBACK TypeDuringTheRun(HWND, UINT, UINT_PTR timer, DWORD) {
    KeysDuringTheRun& keys = keysDuringTheRun;
    if (!std::filesystem::exists(keys.holds->folder().path() / "paused-0"))
        return;
    if (!keys.pressed) {
        PostMessageW(keys.target, WM_KEYDOWN, keys.key, 1);
        PostMessageW(keys.target, WM_KEYUP, keys.key, 1 | (3u << 30));
        keys.pressed = true;
        return;
    }
    KillTimer(nullptr, timer);
    keys.holds->Release(0);
}

TEST_F(Win32WindowTest, KeysForTheWindowDuringARunAreDroppedBeforeItsProgressShows) {
    ShowWindowActive();
    // Space on the focused Convertir would start the same run again; a key in
    // the file list would select another export under the run.
    const struct {
        const char* name;
        HWND target;
        WPARAM key;
    } cases[] = {{"Space on Convertir", window->ButtonConvert, VK_SPACE},
                 {"Up in the file list", window->FileListBox1.Handle(), VK_UP}};
    WriteFile(dir / "a.txt", "1;;;;;n;;;A;\r\n");
    for (const auto& [name, target, key] : cases) {
        SCOPED_TRACE(name);
        window->FileListBox1.RereadDirectory();
        SelectFile(L"export.txt");
        SetFocus(target);
        messages.clear();
        window->SetProgressDelay(60000);
        const testing::RunHolds holds("records:1");
        window->SetRunPause(tarvelin::PauseAt(holds.moments(), holds.folder().path()));
        keysDuringTheRun = {&holds, target, key};
        SetTimer(nullptr, 0, 1, TypeDuringTheRun);
        RunToItsEnd([this] {
            SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED),
                         reinterpret_cast<LPARAM>(window->ButtonConvert));
        });
        EXPECT_TRUE(keysDuringTheRun.pressed);
        EXPECT_EQ(messages, Messages{kDone});
        EXPECT_EQ(Narrow(window->FileListBox1.FileName()), dir / "export.txt");
    }
}

// The close box, once the run is held, then the run let go.
const testing::RunHolds* closedRun = nullptr;
HWND closedWindow = nullptr;
bool hiddenWhileHeld = false;

void CALLBACK CloseDuringTheRun(HWND, UINT, UINT_PTR timer, DWORD) {
    if (!std::filesystem::exists(closedRun->folder().path() / "paused-0"))
        return;
    KillTimer(nullptr, timer);
    SendMessageW(closedWindow, WM_CLOSE, 0, 0);
    hiddenWhileHeld = !IsWindowVisible(closedWindow);
    closedRun->Release(0);
}

void CALLBACK EndTheLoop(HWND, UINT, UINT_PTR, DWORD) {
    PostQuitMessage(1);
}

TEST_F(Win32WindowTest, ClosedDuringARunTheProgramEndsOnceTheRunHasToldItsEnd) {
    ShowWindowActive();
    WriteFile(dir / "long.txt", testing::RecordsOverGroups(200000, 2));
    window->FileListBox1.RereadDirectory();
    SelectFile(L"long.txt");
    const testing::RunHolds holds("records:1");
    window->SetRunPause(tarvelin::PauseAt(holds.moments(), holds.folder().path()));
    closedRun = &holds;
    closedWindow = window->Handle();
    SetTimer(nullptr, 0, 1, CloseDuringTheRun);
    // Should the loop never end, it is ended after a minute and the test fails.
    const UINT_PTR fallback = SetTimer(nullptr, 0, 60000, EndTheLoop);
    SendMessageW(window->ButtonConvert, BM_CLICK, 0, 0);
    // The program's loop, which ends at its quit message.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!window->PreTranslateMessage(&message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    KillTimer(nullptr, fallback);
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_TRUE(hiddenWhileHeld);
    EXPECT_FALSE(window->Converting());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Conversion terminée")) << messages[0];
}

// What the progress dialog shows, read by a timer while the run goes on.
struct ProgressSeen {
    int position;
    int range;
    std::wstring text;
    bool fits;  // the text is whole within its control
};
TFormPrincipale* watchedWindow = nullptr;
std::vector<ProgressSeen> progressSeen;
// The run is held at moments, where the bar is read once the window has shown what the run told
// it last: it moves the bar every 50 ms, on this thread's messages.
const testing::RunHolds* watchedRun = nullptr;
std::vector<int> positionsAtMoments;
int ticksHeld = 0;
constexpr int kWatchedMoments = 5;

// Whether `text` shows whole in the control `label`, in its font.
bool TextFits(HWND label, const std::wstring& text) {
    const HDC dc = GetDC(label);
    const HGDIOBJ font =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, font);
    ReleaseDC(label, dc);
    RECT room;
    GetClientRect(label, &room);
    return extent.cx <= room.right - room.left;
}

void CALLBACK ReadProgress(HWND, UINT, UINT_PTR, DWORD) {
    const HWND progress = watchedWindow->ProgressWindow();
    if (progress == nullptr || !IsWindowVisible(progress))
        return;
    const HWND bar = GetDlgItem(progress, IDC_PROGRESSBAR);
    const HWND label = GetDlgItem(progress, IDC_PROGRESSTEXT);
    wchar_t text[128] = L"";
    GetWindowTextW(label, text, 128);
    progressSeen.push_back({static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)),
                            static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)), text,
                            TextFits(label, text)});
    const int moment = static_cast<int>(positionsAtMoments.size());
    if (moment < kWatchedMoments && std::filesystem::exists(watchedRun->folder().path() /
                                                            ("paused-" + std::to_string(moment)))) {
        // Six ticks of 20 ms: the window has moved the bar at least twice since the run was held.
        if (++ticksHeld < 6)
            return;
        ticksHeld = 0;
        positionsAtMoments.push_back(progressSeen.back().position);
        watchedRun->Release(moment);
    }
}

TEST_F(Win32WindowTest, TheBarAndItsTextFollowTheRunFromTheClickToTheMessage) {
    ShowWindowActive();
    // Over many old files to remove, held at five moments.
    WriteFile(dir / "long.txt", testing::RecordsOverGroups(600000, 2));
    for (int i = 0; i < 2000; ++i)
        WriteFile(dir / ("long-old" + std::to_string(i) + ".csv"), "old\n");
    window->FileListBox1.RereadDirectory();
    SelectFile(L"long.txt");
    window->SetProgressDelay(0);
    watchedWindow = window.get();
    progressSeen.clear();
    positionsAtMoments.clear();
    const testing::RunHolds holds(
        "stage:converting,records:100000,records:300000,records:500000,stage:writing-out");
    window->SetRunPause(tarvelin::PauseAt(holds.moments(), holds.folder().path()));
    watchedRun = &holds;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, ReadProgress);
    ClickConvertir();
    KillTimer(nullptr, timer);
    ASSERT_EQ(messages.size(), 1u);
    // At each moment the bar has moved on, without reaching the end; half the export read, it
    // is not near full.
    ASSERT_EQ(positionsAtMoments.size(), std::size_t{kWatchedMoments});
    for (std::size_t i = 1; i < positionsAtMoments.size(); ++i)
        EXPECT_GT(positionsAtMoments[i], positionsAtMoments[i - 1]) << i;
    EXPECT_LT(positionsAtMoments[2], 900);
    EXPECT_LT(positionsAtMoments.back(), 1000);
    for (std::size_t i = 0; i < progressSeen.size(); ++i) {
        const ProgressSeen& seen = progressSeen[i];
        SCOPED_TRACE(Narrow(seen.text));
        EXPECT_EQ(seen.range, 1000);
        // The stage, then how far in whole percents: "Conversion… 42 %".
        EXPECT_TRUE(seen.text.starts_with(L"Préparation… ") ||
                    seen.text.starts_with(L"Conversion… ") ||
                    seen.text.starts_with(L"Écriture des fichiers de groupe… "));
        EXPECT_TRUE(seen.text.ends_with(L" " + std::to_wstring(seen.position / 10) + L"\u00A0%"));
        EXPECT_TRUE(seen.fits);
        if (i > 0) {
            EXPECT_GE(seen.position, progressSeen[i - 1].position);
        }
    }
}

TEST_F(Win32WindowTest, EveryStageShowsWholeInTheProgressDialog) {
    tarvelin::win32::ProgressDialog progress(GetModuleHandleW(nullptr), window->Handle(), [] {});
    const HWND label = GetDlgItem(progress.Handle(), IDC_PROGRESSTEXT);
    for (const char* stage : {texts::kStagePreparing, texts::kStageConverting,
                              texts::kStageWritingOut, texts::kStageDiscarding}) {
        SCOPED_TRACE(stage);
        progress.Show(stage, 1000);
        wchar_t text[128] = L"";
        GetWindowTextW(label, text, 128);
        EXPECT_EQ(text, Widen(stage) + L" 100\u00A0%");
        EXPECT_TRUE(TextFits(label, text));
    }
}

// This process's environment block with `added` after it, for a program it starts.
// A folder where tarvelin-convert was killed as it made the new group files of `exportName`,
// beside the old ones; answers the folder's files as they were before.
std::map<std::string, std::string> KillAConversionIn(const std::string& folder,
                                                     const std::string& exportName) {
    const std::string base = exportName.substr(0, exportName.find('.'));
    const auto in = [&](const std::string& name) { return folder + "\\" + name; };
    WriteFile(in(exportName), testing::RecordsOverGroups(300000, 2));
    WriteFile(in(base + "-G0.csv"), "1;old\n");
    WriteFile(in(base + "-C.csv"), "3;old\n");
    const auto before = testing::ReadDirectory(testing::PathOf(folder));
    std::wstring command =
        L"\"" + Widen(TARVELIN_CONVERT) + L"\" \"" + Widen(in(exportName)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Killed once the first records are in the new G0 and G1, made and recorded before.
    const testing::RunHolds holds("records:1");
    std::wstring environment = testing::EnvironmentWith(
        {L"TARVELIN_PAUSE=" + Widen(holds.moments()),
         L"TARVELIN_PAUSE_DIR=" + Widen(testing::Utf8(holds.folder().path()))});
    EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                               &started));
    EXPECT_TRUE(holds.WaitUntilHeld(0));
    TerminateProcess(started.hProcess, 9);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    EXPECT_EQ(status, 9u) << "the run ended before it could be killed";
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    EXPECT_EQ(testing::RunFolders(testing::PathOf(folder)).size(), 1u);
    return before;
}

TEST_F(Win32WindowTest, AFolderOpenedOrRefreshedAfterAKillShowsItsLastCompleteResultAndSaysSo) {
    // Opened after the kill, or open already and refreshed with F5: either settles the folder.
    for (const bool openBefore : {false, true}) {
        SCOPED_TRACE(openBefore ? "F5 in the open folder" : "opened after the kill");
        messages.clear();
        const std::string killed = dir / (openBefore ? "open" : "opened");
        CreateDirectoryW(Widen(killed).c_str(), nullptr);
        if (openBefore) {
            ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(killed)));
        }
        const auto before = KillAConversionIn(killed, "long.txt");
        if (openBefore) {
            MSG f5{window->FileListBox1.Handle(), WM_KEYDOWN, VK_F5, 0, GetTickCount(), {}};
            EXPECT_TRUE(window->TranslateKeys(&f5));
        } else {
            ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(killed + "\\")));
        }
        ASSERT_TRUE(PumpMessagesUntil([&] { return !messages.empty(); }));
        EXPECT_EQ(messages, Messages{"La conversion précédente de long.txt avait été interrompue : "
                                     "elle a été abandonnée, les fichiers de groupe sont restés "
                                     "tels qu'ils étaient."});
        EXPECT_EQ(testing::ReadDirectory(testing::PathOf(killed)), before);
        EXPECT_TRUE(testing::RunFolders(testing::PathOf(killed)).empty());
        EXPECT_EQ(Shown(window->FileListBox1.Handle()),
                  (std::vector<std::wstring>{L"long-C.csv", L"long-G0.csv", L"long.txt"}));
    }
}

TEST_F(Win32WindowTest, CaptionAndQuit) {
    wchar_t caption[64];
    GetWindowTextW(window->Handle(), caption, 64);
    EXPECT_EQ(std::wstring(caption), L"Tarvelin v2.0");
    // Its layout is fixed: a maximize button would do nothing.
    const LONG style = GetWindowLongW(window->Handle(), GWL_STYLE);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    ShowWindowActive();
    // Escape does not close the main window; Quitter ends the message loop.
    Press(window->Handle(), window->FileListBox1.Handle(), WM_KEYDOWN, VK_ESCAPE);
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
    SendMessageW(window->ButtonQuit, BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(Win32WindowTest, FileListShowsOnlyVisibleFilesSortedAsPeopleRead) {
    std::vector<std::wstring> expected;
    for (const char* name : testing::kNamesInReadingOrder) {
        WriteFile(dir / name, "");
        expected.push_back(Widen(name));
    }
    WriteFile(dir / "hidden.txt", "");
    SetFileAttributesW(Widen(dir / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    window->FileListBox1.RereadDirectory();
    EXPECT_EQ(Shown(window->FileListBox1.Handle()), expected);
    SelectFile(L"Barre.txt");
    EXPECT_EQ(Narrow(window->FileListBox1.FileName()), dir / "Barre.txt");
    SetFileAttributesW(Widen(dir / "hidden.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What Explorer sends when a file is dropped on the window.
void DropOn(HWND window, const std::wstring& path) {
    const HGLOBAL memory =
        GlobalAlloc(GHND, sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t));
    auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::copy(path.begin(), path.end(),
              reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(files) + sizeof(DROPFILES)));
    GlobalUnlock(memory);
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

TEST_F(Win32WindowTest, AFileGivenOrDroppedIsSelectedInItsDirectoryButNotConverted) {
    WriteFile(dir / "sub/inner.txt", "1;;;;;n;;;A;\r\n");
    WriteFile(dir / "sub/\xC3\xA9t\xC3\xA9.txt", "1;;;;;n;;;A;\r\n");
    const std::wstring top = Widen(dir / "");

    // "tarvelin.exe FILE": the file, a folder, a missing file (the window stays as it was).
    window->ShowFile(Widen(dir / "sub/inner.txt"));
    EXPECT_EQ(Narrow(window->DirectoryListBox1.Directory()), dir / "sub");
    EXPECT_EQ(Narrow(window->FileListBox1.FileName()), dir / "sub\\inner.txt");
    window->ShowFile(top);
    EXPECT_EQ(window->DirectoryListBox1.Directory() + L"\\", top);
    window->ShowFile(Widen(dir / "missing.txt"));
    EXPECT_EQ(window->DirectoryListBox1.Directory() + L"\\", top);

    // Dropped: a file, then a folder.
    DropOn(window->Handle(), Widen(dir / "sub\\\xC3\xA9t\xC3\xA9.txt"));
    EXPECT_EQ(Narrow(window->FileListBox1.FileName()), dir / "sub\\\xC3\xA9t\xC3\xA9.txt");
    DropOn(window->Handle(), top);
    EXPECT_EQ(window->DirectoryListBox1.Directory() + L"\\", top);

    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(GetFileAttributesW(Widen(dir / "sub/inner-A.csv").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32WindowTest, DirectoryListAndDriveSelectorKeepTheFileListInStep) {
    ShowWindowActive();
    const HWND dirList = window->DirectoryListBox1.Handle();
    const std::vector<std::wstring> shown = Shown(dirList);
    EXPECT_EQ(shown.front().substr(1), L":\\");
    EXPECT_EQ(shown.back(), L"sub");

    // A double click and Enter both open a folder; the file list follows.
    WriteFile(dir / "sub/inner.txt", "");
    DoubleClick(dirList, static_cast<int>(shown.size()) - 1);
    EXPECT_EQ(Narrow(window->DirectoryListBox1.Directory()), dir / "sub");
    EXPECT_EQ(Shown(window->FileListBox1.Handle()), std::vector<std::wstring>{L"inner.txt"});
    SendMessageW(dirList, LB_SETCURSEL, SendMessageW(dirList, LB_GETCOUNT, 0, 0) - 2, 0);
    SetFocus(dirList);
    messages.clear();
    Press(window->Handle(), dirList, WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(Narrow(window->DirectoryListBox1.Directory()) + "\\", dir / "");
    EXPECT_TRUE(messages.empty()) << "Enter in the directory list does not convert";

    // The selector shows the drive of the directory, and choosing a drive moves the lists.
    EXPECT_EQ(window->DriveComboBox1.Drive().substr(0, 2), Widen(dir / "").substr(0, 2));
    const HWND drives = window->DriveComboBox1.Handle();
    const LRESULT z = SendMessageW(drives, CB_FINDSTRING, -1, reinterpret_cast<LPARAM>(L"Z:"));
    ASSERT_NE(z, CB_ERR);
    SendMessageW(drives, CB_SETCURSEL, z, 0);
    SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(IDC_DRIVES, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(drives));
    EXPECT_EQ(window->DirectoryListBox1.Directory(), L"Z:\\");
    EXPECT_EQ(window->FileListBox1.Directory(), L"Z:\\");
}

TEST_F(Win32WindowTest, RemembersTheDirectoryInTheRegistry) {
    ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(dir / "sub")));
    window.reset();
    EXPECT_EQ(Narrow(win32::SettingsKey().ReadString(L"LastDir")), dir / "sub");

    window = MakeWindow();
    EXPECT_EQ(Narrow(window->DirectoryListBox1.Directory()), dir / "sub");
    EXPECT_EQ(Narrow(window->FileListBox1.Directory()), dir / "sub");
    EXPECT_TRUE(messages.empty());

    // A directory that is gone leaves the window on the current one, without a box.
    ASSERT_TRUE(win32::SettingsKey().WriteString(L"LastDir", Widen(dir / "vanished")));
    window = MakeWindow();
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(window->DirectoryListBox1.Directory(), std::wstring(current));
    EXPECT_TRUE(messages.empty());
}

std::wstring aboutCaption;

// Runs inside the About box's modal loop: notes the box, then presses Enter in it.
void PressEnterInActiveBox(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const HWND box = GetActiveWindow();
    wchar_t caption[32] = L"";
    GetWindowTextW(box, caption, 32);
    aboutCaption = caption;
    if (aboutCaption == L"A propos")
        Press(box, GetFocus(), WM_KEYDOWN, VK_RETURN);
}

TEST_F(Win32WindowTest, InfosShowsTheAboutBoxModallyAndEnterClosesIt) {
    ShowWindowActive();
    TAboutBox about(GetModuleHandleW(nullptr));
    AboutBox = &about;
    SetTimer(nullptr, 0, 1, PressEnterInActiveBox);
    SendMessageW(window->ButtonInfos, BM_CLICK, 0, 0);
    AboutBox = nullptr;
    EXPECT_EQ(aboutCaption, L"A propos");
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
}

// Runs inside the About box's modal loop: counts it, then closes it with Escape.
int aboutShown = 0;
void PressEscapeInActiveBox(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const HWND box = GetActiveWindow();
    wchar_t caption[32] = L"";
    GetWindowTextW(box, caption, 32);
    if (std::wstring(caption) == L"A propos") {
        ++aboutShown;
        Press(box, GetFocus(), WM_KEYDOWN, VK_ESCAPE);
    }
}

TEST_F(Win32WindowTest, AfterTheAboutBoxFocusIsBackWhereItWas) {
    // Alt+I in the file list, then Escape in the box: back in the list, which the letter's key
    // did not leave. Infos clicked, then Escape: back on Infos, which Enter presses again, never
    // Convertir.
    ShowWindowActive();
    SelectFile(L"export.txt");
    TAboutBox about(GetModuleHandleW(nullptr));
    AboutBox = &about;
    aboutShown = 0;
    SetFocus(window->FileListBox1.Handle());
    SetTimer(nullptr, 0, 1, PressEscapeInActiveBox);
    PressAlt(*window, window->FileListBox1.Handle(), L'i');
    EXPECT_EQ(aboutShown, 1);
    EXPECT_EQ(GetFocus(), window->FileListBox1.Handle());
    SendMessageW(window->Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(window->ButtonInfos),
                 TRUE);
    SetTimer(nullptr, 0, 1, PressEscapeInActiveBox);
    SendMessageW(window->ButtonInfos, BM_CLICK, 0, 0);
    EXPECT_EQ(aboutShown, 2);
    EXPECT_EQ(GetFocus(), window->ButtonInfos);
    SetTimer(nullptr, 0, 1, PressEscapeInActiveBox);
    Press(window->Handle(), GetFocus(), WM_KEYDOWN, VK_RETURN);
    AboutBox = nullptr;
    EXPECT_EQ(aboutShown, 3);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(GetFileAttributesW(Widen(dir / "export-H.csv").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The name a screen reader gets for a control.
std::wstring AccessibleName(HWND control) {
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&accessible))))
        return L"(none)";
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text = SUCCEEDED(accessible->get_accName(self, &name)) && name != nullptr
                            ? std::wstring(name)
                            : L"";
    SysFreeString(name);
    accessible->Release();
    return text;
}

TEST_F(Win32WindowTest, AScreenReaderNamesEveryControl) {
    // Windows names a list or a combo box by the label just before it among the dialog's
    // windows (Wine's accessibility reads window texts only, so that order is checked itself).
    const std::pair<HWND, std::wstring> labelled[] = {
        {window->FileListBox1.Handle(), L"Nom du Fichier :"},
        {window->DirectoryListBox1.Handle(), L"Répertoire :"},
        {window->DriveComboBox1.Handle(), L"Lecteur"},
    };
    for (const auto& [control, label] : labelled) {
        const HWND before = GetWindow(control, GW_HWNDPREV);
        wchar_t className[16] = L"";
        GetClassNameW(before, className, 16);
        wchar_t text[64] = L"";
        GetWindowTextW(before, text, 64);
        EXPECT_EQ(std::wstring(className), L"Static") << Narrow(label);
        EXPECT_EQ(std::wstring(text), label);
    }
    // The label of the selector takes no room: it is never shown.
    EXPECT_FALSE(IsWindowVisible(GetWindow(window->DriveComboBox1.Handle(), GW_HWNDPREV)));
    CoInitialize(nullptr);
    for (const auto& [button, name] :
         {std::pair{window->ButtonInfos, L"Infos"}, std::pair{window->ButtonConvert, L"Convertir"},
          std::pair{window->ButtonQuit, L"Quitter"}})
        EXPECT_EQ(AccessibleName(button), name);
    CoUninitialize();
}

TEST_F(Win32WindowTest, F5AndChangesMadeOutsideShowInTheListsKeepingTheSelection) {
    ShowWindowActive();
    SelectFile(L"export.txt");
    const HWND files = window->FileListBox1.Handle();
    // Another program writes a file: it shows without a keystroke.
    WriteFile(dir / "arrivé.txt", "");
    EXPECT_TRUE(PumpMessagesUntil([&] { return Contains(Shown(files), L"arrivé.txt"); }));
    EXPECT_EQ(Narrow(window->FileListBox1.FileName()), dir / "export.txt");
    // F5 reads the lists anew at once.
    CreateDirectoryW(Widen(dir / "nouveau").c_str(), nullptr);
    MSG f5{files, WM_KEYDOWN, VK_F5, 0, GetTickCount(), {}};
    EXPECT_TRUE(window->TranslateKeys(&f5));
    EXPECT_TRUE(Contains(Shown(window->DirectoryListBox1.Handle()), L"nouveau"));
    EXPECT_EQ(Narrow(window->FileListBox1.FileName()), dir / "export.txt");
    RemoveDirectoryW(Widen(dir / "nouveau").c_str());
}

TEST_F(Win32WindowTest, AnOpenFolderThatIsGoneGivesWayToTheNearestFolderAbove) {
    const std::string deep = dir / "sub\\deep";
    CreateDirectoryW(Widen(deep).c_str(), nullptr);
    CreateDirectoryW(Widen(deep + "\\er").c_str(), nullptr);
    ShowWindowActive();
    // Moved away by another program: seen without a keystroke. (Wine, as Windows before 10,
    // keeps a folder the window watches until the window lets it go, so it is moved here.) The
    // window holds a folder it opens while it settles it on a thread: the move waits for that.
    const auto moved = [](const std::string& from, const std::string& to) {
        bool done = false;
        PumpMessagesUntil([&] {
            done = done || MoveFileW(Widen(from).c_str(), Widen(to).c_str()) != 0;
            return done;
        });
        return done;
    };
    ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(deep + "\\er")));
    ASSERT_TRUE(moved(deep + "\\er", dir / "away"));
    EXPECT_TRUE(
        PumpMessagesUntil([&] { return Narrow(window->DirectoryListBox1.Directory()) == deep; }));
    EXPECT_EQ(Narrow(window->FileListBox1.Directory()), deep);
    // Moved with the folder above it: F5 finds the nearest folder still there.
    ASSERT_TRUE(moved(dir / "sub", dir / "moved"));
    MSG f5{window->FileListBox1.Handle(), WM_KEYDOWN, VK_F5, 0, GetTickCount(), {}};
    EXPECT_TRUE(window->TranslateKeys(&f5));
    EXPECT_EQ(window->DirectoryListBox1.Directory(), dir.path().wstring());
    EXPECT_TRUE(Contains(Shown(window->FileListBox1.Handle()), L"export.txt"));
    window.reset();
    EXPECT_EQ(win32::SettingsKey().ReadString(L"LastDir"), dir.path().wstring());
}

// The text of the list's selected item, or "(none)".
std::wstring SelectedText(HWND list) {
    const LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
    const std::vector<std::wstring> items = Shown(list);
    return index >= 0 && static_cast<std::size_t>(index) < items.size() ? items[index] : L"(none)";
}

TEST_F(Win32WindowTest, AltUpAndBackspaceInTheDirectoryListOpenTheParentFolder) {
    // The folder left is the one selected, among others, as in a file manager.
    for (const char* other : {"autre", "zzz"})
        CreateDirectoryW(Widen(dir / other).c_str(), nullptr);
    window->DirectoryListBox1.RereadDirectory();
    const HWND folders = window->DirectoryListBox1.Handle();
    const std::wstring folder = window->DirectoryListBox1.Directory();
    ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(dir / "sub")));
    // The accelerator reads Alt from the keyboard's state, as it is when the key comes.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_MENU] |= 0x80;
    SetKeyboardState(keys);
    MSG altUp{window->FileListBox1.Handle(), WM_SYSKEYDOWN, VK_UP, 1 << 29, GetTickCount(), {}};
    EXPECT_TRUE(window->TranslateKeys(&altUp));
    keys[VK_MENU] &= 0x7F;
    SetKeyboardState(keys);
    EXPECT_EQ(window->DirectoryListBox1.Directory(), folder);
    EXPECT_EQ(SelectedText(folders), L"sub");
    ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(dir / "sub")));
    SendMessageW(folders, WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(window->DirectoryListBox1.Directory(), folder);
    EXPECT_EQ(SelectedText(folders), L"sub");
    // Enter goes back into it.
    SendMessageW(folders, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(Narrow(window->DirectoryListBox1.Directory()), dir / "sub");
    // At a drive's root there is nothing above.
    ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(L"C:\\"));
    SendMessageW(window->DirectoryListBox1.Handle(), WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(window->DirectoryListBox1.Directory(), L"C:\\");
}

TEST_F(Win32WindowTest, LettersTypedTogetherSelectTheNameTheyBeginInEitherList) {
    // In each list a name begins with the last letter alone, and one with the first letter.
    for (const char* name : {"maison.txt", "mars.txt", "small.txt"})
        WriteFile(dir / name, "1;;;;;n;;;A;\r\n");
    for (const char* name : {"marche", "mars", "small"})
        CreateDirectoryW(Widen(dir / name).c_str(), nullptr);
    struct Case {
        const char* name;
        bool inFileList;
        std::wstring typed;
        std::wstring selected;
    };
    const Case cases[] = {
        {"a whole name", true, L"mars", L"mars.txt"},
        {"in capitals", true, L"MAI", L"maison.txt"},
        {"one letter, twice", true, L"mm", L"mars.txt"},
        {"no name begins so", true, L"mx", L"maison.txt"},
        {"a whole name", false, L"mars", L"mars"},
        {"one letter, twice", false, L"mm", L"mars"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.inFileList ? "file list, " : "directory list, ") + test.name);
        // Opened anew, so that no letter typed before counts.
        window.reset();
        window = MakeWindow();
        ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(dir / "")));
        ShowWindowActive();
        const HWND list =
            test.inFileList ? window->FileListBox1.Handle() : window->DirectoryListBox1.Handle();
        if (test.inFileList)
            SelectFile(L"export.txt");
        SetFocus(list);
        for (const wchar_t letter : test.typed)
            Press(window->Handle(), list, WM_CHAR, letter);
        EXPECT_EQ(SelectedText(list), test.selected);
        if (test.inFileList) {
            EXPECT_EQ(Narrow(window->FileListBox1.FileName()), dir / Narrow(test.selected));
            EXPECT_TRUE(IsWindowEnabled(window->ButtonConvert));
        }
    }
}

TEST_F(Win32WindowTest, TheSelectionShowsWhetherItsListHasTheFocus) {
    ShowWindowActive();
    const auto selectedColour = [&](HWND list) {
        const HDC screen = GetDC(list);
        const HDC dc = CreateCompatibleDC(screen);
        const HBITMAP bitmap = CreateCompatibleBitmap(screen, 20, 10);
        const HGDIOBJ before = SelectObject(dc, bitmap);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_LISTBOX;
        item.itemID = 0;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = ODS_SELECTED;
        item.hwndItem = list;
        item.hDC = dc;
        item.rcItem = {0, 0, 20, 10};
        if (list == window->FileListBox1.Handle())
            window->FileListBox1.DrawItem(item);
        else
            window->DirectoryListBox1.DrawItem(item);
        const COLORREF colour = GetPixel(dc, 19, 1);
        SelectObject(dc, before);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(list, screen);
        return colour;
    };
    for (const HWND list : {window->FileListBox1.Handle(), window->DirectoryListBox1.Handle()}) {
        SetFocus(list);
        EXPECT_EQ(selectedColour(list), GetSysColor(COLOR_HIGHLIGHT));
        SetFocus(GetDlgItem(window->Handle(), IDC_QUIT));
        EXPECT_NE(selectedColour(list), GetSysColor(COLOR_HIGHLIGHT));
        EXPECT_NE(selectedColour(list), GetSysColor(COLOR_WINDOW));
    }
}

// The text the list gives its tip for the item under the mouse.
std::wstring TipOver(HWND list, HWND tip, LRESULT index) {
    RECT item;
    SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(item.left + 2, (item.top + item.bottom) / 2));
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(list);
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(list, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    return info.lpszText != nullptr ? info.lpszText : L"";
}

TEST_F(Win32WindowTest, ACutNameShowsWholeUnderTheMouseAndWhenCurrentAfterAPause) {
    const std::wstring longName(60, L'n');
    WriteFile(dir / ("sub\\" + Narrow(longName) + ".txt"), "");
    WriteFile(dir / "sub\\court.txt", "");
    CreateDirectoryW(Widen(dir / ("sub\\" + Narrow(longName))).c_str(), nullptr);
    ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(dir / "sub")));
    const HWND files = window->FileListBox1.Handle();
    const HWND folders = window->DirectoryListBox1.Handle();
    const HWND fileTip = window->FileListBox1.ToolTip().Handle();
    // Files: "court.txt", then the long name; folders: the path down to "sub", then the long one.
    EXPECT_EQ(TipOver(files, fileTip, 1), longName + L".txt");
    EXPECT_EQ(TipOver(files, fileTip, 0), L"");
    const LRESULT lastFolder = SendMessageW(folders, LB_GETCOUNT, 0, 0) - 1;
    EXPECT_EQ(TipOver(folders, window->DirectoryListBox1.ToolTip().Handle(), lastFolder), longName);
    EXPECT_EQ(TipOver(folders, window->DirectoryListBox1.ToolTip().Handle(), lastFolder - 1), L"");
    // Wide enough to scroll to: the list knows how far.
    EXPECT_GT(SendMessageW(files, LB_GETHORIZONTALEXTENT, 0, 0), 161);

    // From the keyboard: "court.txt", which fits, then the long name.
    ShowWindowActive();
    SetFocus(files);
    const auto pause = [] {
        const DWORD start = GetTickCount();
        PumpMessagesUntil(
            [&] { return GetTickCount() - start > 2 * win32::ListToolTip::kPauseMs; });
    };
    Press(window->Handle(), files, WM_KEYDOWN, VK_DOWN);
    pause();
    EXPECT_FALSE(IsWindowVisible(fileTip));
    Press(window->Handle(), files, WM_KEYDOWN, VK_DOWN);
    ASSERT_EQ(Narrow(window->FileListBox1.FileName()), dir / ("sub\\" + Narrow(longName) + ".txt"));
    EXPECT_FALSE(IsWindowVisible(fileTip));
    EXPECT_TRUE(PumpMessagesUntil([&] { return IsWindowVisible(fileTip) != FALSE; }));
    // Away from the list, the tip goes.
    SetFocus(window->DirectoryListBox1.Handle());
    EXPECT_FALSE(IsWindowVisible(fileTip));
}

// A folder without files leaves the file list empty: the list still draws its focus, and the
// tip, after the pause, has no item to show.
TEST_F(Win32WindowTest, KeysInTheListsOfAFolderWithoutFilesLeaveTheWindowAnswering) {
    struct Shape {
        const char* name;
        std::vector<std::wstring> subfolders;
    };
    const Shape shapes[] = {{"empty", {}}, {"subfolders only", {L"alpha", L"beta"}}};
    struct Key {
        const char* name;
        WPARAM key;
        wchar_t typed;  // the character it types, or none
    };
    const Key keys[] = {{"Down", VK_DOWN, 0},
                        {"Home", VK_HOME, 0},
                        {"End", VK_END, 0},
                        {"Space", VK_SPACE, L' '},
                        {"a letter", 'N', L'n'}};
    for (const Shape& shape : shapes) {
        const std::string folder = dir / shape.name;
        CreateDirectoryW(Widen(folder).c_str(), nullptr);
        for (const std::wstring& subfolder : shape.subfolders)
            CreateDirectoryW(Widen(folder + "\\" + Narrow(subfolder)).c_str(), nullptr);
        for (const bool inFileList : {true, false}) {
            for (const Key& key : keys) {
                SCOPED_TRACE(std::string(shape.name) +
                             (inFileList ? ", file list, " : ", directory list, ") + key.name);
                // Opened anew: the first key in the list is the one that counts.
                window.reset();
                window = MakeWindow();
                ASSERT_TRUE(window->DirectoryListBox1.SetDirectory(Widen(folder)));
                const std::vector<std::wstring> folders = Shown(window->DirectoryListBox1.Handle());
                const HWND list =
                    inFileList ? window->FileListBox1.Handle() : window->DirectoryListBox1.Handle();
                const auto expectAnswering = [&](const char* when) {
                    SCOPED_TRACE(when);
                    ASSERT_TRUE(IsWindow(window->Handle()));
                    wchar_t caption[64] = L"";
                    GetWindowTextW(window->Handle(), caption, 64);
                    EXPECT_EQ(std::wstring(caption), L"Tarvelin v2.0");
                    EXPECT_EQ(SendMessageW(window->FileListBox1.Handle(), LB_GETCOUNT, 0, 0), 0);
                    EXPECT_EQ(window->FileListBox1.FileName(), L"");
                    EXPECT_EQ(Shown(window->DirectoryListBox1.Handle()), folders);
                    EXPECT_EQ(Narrow(window->DirectoryListBox1.Directory()), folder);
                    // The directory list's tip may rightly show a cut folder name.
                    if (inFileList) {
                        EXPECT_FALSE(IsWindowVisible(window->FileListBox1.ToolTip().Handle()));
                    }
                    EXPECT_TRUE(messages.empty());
                };
                EXPECT_EQ(folders.back(),
                          shape.subfolders.empty() ? Widen(shape.name) : shape.subfolders.back());

                ShowWindowActive();
                SetFocus(list);
                Press(window->Handle(), list, WM_KEYDOWN, key.key);
                if (key.typed != 0)
                    Press(window->Handle(), list, WM_CHAR, key.typed);
                UpdateWindow(list);
                expectAnswering("after the key");
                // Past the tip's pause, twice over, so that its timer has fired.
                const DWORD start = GetTickCount();
                PumpMessagesUntil(
                    [&] { return GetTickCount() - start > 2 * win32::ListToolTip::kPauseMs; });
                expectAnswering("after the pause");
                EXPECT_EQ(GetFocus(), list);
            }
        }
    }
}

// Item -1 is what a list without items draws its focus with: no text to read, only the focus
// rectangle, or nothing, on the list's background.
TEST_F(Win32WindowTest, AListWithoutItemsDrawsOnlyItsFocus) {
    struct Control {
        const char* name;
        HWND handle;
        UINT type;
        std::function<void(const DRAWITEMSTRUCT&)> draw;
    };
    const Control controls[] = {
        {"file list", window->FileListBox1.Handle(), ODT_LISTBOX,
         [&](const DRAWITEMSTRUCT& item) { window->FileListBox1.DrawItem(item); }},
        {"directory list", window->DirectoryListBox1.Handle(), ODT_LISTBOX,
         [&](const DRAWITEMSTRUCT& item) { window->DirectoryListBox1.DrawItem(item); }},
        {"drive selector", window->DriveComboBox1.Handle(), ODT_COMBOBOX,
         [&](const DRAWITEMSTRUCT& item) { window->DriveComboBox1.DrawItem(item); }},
    };
    constexpr int kWidth = 20, kHeight = 10;
    for (const Control& control : controls) {
        for (const UINT state : {UINT{ODS_FOCUS}, UINT{0}}) {
            SCOPED_TRACE(std::string(control.name) + (state != 0 ? ", with the focus" : ""));
            const HDC screen = GetDC(control.handle);
            const HDC dc = CreateCompatibleDC(screen);
            const HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
            const HGDIOBJ before = SelectObject(dc, bitmap);
            RECT area{0, 0, kWidth, kHeight};
            FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
            DRAWITEMSTRUCT item{};
            item.CtlType = control.type;
            item.itemID = static_cast<UINT>(-1);
            item.itemAction = state != 0 ? ODA_FOCUS : ODA_DRAWENTIRE;
            item.itemState = state;
            item.hwndItem = control.handle;
            item.hDC = dc;
            item.rcItem = area;
            control.draw(item);
            int marked = 0;  // pixels not of the background
            for (int x = 0; x < kWidth; ++x) {
                for (int y = 0; y < kHeight; ++y)
                    marked += GetPixel(dc, x, y) != GetSysColor(COLOR_WINDOW) ? 1 : 0;
            }
            // The focus rectangle is dotted, along the edges only.
            if (state != 0) {
                EXPECT_GT(marked, 0);
                EXPECT_EQ(GetPixel(dc, kWidth / 2, kHeight / 2), GetSysColor(COLOR_WINDOW));
            } else {
                EXPECT_EQ(marked, 0);
            }
            SelectObject(dc, before);
            DeleteObject(bitmap);
            DeleteDC(dc);
            ReleaseDC(control.handle, screen);
        }
    }
}

TEST_F(Win32WindowTest, AFirstRunFromTheProgramsFolderOpensTheDocumentsFolder) {
    // As the Start menu starts a program without a working directory of its own.
    window.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tarvelin");
    wchar_t program[MAX_PATH];
    std::wstring folder(program, GetModuleFileNameW(nullptr, program, MAX_PATH));
    folder.erase(folder.find_last_of(L'\\'));
    SetCurrentDirectoryW(folder.c_str());
    PWSTR documents = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)));
    const std::wstring expected = documents;
    CoTaskMemFree(documents);
    window = MakeWindow();
    EXPECT_EQ(window->DirectoryListBox1.Directory(), expected);
}

}  // namespace
}  // namespace tarvelin

namespace tarvelin {
namespace {

struct BoxOf {
    DWORD process;
    HWND box = nullptr;
};

// The texts of a window's children.
std::vector<std::wstring> ChildTexts(HWND window) {
    std::vector<std::wstring> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM found) -> BOOL {
            wchar_t text[512] = L"";
            GetWindowTextW(child, text, 512);
            reinterpret_cast<std::vector<std::wstring>*>(found)->push_back(text);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

TEST(Win32WindowProgram, HelpAndVersionShowInABoxThatFitsTheirTextAndCaption) {
    const struct {
        const wchar_t* option;
        const wchar_t* text;
    } cases[] = {
        {L"--version", L"tarvelin " TARVELIN_VERSION},
        {L"--help",
         L"Usage : tarvelin [--] [FICHIER | DOSSIER]\ntarvelin -h | --help | --version\n\n"
         L"Ouvre la fenêtre de Tarvelin sur le dossier du FICHIER, qu'elle sélectionne, prêt à "
         L"être converti, ou sur le DOSSIER."},
    };
    for (const auto& [option, text] : cases) {
        std::wstring command = L"\"" + Widen(TARVELIN_WINDOW) + L"\" " + option;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &started));
        BoxOf found{started.dwProcessId};
        const auto findBox = [&found] {
            EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    auto& sought = *reinterpret_cast<BoxOf*>(data);
                    DWORD process = 0;
                    GetWindowThreadProcessId(window, &process);
                    if (process == sought.process && IsWindowVisible(window))
                        sought.box = window;
                    return sought.box == nullptr;
                },
                reinterpret_cast<LPARAM>(&found));
            return found.box != nullptr;
        };
        ASSERT_TRUE(PumpMessagesUntil(findBox)) << Narrow(option);
        wchar_t caption[64] = L"";
        GetWindowTextW(found.box, caption, 64);
        EXPECT_EQ(std::wstring(caption), L"Tarvelin v2.0");
        // The caption is whole: the title bar is wider than its text, its icon and close button.
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
        const HDC dc = GetDC(found.box);
        const HGDIOBJ before = SelectObject(dc, font);
        SIZE captionSize{};
        GetTextExtentPoint32W(dc, caption, static_cast<int>(wcslen(caption)), &captionSize);
        SelectObject(dc, before);
        ReleaseDC(found.box, dc);
        DeleteObject(font);
        RECT frame;
        GetWindowRect(found.box, &frame);
        EXPECT_GT(frame.right - frame.left, captionSize.cx + 3 * GetSystemMetrics(SM_CXSIZE))
            << Narrow(option);
        // Its lines flush left and its sentences whole, whatever a terminal made of them.
        const std::vector<std::wstring> shown = ChildTexts(found.box);
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::wstring& child) {
            return child.starts_with(text);
        })) << Narrow(option);
        PostMessageW(found.box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(WaitForSingleObject(started.hProcess, 10000), WAIT_OBJECT_0);
        DWORD status = 1;
        GetExitCodeProcess(started.hProcess, &status);
        EXPECT_EQ(status, 0u) << Narrow(option);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

}  // namespace
}  // namespace tarvelin
