// Drives the real tarvelin.exe with random input, as a person might: keys, clicks, double
// clicks and drags anywhere in its windows, on folders of every shape, some of them changed
// under it. It fails when the program crashes, stops answering for five seconds, or shows a
// message box that nothing the test did calls for. Seeded: `--seed S --events N` plays a run
// again.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf16.h"
#include "reference_run.h"
#include "resource.h"
#include "test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

constexpr DWORD kAnswerMs = 5000;
// Between two events: a quick person, not a flood that only fills the queue.
constexpr DWORD kPaceMs = 15;
// The message box's static text.
constexpr int kBoxText = 0xFFFF;

struct Options {
    std::uint64_t seed = 1;
    int events = 2000;
    int manyFiles = 3000;
    bool verbose = false;  // every event as it is sent
};

// Ends the test: what failed, then what leads to it.
struct Failure {
    std::string what;
};

// The program's own answers to what the test does: its runs' ends and refusals, and what it
// says of a folder where a run was killed.
bool ExpectedMessage(const std::wstring& text) {
    static const wchar_t* const prefixes[] = {
        L"Conversion terminée",
        L"Conversion annulée",
        L"La conversion précédente de ",
        L"Enregistrement incomplet (",
        L"Fin de fichier (Ctrl-Z) à la ligne ",
        L"Erreur lors de l'ouverture du fichier ",
        L"Erreur lors de la lecture du fichier ",
    };
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const wchar_t* prefix) { return text.starts_with(prefix); });
}

