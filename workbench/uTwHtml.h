#pragma once
// The HTML form of a template screen: the host screen as preformatted text, its input
// fields as input boxes and its variable and output fields as links that carry the field's
// name. Every host text and name is escaped; files are written only inside the HTML folder.

#include "session/uOrvFields.h"

#include <QString>

#include <string>
#include <string_view>

class QWidget;
class THostNode;
class TOVAdmin;
class TOrvPrompter;

// What the form takes from its manager.
struct THtmlFormStyle {
    std::string FormAction;
    std::string LinkTag = "a";
    std::string LinkAttr = "href";
    // A run-time form is embedded in a page that closes it.
    bool RunTime = false;
};

// Text and attribute values made safe for HTML: & < > " and ' become entities.
std::string HtmlEscape(std::string_view Text);

// The form of Fields, lines ending in CR LF.
std::string BuildHtmlForm(const THostFields& Fields, const THtmlFormStyle& Style);

// Where FileName is written inside Folder: a bare or relative name below Folder, a full path only when it lies inside
// Folder. Empty when the name would leave Folder (an absolute path elsewhere, "..", a link) or is no file name.
// Backslashes count as separators, as in templates made on Windows. Names held in node text come here through
// BytesToQString, as all node text does.
QString HtmlTargetPath(const QString& Folder, const QString& FileName);

// Writes Text and a final CR LF to FileName inside Folder, replacing the file as a whole:
// a failed write leaves the old file (or none). False when refused or not written.
bool WriteHtmlFile(const QString& Folder, const QString& FileName, const std::string& Text);

// The editor's "Generate HTML" command for the inspected node: for a screen, finds its HTML
// model or, asking for a new file name (in the manager's HTML folder), adds one; confirms
// overwriting and writes the form. Cancel adds and writes nothing. False when nothing was
// written; WrittenTo, when given, receives the full name of the file written.
bool GenerateScreenHtml(TOVAdmin& Manager, THostNode* Inspected, TOrvPrompter& Prompter, QWidget* Parent = nullptr,
                        QString* WrittenTo = nullptr);
