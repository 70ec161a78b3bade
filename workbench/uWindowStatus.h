#pragma once
// A frame's message for the person, in the status bar of the main window it sits in.

class QString;
class QWidget;

// Shows Text in the status bar of the main window that holds Frame (an empty Text clears
// the message). A window without a status bar of its own is left as it is: none is made
// for a message, so the window's layout never changes under the person's eyes.
void ShowWindowStatus(QWidget* Frame, const QString& Text);
