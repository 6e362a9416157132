// Where a program keeps its settings file. A program run from a folder it may write to (a build,
// a copy in a folder of the user's) keeps the file next to itself: its path with ".ini". An
// installed program (in the system's program folder, or in any folder it may not write to)
// keeps it in the user's configuration folder instead (~/.config/lasertools/<name>.ini). The
// programs and the simulators that register their ports in a program's file ask this one unit.
#pragma once

#include <QString>
#include <functional>

namespace settingsfile {

// Whether the program's folder takes its settings file.
using FolderCheck = std::function<bool(const QString &folder)>;

// The folder's name under the user's configuration folder.
inline constexpr char kUserFolderName[] = "lasertools";

// The settings file of the program at programPath. userFolder is where the settings of an
// installed program go; when the file lands there and does not exist yet, it is created, with the
// content of the file next to the program if there is one, so nothing kept there is lost.
QString locate(const QString &programPath, const QString &userFolder, const FolderCheck &takesSettings);

// The same with the user's configuration folder and the check below.
QString locate(const QString &programPath);

// The settings file of the program called name in folder, or an empty text if there is none:
// a simulator installed beside the program it serves registers its port there.
QString ofProgramIn(const QString &folder, const QString &name, const QString &userFolder,
                    const FolderCheck &takesSettings);
QString ofProgramIn(const QString &folder, const QString &name);

// The user's configuration folder of the tool set.
QString userFolder();

// A folder takes settings files unless it is the folder programs are installed to or a file
// cannot be created in it (tried, since the permission bits do not tell for root).
bool folderTakesSettings(const QString &folder);

} // namespace settingsfile
