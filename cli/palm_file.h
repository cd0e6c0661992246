// Loading and saving a Palm database for the command line, with a reason
// on failure.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "palmdb/palm_database.h"

namespace cli {

// Why path is not a readable, non-empty regular file; nullopt when it is.
std::optional<std::string> CheckReadableFile(const std::string& path);

// The kind of the database at path, as its header (or else its name) tells;
// nullopt with why set when the file cannot be read or is no database.
std::optional<palmdb::PalmDatabaseKind> LoadableKind(const std::string& path, std::string& why);

// The database at path, loaded with its kind detected; nullptr after
// printing "quavette: PATH: why".
std::unique_ptr<palmdb::PalmDatabase> LoadPalmDatabase(const std::string& path);

// Writes the database to its path (by Save, atomically) and releases it;
// on failure prints "quavette: PATH: why". The command's exit status.
int SavePalmDatabase(palmdb::PalmDatabase& db, palmdb::ExistingFile existing);

}  // namespace cli
