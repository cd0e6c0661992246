// How a command that writes files ends when it is interrupted: every
// temporary is removed, what the user had stays as it was, one line says so,
// and the exit status is 128 + the signal's number. A write beyond the
// file-size limit fails like any other write instead of ending the process.
#pragma once

namespace cli {

// Call once before the command writes anything.
void PrepareForWriting();

// Holds back (or lets through) INT, TERM and HUP on this thread. The
// launcher holds them across its exec of quavette-media, whose main lets
// them through once the command's handlers are in place, so a signal that
// comes while the program starts is taken as any later one is.
void HoldTerminationSignals(bool hold);

}  // namespace cli
