// quavette: converts sound files to Palm OS sound databases and lists,
// copies, edits, unpacks and packs any Palm database, without a window. It runs the database commands
// itself and starts quavette-media for the sound commands (see program.h).
#include "program.h"

int main(int argc, char** argv) { return cli::RunProgram(argc, argv, {}); }