// The folders the window is opened on, one of each shape, beside each other in `root`.
class Folders {
public:
    Folders(const fs::path& root, int manyFiles) : root_(root) {
        fs::create_directory(Shape(L"vide"));
        for (const wchar_t* sub : {L"alpha", L"beta\\gamma", L"delta"})
            fs::create_directories(Shape(L"dossiers") / sub);
        fs::create_directory(Shape(L"un fichier"));
        Write(Shape(L"un fichier") / L"export.txt", "1;;;;;  Jean 2;x;;G;\r\n2;;;;;Luc;;;H;\r\n");
        fs::create_directory(Shape(L"milliers"));
        for (int i = 0; i < manyFiles; ++i) {
            wchar_t name[32];
            swprintf(name, 32, L"f%05d.txt", i);
            Write(Shape(L"milliers") / name, i % 7 == 0 ? "1;;;;;Nom;;;A;\r\n" : "");
        }
        fs::create_directory(Shape(L"noms longs"));
        for (int i = 0; i < 4; ++i) {
            const std::wstring name = std::wstring(180 + 10 * i, static_cast<wchar_t>(L'a' + i));
            Write(Shape(L"noms longs") / (name + L".txt"), "1;;;;;Nom;;;A;\r\n");
            fs::create_directory(Shape(L"noms longs") / name);
        }
        fs::create_directory(Shape(L"refus"));
        Write(Shape(L"refus") / L"incomplet.txt", "1;;;;;n;;;A;\n2;3\n");
        Write(Shape(L"refus") / L"ctrl-z.txt",
              "1;;;;;n;;;A;\n\x1a"
              "suite\n");
        Write(Shape(L"refus") / L"barre.txt", "1;;;;;n;;;A/B;\n");
        Write(Shape(L"refus") / L"vide.txt", "");
        Write(Shape(L"refus") / L"entetes.txt", "Sourcename;x\nDelimiter;;\n");
        fs::create_directory(Shape(L"long"));
        Write(Shape(L"long") / L"long.txt", testing::RecordsOverGroups(300000, 40));
        // Held open by this process without sharing: neither the file nor the folder can be
        // read by the window, the closest Wine comes to an unreadable one (it ignores access
        // lists, and this test runs as root, whom Unix permissions do not stop).
        fs::create_directory(Shape(L"illisible"));
        Write(Shape(L"illisible") / L"pris.txt", "1;;;;;n;;;A;\n");
        heldFile_ = CreateFileW((Shape(L"illisible") / L"pris.txt").c_str(), GENERIC_READ, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
        fs::create_directory(Shape(L"dossier pris"));
        Write(Shape(L"dossier pris") / L"export.txt", "1;;;;;n;;;A;\n");
        heldFolder_ = CreateFileW(Shape(L"dossier pris").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        fs::create_directory(Shape(L"interrompu"));
        Write(Shape(L"interrompu") / L"export.txt", testing::RecordsOverGroups(20000, 3));
        MakeEphemeral();
    }
    ~Folders() { Release(); }
    // Lets the held file and folder go, so that they can be deleted.
    void Release() {
        CloseHandle(std::exchange(heldFile_, INVALID_HANDLE_VALUE));
        CloseHandle(std::exchange(heldFolder_, INVALID_HANDLE_VALUE));
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    const fs::path& Root() const { return root_; }
    fs::path Shape(const wchar_t* name) const { return root_ / name; }

    // Every folder the window may be started on.
    std::vector<fs::path> StartingPoints() const {
        // A file given is selected, ready for Convertir: the long run's progress shows often.
        std::vector<fs::path> points{root_, Shape(L"long") / L"long.txt",
                                     Shape(L"un fichier") / L"export.txt",
                                     Shape(L"refus") / L"incomplet.txt"};
        for (const wchar_t* name : {L"vide", L"dossiers", L"un fichier", L"milliers", L"noms longs",
                                    L"refus", L"long", L"illisible", L"interrompu", L"éphémère"})
            points.push_back(Shape(name));
        return points;
    }

    // The folder that is deleted while it may be shown, and made again.
    bool ToggleEphemeral() {
        std::error_code ignored;
        if (!fs::exists(Shape(L"éphémère"))) {
            MakeEphemeral();
            return true;
        }
        fs::remove_all(Shape(L"éphémère"), ignored);
        return false;
    }

private:
    static void Write(const fs::path& path, const std::string& bytes) {
        WriteFile(testing::Utf8(path), bytes);
    }
    void MakeEphemeral() {
        std::error_code ignored;
        fs::create_directories(Shape(L"éphémère") / L"sous-dossier", ignored);
        Write(Shape(L"éphémère") / L"export.txt", "1;;;;;n;;;A;\n2;;;;;m;;;B;\n");
    }

    fs::path root_;
    HANDLE heldFile_ = INVALID_HANDLE_VALUE;
    HANDLE heldFolder_ = INVALID_HANDLE_VALUE;
};

// A run of tarvelin-convert killed in `folder` as it makes its group files, so that the window
// finds what it left. True when it could be killed there; a run the window holds the export's
// lock for ends at once, and leaves nothing.
bool KillAConversionIn(const fs::path& folder) {
    const testing::RunHolds holds("records:1");
    std::wstring command =
        L"\"" + Widen(TARVELIN_CONVERT) + L"\" \"" + (folder / L"export.txt").wstring() + L"\"";
    std::wstring environment =
        testing::EnvironmentWith({L"TARVELIN_PAUSE=" + Widen(holds.moments()),
                                  L"TARVELIN_PAUSE_DIR=" + holds.folder().path().wstring()});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr,
                        &startup, &started))
        throw Failure{"tarvelin-convert does not start"};
    const fs::path held = holds.folder().path() / "paused-0";
    bool killed = false;
    for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 60000;) {
        if (fs::exists(held)) {
            TerminateProcess(started.hProcess, 9);
            killed = true;
            break;
        }
        if (WaitForSingleObject(started.hProcess, 10) == WAIT_OBJECT_0)
            break;
    }
    if (!fs::exists(held) && WaitForSingleObject(started.hProcess, 0) != WAIT_OBJECT_0)
        throw Failure{"tarvelin-convert neither held nor ended within a minute"};
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return killed;
}

// Tells Wine that no window manager runs, for tarvelin.exe, while the test lasts: Wine
// otherwise waits two seconds for one at every dialog's closing, and the window answers nothing
// meanwhile.
class UnmanagedWindows {
public:
    UnmanagedWindows() {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"),
                           2 * sizeof(wchar_t));
            RegCloseKey(key);
        }
    }
    ~UnmanagedWindows() { RegDeleteTreeW(HKEY_CURRENT_USER, kApplication); }
    UnmanagedWindows(const UnmanagedWindows&) = delete;
    UnmanagedWindows& operator=(const UnmanagedWindows&) = delete;

