// How a command that writes files ends when it is interrupted: every
// temporary is removed, what the user had stays as it was, one line says so,
// and the exit status is 128 + the signal's number. A write beyond the
// file-size limit fails like any other write instead of ending the process.
#pragma once

namespace cli {

// Call once before the command writes anything.
void PrepareForWriting();

}  // namespace cli
