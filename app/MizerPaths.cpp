/*
 * Picks the results log folder: the program folder when writable, otherwise a per-user data
 * folder, created when missing.
 */
#include "app/MizerPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

std::string ResultsLogDirectory(const std::string& programDirectory)
{
    const QFileInfo folder(QString::fromStdString(programDirectory));
    if (folder.isDir() && folder.isWritable()) return programDirectory;
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vevezu/Varivez");
    QDir().mkpath(dataFolder);
    // The appended slash becomes the trailing separator callers expect after native conversion.
    return QDir::toNativeSeparators(dataFolder + u'/').toStdString();
}
