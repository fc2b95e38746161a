// Where the windows' controls stand, in pixels at 96 DPI inside their parent: the Qt and the
// Win32 windows place them alike. The labels are wider than in the original design, made for a
// narrower font, so that no caption is cut.
#pragma once

namespace tarvelin::layout {

struct Box {
    int left;
    int top;
    int width;
    int height;
};

struct Size {
    int width;
    int height;
};

// `child`, placed inside `parent`, as placed in the parent's own parent.
constexpr Box Inside(const Box& parent, const Box& child) {
    return {parent.left + child.left, parent.top + child.top, child.width, child.height};
}

namespace main_window {
inline constexpr Size kClient{345, 273};
inline constexpr Box kFileListBox1{8, 24, 161, 209};
inline constexpr Box kDirectoryListBox1{176, 24, 161, 185};
inline constexpr Box kDriveComboBox1{176, 216, 161, 19};
inline constexpr Box kButtonInfos{40, 240, 75, 25};
inline constexpr Box kButtonConvert{136, 240, 75, 25};
inline constexpr Box kButtonQuit{232, 240, 75, 25};
inline constexpr Box kLabel1{8, 8, 120, 13};
inline constexpr Box kLabel2{176, 8, 120, 13};
}  // namespace main_window

namespace about_box {
inline constexpr Size kClient{177, 169};
inline constexpr Box kPanel1{8, 8, 161, 121};
// Inside the panel.
inline constexpr Box kProgramIcon{16, 16, 33, 33};
inline constexpr Box kProductName{64, 16, 90, 13};
inline constexpr Box kVersion{64, 32, 90, 13};
inline constexpr Box kCopyright{8, 64, 145, 13};
inline constexpr Box kComments{8, 80, 145, 13};
inline constexpr Box kLabel1{8, 96, 145, 13};
// In the dialog.
inline constexpr Box kOKButton{47, 140, 75, 25};
}  // namespace about_box

}  // namespace tarvelin::layout
