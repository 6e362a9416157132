/*
 * Resolves a program's settings file path. locate takes the program's folder plus its complete
 * base name and ".ini", and keeps that path when the folder check accepts the folder. Otherwise it
 * uses the same name under the user folder and creates that file when it is missing. ofProgramIn
 * does the same for a program found by name, but only for an executable file. The short overloads
 * plug in userFolder and folderTakesSettings.
 */
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace settingsfile {

namespace {

QString fileName(const QFileInfo &program)
{
    // Only the last suffix is dropped: "laser.view.bin" gives "laser.view.ini".
    return program.completeBaseName() + QStringLiteral(".ini");
}

// Creates the per-user file from the one next to the program, or empty.
void createUserFile(const QString &userFile, const QString &besideProgram)
{
    // An existing file is left as it is, so a user's settings are never overwritten. Failing to
    // make the folder also gives up quietly, and locate still returns the path.
    if (QFileInfo::exists(userFile) || !QDir().mkpath(QFileInfo(userFile).absolutePath()))
        return;
    if (QFileInfo::exists(besideProgram) && QFile::copy(besideProgram, userFile)) {
        // A copy takes the source's permissions; setting owner read-write keeps it writable even
        // when the installed file was read-only.
        QFile::setPermissions(userFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return;
    }
    QFile empty(userFile);
    // NewOnly fails if the file appeared meanwhile, so a file created at the same moment is not
    // truncated.
    empty.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

} // namespace

QString locate(const QString &programPath, const QString &userFolder, const FolderCheck &takesSettings)
{
    const QFileInfo program(programPath);
    const QString besideProgram = program.absolutePath() + QLatin1Char('/') + fileName(program);
    if (takesSettings(program.absolutePath()))
        return besideProgram;
    const QString userFile = QDir(userFolder).absoluteFilePath(fileName(program));
    createUserFile(userFile, besideProgram);
    return userFile;
}

QString locate(const QString &programPath)
{
    return locate(programPath, userFolder(), folderTakesSettings);
}

QString ofProgramIn(const QString &folder, const QString &name, const QString &userFolder,
                    const FolderCheck &takesSettings)
{
    const QFileInfo program(QDir(folder).absoluteFilePath(name));
    // A missing or non-executable program gives an empty path, and no user file is created.
    if (!program.isFile() || !program.isExecutable())
        return {};
    return locate(program.absoluteFilePath(), userFolder, takesSettings);
}

QString ofProgramIn(const QString &folder, const QString &name)
{
    return ofProgramIn(folder, name, userFolder(), folderTakesSettings);
}

QString userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + QLatin1String(kUserFolderName);
}

bool folderTakesSettings(const QString &folder)
{
    // canonicalPath resolves symbolic links on both sides. An empty result skips this test,
    // because it is empty when the install folder does not exist.
    const QString installed = QDir(QStringLiteral(LASER_INSTALL_BINDIR)).canonicalPath();
    if (!installed.isEmpty() && QDir(folder).canonicalPath() == installed)
        return false;
    // The probe file is removed when probe goes out of scope. A folder that does not exist also
    // fails here.
    QTemporaryFile probe(folder + QStringLiteral("/.settings-probe-XXXXXX"));
    return probe.open();
}

} // namespace settingsfile
