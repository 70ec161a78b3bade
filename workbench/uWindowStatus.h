#pragma once
// A frame's message for the person, in the status bar of the main window it sits in.

class QString;
class QWidget;

// Shows Text in the status bar of the main window that holds Frame (an empty Text clears
// the message); nothing when no main window holds it.
void ShowWindowStatus(QWidget* Frame, const QString& Text);
