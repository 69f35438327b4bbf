// The dialog built-ins: modal and asynchronous messages, questions, text and number input and
// the login, the open and save file dialogs, show_error, show_info and draw_highscore.
//
// Answers come from one of three back ends, chosen per call:
// - canned answers, when $KESTRUM_DIALOG_ANSWERS names a file: each dialog takes its next line
//   ("<cancel>" cancels, a login line is user name, a tab, password; an exhausted file cancels),
//   answered at once, so tests and unattended runs are deterministic;
// - with a display: SDL message boxes for messages and questions, and the "zenity" program for
//   text, login and file dialogs (asynchronous ones run as child processes polled every frame);
// - without a display: the text goes to the console and the dialog gives its default answer at
//   once (OK with the given text; Yes; a file dialog cancels), so nothing blocks such a run.
#pragma once

#include <string>

// Environment variable naming the canned-answer file.
inline constexpr const char* kDialogAnswersVariable = "KESTRUM_DIALOG_ANSWERS";

// The default extension a save dialog appends: the text after the first "." that follows the
// first "|" of 'filter', up to the next "|" ("" when there is none).
std::string FileDialog_DefaultExtension(const std::string& filter);

void Dialog_RegisterBuiltins();
