#pragma once
// Reading printed PDF files back with poppler's tools.

#include <QProcess>
#include <QString>
#include <QStringList>

// The standard output of Program, or a text saying it failed.
inline QString RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return "<" + Program + " failed: " + QString::fromUtf8(p.readAllStandardError()) + ">";
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The non-blank lines of a text, trimmed.
inline QStringList Lines(const QString& Text)
{
    QStringList out;
    for (const QString& line : Text.split('\n'))
        if (!line.trimmed().isEmpty())
            out << line.trimmed();
    return out;
}