private:
    static constexpr const wchar_t* kApplication = L"Software\\Wine\\AppDefaults\\tarvelin.exe";
    static constexpr const wchar_t* kKey = L"Software\\Wine\\AppDefaults\\tarvelin.exe\\X11 Driver";
};

// The windows of the program, as the test finds them among the desktop's.
struct Windows {
    HWND main = nullptr;
    HWND about = nullptr;
    HWND progress = nullptr;
    std::vector<HWND> boxes;   // message boxes
    std::vector<HWND> others;  // a drop-down list, a tip
};

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t found[64] = L"";
    GetClassNameW(window, found, 64);
    return wcscmp(found, name) == 0;
}

Windows WindowsOf(DWORD process) {
    struct Search {
        DWORD process;
        Windows found;
    } search{process, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != search.process || !IsWindowVisible(window))
                return TRUE;
            Windows& found = search.found;
            if (GetDlgItem(window, IDC_FILELIST) != nullptr)
                found.main = window;
            else if (GetDlgItem(window, IDC_PROGRESSBAR) != nullptr)
                found.progress = window;
            else if (GetDlgItem(window, IDC_PANEL) != nullptr)
                found.about = window;
            else if (HasClass(window, L"#32770"))
                found.boxes.push_back(window);
            else
                found.others.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TextOf(HWND window) {
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

POINT Center(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Input as the mouse and the keyboard make it, to whatever window is under the mouse or has
// the focus.
void MoveMouse(POINT point) {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = std::max(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2);
    const int height = std::max(GetSystemMetrics(SM_CYVIRTUALSCREEN), 2);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((point.x - left) * 65535LL / (width - 1));
    input.mi.dy = static_cast<LONG>((point.y - top) * 65535LL / (height - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    SendInput(1, &input, sizeof input);
}

void MouseButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
}

void Click(POINT point, int times = 1) {
    MoveMouse(point);
    for (int i = 0; i < times; ++i) {
        MouseButton(true);
        MouseButton(false);
    }
}

void Key(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    const bool extended = key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT ||
                          key == VK_HOME || key == VK_END || key == VK_PRIOR || key == VK_NEXT;
    if (extended)
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    SendInput(1, &input, sizeof input);
}

// `key`, with `modifier` held (0 for none).
void Press(WORD key, WORD modifier = 0) {
    if (modifier != 0)
        Key(modifier, true);
    Key(key, true);
    Key(key, false);
    if (modifier != 0)
        Key(modifier, false);
}

struct NamedKey {
    const char* name;
    WORD key;
    WORD modifier;
};

const NamedKey kKeys[] = {
    {"Up", VK_UP, 0},           {"Down", VK_DOWN, 0},
    {"Left", VK_LEFT, 0},       {"Right", VK_RIGHT, 0},
    {"Home", VK_HOME, 0},       {"End", VK_END, 0},
    {"PageUp", VK_PRIOR, 0},    {"PageDown", VK_NEXT, 0},
    {"Tab", VK_TAB, 0},         {"Shift+Tab", VK_TAB, VK_SHIFT},
    {"Enter", VK_RETURN, 0},    {"Escape", VK_ESCAPE, 0},
    {"Space", VK_SPACE, 0},     {"Backspace", VK_BACK, 0},
    {"Alt+Up", VK_UP, VK_MENU}, {"F5", VK_F5, 0},
    {"Alt+I", 'I', VK_MENU},    {"Alt+C", 'C', VK_MENU},
};

// The ways of quitting, rare among the events.
const NamedKey kQuitKeys[] = {{"Alt+Q", 'Q', VK_MENU}, {"Alt+F4", VK_F4, VK_MENU}};

class RandomInput {
public:
    explicit RandomInput(const Options& options)
        : options_(options),
          random_(options.seed),
          sideRandom_(options.seed ^ 0x9E3779B97F4A7C15ull),
          root_(MadeRoot(options.seed)),
          folders_(root_, options.manyFiles),
          startingPoints_(folders_.StartingPoints()) {}

    ~RandomInput() {
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
        }
        folders_.Release();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    RandomInput(const RandomInput&) = delete;
    RandomInput& operator=(const RandomInput&) = delete;

    void Run() {
        Start(startingPoints_[Draw(startingPoints_.size())]);
        for (event_ = 0; event_ < options_.events; ++event_) {
            Check();
            if (process_ == nullptr)
                Start(startingPoints_[Draw(startingPoints_.size())]);
            Act();
            Sleep(kPaceMs);
        }
        Check();
        // The last run ends as a person ends it.
        if (process_ != nullptr) {
            Log("end: the window closed");
            CloseAndWait();
        }
    }

    void PrintLastEvents() const {
        std::printf("last events:\n");
        for (const std::string& line : log_)
            std::printf("  %s\n", line.c_str());
    }

    // What the run met, printed at its end.
    std::string Summary() const {
        return std::to_string(starts_) + " starts, " + std::to_string(boxesClosed_) +
               " message boxes closed, " + std::to_string(progressDialogs_) +
               " progress dialogs, " + std::to_string(aboutBoxes_) + " About boxes, " +
               std::to_string(runsKilled_) + " runs killed";
    }

private:
    // The test's folders, in a folder of its own at the root of the system drive: the
    // directory list shows it second only when it shows it or one of its folders.
    static fs::path MadeRoot(std::uint64_t seed) {
        for (unsigned attempt = 0;; ++attempt) {
            const fs::path root =
                fs::path(L"C:\\") / (L"tarvelin-aléatoire-" + std::to_wstring(seed) + L"-" +
                                     std::to_wstring(GetTickCount64() + attempt));
            if (fs::create_directory(root))
                return root;
        }
    }

    // Whether the window shows one of the test's folders. A person may go anywhere; the test
    // brings the window back, so that its random runs convert nothing outside its own folders.
    bool ShowsTheTestsFolders(HWND main) const {
        const HWND list = GetDlgItem(main, IDC_DIRLIST);
        const std::wstring root = folders_.Root().wstring();
        const std::wstring parts[] = {root.substr(0, 3), root.substr(3)};
        if (SendMessageW(list, LB_GETCOUNT, 0, 0) < static_cast<LRESULT>(std::size(parts)))
            return false;
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            std::wstring item(SendMessageW(list, LB_GETTEXTLEN, i, 0) + 1, L'\0');
            item.resize(std::max<LRESULT>(
                SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data())), 0));
            if (CompareStringOrdinal(item.c_str(), -1, parts[i].c_str(), -1, TRUE) != CSTR_EQUAL)
                return false;
        }
        return true;
    }

    // Closes the window as its close box does, and waits until the program has ended.
    void CloseAndWait() {
        const Windows shown = WindowsOf(processId_);
        if (shown.main != nullptr)
            PostMessageW(shown.main, WM_CLOSE, 0, 0);
        closing_ = true;
        for (const ULONGLONG start = GetTickCount64(); process_ != nullptr; Sleep(kPaceMs)) {
            Check();
            if (process_ != nullptr && GetTickCount64() - start > 60000)
                throw Failure{"the window did not close within a minute of WM_CLOSE"};
        }
        closing_ = false;
    }

    std::size_t Draw(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }
    double Fraction() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    void Log(const std::string& what) {
        char time[16];
        std::snprintf(time, sizeof time, "%.1f s", (GetTickCount64() - started_) / 1000.0);
        log_.push_back("#" + std::to_string(event_) + " (" + time + ") " + what);
        if (options_.verbose) {
            std::printf("%s\n", log_.back().c_str());
            std::fflush(stdout);
        }
        if (log_.size() > 40)
            log_.pop_front();
    }

    void Start(const fs::path& chosen) {
        // The deleted folder opens the window elsewhere, with "Fichier introuvable".
        const fs::path folder = fs::exists(chosen) ? chosen : folders_.Root();
        Log("start on " + testing::Utf8(folder));
        std::wstring command = L"\"" + Widen(TARVELIN_WINDOW) + L"\" \"" + folder.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started))
            throw Failure{"tarvelin.exe does not start"};
        CloseHandle(started.hThread);
        process_ = started.hProcess;
        processId_ = started.dwProcessId;
        ++starts_;
        for (const ULONGLONG start = GetTickCount64();; Sleep(kPaceMs)) {
            Check();
            if (process_ == nullptr)
                throw Failure{"tarvelin.exe ended as it started"};
            const Windows shown = WindowsOf(processId_);
            if (shown.main != nullptr) {
                // Without a window manager, a Wine window takes the keyboard from a click.
                RECT frame;
                GetWindowRect(shown.main, &frame);
                Click({(frame.left + frame.right) / 2, frame.top + 4});
                return;
            }
            if (GetTickCount64() - start > 30000)
                throw Failure{"no window within 30 s of the start"};
        }
    }

    // The program still runs and answers, and shows no message box the test did not call for;
    // those it did are closed.
    void Check() {
        if (process_ == nullptr)
            return;
        if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
            DWORD status = 1;
            GetExitCodeProcess(process_, &status);
            CloseHandle(process_);
            process_ = nullptr;
            if (status != 0) {
                char code[16];
                std::snprintf(code, sizeof code, "%#lx", status);
                throw Failure{std::string("tarvelin.exe ended with the code ") + code};
            }
            Log("the program ended normally (exit code 0)");
            return;
        }
        const Windows shown = WindowsOf(processId_);
        const HWND asked = shown.main != nullptr  ? shown.main
                           : !shown.boxes.empty() ? shown.boxes.front()
                                                  : nullptr;
        if (asked != nullptr) {
            DWORD_PTR answer = 0;
            if (SendMessageTimeoutW(asked, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerMs, &answer) == 0 &&
                GetLastError() == ERROR_TIMEOUT)
                throw Failure{"the window did not answer for 5 s"};
        }
        if (shown.progress != nullptr && shown.progress != progressSeen_) {
            Log("the progress dialog shows");
            ++progressDialogs_;
        }
        progressSeen_ = shown.progress;
        if (shown.about != nullptr && shown.about != aboutSeen_) {
            Log("the About box shows");
            ++aboutBoxes_;
        }
        aboutSeen_ = shown.about;
        for (const HWND box : shown.boxes)
            CloseBox(box);
        if (shown.main != nullptr && !closing_ && !ShowsTheTestsFolders(shown.main)) {
            Log("the window left the test's folders: closed, and started again");
            CloseAndWait();
            Start(startingPoints_[sideRandom_() % startingPoints_.size()]);
            return;
        }
        if (shown.main != nullptr) {
            // Dragged by its caption past the screen's edge: a person drags it back.
            const POINT middle = Center(shown.main);
            if (middle.x < 0 || middle.y < 0 || middle.x >= GetSystemMetrics(SM_CXSCREEN) ||
                middle.y >= GetSystemMetrics(SM_CYSCREEN))
                SetWindowPos(shown.main, nullptr, 100, 100, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    void CloseBox(HWND box) {
        const std::wstring text = TextOf(GetDlgItem(box, kBoxText));
        if (!IsWindow(box))
            return;
        // Wine draws the caption of a window no manager decorates, with a system menu of its
        // own whose last entry shows Wine's About box: not the program's.
        const std::wstring caption = TextOf(box);
        if (caption.starts_with(L"About Wine") || caption.starts_with(L"À propos de Wine")) {
            Log("Wine's own About box, from the system menu it adds");
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return;
        }
        // The window may convert there while the test's own run of tarvelin-convert holds it.
        const std::wstring busy =
            L"Conversion déjà en cours pour " + folders_.Shape(L"interrompu").wstring() + L"\\";
        if (!ExpectedMessage(text) && !text.starts_with(busy))
            throw Failure{"unexpected message box: \"" + Narrow(text) + "\" (caption \"" +
                          Narrow(TextOf(box)) + "\")"};
        Log("message box \"" + Narrow(text) + "\"");
        // As a person closes it; the box's own button when the keys went elsewhere.
        const HWND ok = GetDlgItem(box, IDOK);
        const std::size_t way = sideRandom_() % 3;
        if (way == 0 && ok != nullptr)
            Click(Center(ok));
        else
            Press(way == 1 ? VK_RETURN : VK_ESCAPE);
        for (const ULONGLONG start = GetTickCount64(); IsWindow(box); Sleep(kPaceMs)) {
            const ULONGLONG waited = GetTickCount64() - start;
            if (waited > kAnswerMs && ok != nullptr)
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            if (waited > 2 * kAnswerMs)
                throw Failure{"the message box \"" + Narrow(text) + "\" does not close"};
            if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
                return;
        }
        ++boxesClosed_;
    }

    // A point anywhere in one of the program's windows, or of its drop-down list or tip.
    POINT AnyPoint(const Windows& shown, double which, double across, double down) {
        std::vector<HWND> windows;
        for (const HWND window : {shown.main, shown.about, shown.progress})
            if (window != nullptr)
                windows.push_back(window);
        windows.insert(windows.end(), shown.others.begin(), shown.others.end());
        if (windows.empty())
            return {-1, -1};
        const HWND window =
            windows[std::min(windows.size() - 1, static_cast<std::size_t>(which * windows.size()))];
        RECT rect;
        GetWindowRect(window, &rect);
        return {rect.left + static_cast<LONG>(across * (rect.right - rect.left)),
                rect.top + static_cast<LONG>(down * (rect.bottom - rect.top))};
    }

    // One of the controls a person aims at: the buttons, an item of a list, Annuler, OK.
    HWND AnyControl(const Windows& shown, double which) {
        std::vector<HWND> controls;
        if (shown.progress != nullptr)
            controls.push_back(GetDlgItem(shown.progress, IDCANCEL));
        if (shown.about != nullptr)
            controls.push_back(GetDlgItem(shown.about, IDOK));
        if (shown.main != nullptr)
            // Not the drive selector, aimed at only by chance: every drive it opens is outside.
            for (const int id : {IDC_CONVERT, IDC_INFOS, IDC_FILELIST, IDC_DIRLIST})
                controls.push_back(GetDlgItem(shown.main, id));
        if (controls.empty())
            return nullptr;
        return controls[std::min(controls.size() - 1,
                                 static_cast<std::size_t>(which * controls.size()))];
    }

    // A point on an item of the list, or on the control itself.
    static POINT OnItem(HWND control, double where) {
        RECT rect;
        GetWindowRect(control, &rect);
        POINT point = Center(control);
        if (HasClass(control, L"ListBox")) {
            const int height = std::max<int>(SendMessageW(control, LB_GETITEMHEIGHT, 0, 0), 1);
            const LONG rows = std::max<LONG>((rect.bottom - rect.top) / height, 1);
            point.y = rect.top + 2 + static_cast<LONG>(where * rows) * height + height / 2;
            point.x = rect.left + 8 + static_cast<LONG>(where * 40);
        }
        return point;
    }

    void Act() {
        // The draws do not depend on what is shown, so that a replay makes the same choices.
        const double kind = Fraction();
        const double a = Fraction();
        const double b = Fraction();
        const double c = Fraction();
        const double d = Fraction();
        const double e = Fraction();
        const Windows shown = WindowsOf(processId_);
        const bool pointing = kind >= 0.50 && kind < 0.80;
        if (pointing && AnyPoint(shown, a, b, c).x < 0) {
            Log("nothing shown to point at");
            return;
        }
        if (kind < 0.50) {
            if (a < 0.35) {
                const std::size_t letters = 36;
                const std::size_t typed = static_cast<std::size_t>(b * letters);
                const WORD key = typed < 26 ? static_cast<WORD>('A' + typed)
                                            : static_cast<WORD>('0' + typed - 26);
                Log(std::string("key ") + static_cast<char>(key));
                Press(key);
            } else {
                const NamedKey& key = kKeys[std::min<std::size_t>(
                    std::size(kKeys) - 1, static_cast<std::size_t>(b * std::size(kKeys)))];
                Log(std::string("key ") + key.name);
                Press(key.key, key.modifier);
            }
        } else if (kind < 0.70) {
            const POINT point = AnyPoint(shown, a, b, c);
            Log("click at " + std::to_string(point.x) + "," + std::to_string(point.y));
            Click(point);
        } else if (kind < 0.76) {
            const POINT point = AnyPoint(shown, a, b, c);
            Log("double click at " + std::to_string(point.x) + "," + std::to_string(point.y));
            Click(point, 2);
        } else if (kind < 0.80) {
            const POINT from = AnyPoint(shown, a, b, c);
            const POINT to = AnyPoint(shown, a, d, e);
            Log("drag from " + std::to_string(from.x) + "," + std::to_string(from.y) + " to " +
                std::to_string(to.x) + "," + std::to_string(to.y));
            MoveMouse(from);
            MouseButton(true);
            for (int step = 1; step <= 4; ++step) {
                MoveMouse(
                    {from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4});
                Sleep(kPaceMs);
            }
            MouseButton(false);
        } else if (kind < 0.92) {
            const HWND control = AnyControl(shown, a);
            if (control == nullptr)
                return;
            const int times = b < 0.3 ? 2 : 1;
            Log((times == 2 ? "double click on " : "click on ") + ControlName(control));
            Click(OnItem(control, c), times);
        } else if (kind < 0.985) {
            // Enter, more often than the other keys: it converts, opens, closes the About box.
            Log("key Enter");
            Press(VK_RETURN);
        } else if (kind < 0.99) {
            const bool made = folders_.ToggleEphemeral();
            Log(made ? "folder éphémère made" : "folder éphémère deleted");
        } else if (kind < 0.993) {
            Log("a conversion killed in interrompu");
            if (KillAConversionIn(folders_.Shape(L"interrompu")))
                ++runsKilled_;
        } else if (kind < 0.997) {
            Log("click on Quitter");
            if (shown.main != nullptr)
                Click(Center(GetDlgItem(shown.main, IDC_QUIT)));
        } else {
            const NamedKey& key = kQuitKeys[a < 0.5 ? 0 : 1];
            Log(std::string("key ") + key.name);
            Press(key.key, key.modifier);
        }
    }

    std::string ControlName(HWND control) const {
        switch (GetDlgCtrlID(control)) {
            case IDC_CONVERT:
                return "Convertir";
            case IDC_INFOS:
                return "Infos";
            case IDC_FILELIST:
                return "the file list";
            case IDC_DIRLIST:
                return "the directory list";
            case IDCANCEL:
                return "Annuler";
            case IDOK:
                return "OK of the About box";
        }
        return "a control";
    }

    Options options_;
    UnmanagedWindows unmanaged_;
    std::mt19937_64 random_;
    // How message boxes are closed and where the window starts again after leaving the test's
    // folders, apart from the events' draws.
    std::mt19937_64 sideRandom_;
    fs::path root_;
    Folders folders_;
    std::vector<fs::path> startingPoints_;
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    int event_ = 0;
    ULONGLONG started_ = GetTickCount64();
    bool closing_ = false;
    int starts_ = 0;
    int boxesClosed_ = 0;
    int runsKilled_ = 0;
    int progressDialogs_ = 0;
    int aboutBoxes_ = 0;
    HWND progressSeen_ = nullptr;
    HWND aboutSeen_ = nullptr;
    std::deque<std::string> log_;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; i += 2) {
        const std::wstring name = argv[i];
        if (name == L"--verbose") {
            options.verbose = true;
            --i;
            continue;
        }
        if (i + 1 == argc)
            return false;
        const unsigned long long value = wcstoull(argv[i + 1], nullptr, 10);
        if (name == L"--seed")
            options.seed = value;
        else if (name == L"--events")
            options.events = static_cast<int>(value);
        else if (name == L"--files")
            options.manyFiles = static_cast<int>(value);
        else
            return false;
    }
    return true;
}

}  // namespace
}  // namespace tarvelin

int wmain(int argc, wchar_t** argv) {
    tarvelin::Options options;
    if (!tarvelin::ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: win32_random_input [--seed S] [--events N] [--files N] [--verbose]\n");
        return 2;
    }
    std::printf("seed %llu, %d events, %d files in the large folder\n",
                static_cast<unsigned long long>(options.seed), options.events, options.manyFiles);
    std::fflush(stdout);
    const ULONGLONG start = GetTickCount64();
    try {
        tarvelin::RandomInput input(options);
        try {
            input.Run();
        } catch (const tarvelin::Failure& failure) {
            std::printf("FAILED: %s\n", failure.what.c_str());
            input.PrintLastEvents();
            std::printf("replay: --seed %llu --events %d --files %d\n",
                        static_cast<unsigned long long>(options.seed), options.events,
                        options.manyFiles);
            return 1;
        }
        std::printf("passed: %s, %.0f s\n", input.Summary().c_str(),
                    (GetTickCount64() - start) / 1000.0);
    } catch (const tarvelin::Failure& failure) {
        std::printf("FAILED: %s\n", failure.what.c_str());
        return 1;
    } catch (const std::exception& error) {
        std::printf("FAILED: the test's folders could not be made: %s\n", error.what());
        return 1;
    }
    return 0;
}
