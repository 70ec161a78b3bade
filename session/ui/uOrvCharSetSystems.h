#pragma once
// Which Windows character sets a face offers, by the writing systems Qt reports for it.
// The printer and screen settings dialogs list a face's character sets through it; the
// numbers and script names themselves are in session/uOrvCharSets.

#include <QFontDatabase>
#include <QList>

// Latin faces serve the Latin code pages of Central Europe, Turkey and the Baltic as well.
bool OrvFaceHasCharSet(const QList<QFontDatabase::WritingSystem>& Systems, int CharSet);
