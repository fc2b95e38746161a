// The simple message boxes: one text, an OK button, the application's title as caption.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/message_kind.h"

namespace tarvelin::win32 {

// Shows `utf8` in a modal box owned by `owner`, with the icon of its kind, and returns when the
// user closes it.
void ShowMessage(HWND owner, std::string_view utf8, MessageKind kind);

// Shows a terminal's text, `utf8`, in a box sized to it: its lines set flush left, since the box's
// font does not keep a terminal's columns, and its paragraphs rewrapped to the box.
void ShowTerminalText(std::string_view utf8);

}  // namespace tarvelin::win32
