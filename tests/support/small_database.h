// Small Palm databases that tests write through the library, said in one
// expression: the header fields a test cares about and its records or
// resources, applied in the order given, then written to a new file.
//
//   ASSERT_TRUE(testsupport::SmallDatabase(path, palmdb::PalmDatabaseKind::Record)
//                   .Name("Notes").Modified(100).Record({'a', 'b', 'c'}, 0x40).Write());
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palmdb/palm_database.h"

namespace testsupport {

class SmallDatabase {
 public:
  using Bytes = std::vector<std::uint8_t>;

  SmallDatabase(std::string path, palmdb::PalmDatabaseKind kind) : path_(std::move(path)), kind_(kind) {}

  SmallDatabase& Name(std::string name) {
    return Then([name = std::move(name)](palmdb::PalmDatabase& db) { return db.SetName(name); });
  }
  // The whole 32-byte name field: bytes, then zeros.
  SmallDatabase& NameField(std::string_view bytes) {
    std::array<char, 32> field{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), field.size()), field.begin());
    return Then([field](palmdb::PalmDatabase& db) { return db.SetNameField(field); });
  }
  SmallDatabase& Type(std::string type) {
    return Then([type = std::move(type)](palmdb::PalmDatabase& db) { return db.SetType(type); });
  }
  SmallDatabase& Type(std::uint32_t type) {
    return Then([type](palmdb::PalmDatabase& db) { return db.SetType(type), true; });
  }
  SmallDatabase& Creator(std::string creator) {
    return Then([creator = std::move(creator)](palmdb::PalmDatabase& db) { return db.SetCreator(creator); });
  }
  SmallDatabase& Attributes(std::uint16_t attributes) {
    return Then([attributes](palmdb::PalmDatabase& db) { return db.SetAttributes(attributes), true; });
  }
  SmallDatabase& Version(std::uint16_t version) {
    return Then([version](palmdb::PalmDatabase& db) { return db.SetVersion(version), true; });
  }
  SmallDatabase& Created(palmdb::PalmTime time) {
    return Then([time](palmdb::PalmDatabase& db) { return db.SetCreationDate(time), true; });
  }
  SmallDatabase& Modified(palmdb::PalmTime time) {
    return Then([time](palmdb::PalmDatabase& db) { return db.SetModificationDate(time), true; });
  }
  SmallDatabase& BackedUp(palmdb::PalmTime time) {
    return Then([time](palmdb::PalmDatabase& db) { return db.SetBackupDate(time), true; });
  }
  SmallDatabase& ModificationNumber(std::uint32_t number) {
    return Then([number](palmdb::PalmDatabase& db) { return db.SetModificationNumber(number), true; });
  }
  SmallDatabase& UniqueIdSeed(std::uint32_t seed) {
    return Then([seed](palmdb::PalmDatabase& db) { return db.SetUniqueIdSeed(seed), true; });
  }
  SmallDatabase& NextRecordListId(std::uint32_t id) {
    return Then([id](palmdb::PalmDatabase& db) { return db.SetNextRecordListId(id), true; });
  }
  SmallDatabase& AppInfo(Bytes data) {
    return Then([data = std::move(data)](palmdb::PalmDatabase& db) { return db.SetAppInfo(data); });
  }
  SmallDatabase& SortInfo(Bytes data) {
    return Then([data = std::move(data)](palmdb::PalmDatabase& db) { return db.SetSortInfo(data); });
  }
  // A record at the end, with a new unique id.
  SmallDatabase& Record(Bytes data, std::uint8_t attributes = 0) {
    return Then([data = std::move(data), attributes](palmdb::PalmDatabase& db) {
      std::uint32_t id = 0;
      return db.AddRecordWithNewId(id, data, attributes, 0xFFFF, true);
    });
  }
  // A record at the end with the unique id given.
  SmallDatabase& Record(std::uint32_t uniqueId, Bytes data, std::uint8_t attributes) {
    return Then([uniqueId, data = std::move(data), attributes](palmdb::PalmDatabase& db) {
      return db.AddRecord(uniqueId, data, attributes, 0xFFFF, true);
    });
  }
  SmallDatabase& Resource(std::string type, std::uint16_t id, Bytes data) {
    return Then([type = std::move(type), id, data = std::move(data)](palmdb::PalmDatabase& db) mutable {
      return db.AddResource(type, id, data, false, false);
    });
  }

  // Creates the file (which must not exist) and writes the database; false
  // when the library refuses any step.
  bool Write() const {
    palmdb::PalmDatabase db(path_, kind_);
    if (!db.Open(true, true, false)) return false;
    for (const auto& step : steps_) {
      if (!step(db)) return false;
    }
    return db.Close();
  }

 private:
  SmallDatabase& Then(std::function<bool(palmdb::PalmDatabase&)> step) {
    steps_.push_back(std::move(step));
    return *this;
  }

  std::string path_;
  palmdb::PalmDatabaseKind kind_;
  std::vector<std::function<bool(palmdb::PalmDatabase&)>> steps_;
};

}  // namespace testsupport
