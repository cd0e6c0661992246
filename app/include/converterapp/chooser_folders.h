// Where the file choosers start: in the loaded sound's folder, else in the
// folder a chooser last picked a file in, which is kept in the program's
// settings between runs, else in the home folder.
#pragma once

#include <QString>

namespace converterapp {

// The folder to start in; soundPath is the loaded sound's path, empty when
// none is loaded. A folder that is gone is passed over.
QString ChooserStartFolder(const QString& soundPath);

// Keeps the folder of a file the user picked, for the next run.
void RememberChooserFolder(const QString& chosenPath);

}  // namespace converterapp
