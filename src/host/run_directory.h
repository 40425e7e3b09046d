#pragma once
// Where the program runs from: the directory that holds the executable (without a
// trailing separator) and the executable's file name with its extension.
#include <QString>

namespace qilan {

QString runDirectory();
QString executableName();

// The run directory when it is writable, else the user's configuration
// directory for this program (created as needed).
QString dataDirectory();
QString userConfigDirectory();

// Makes the run directory the process's current directory, as start-up does first.
bool enterRunDirectory();

// Tests pretend to be another executable; an empty path returns to the real one.
void setExecutablePathOverride(const QString& fullPath);

} // namespace qilan
