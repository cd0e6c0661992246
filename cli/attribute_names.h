// The names of a Palm database header's attribute bits, as `set
// --attributes` takes them and `unpack` writes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palmdb/palm_database.h"

namespace cli {

struct AttributeName {
  std::string_view name;
  std::uint16_t bit;
};

inline constexpr std::array kAttributeNames = {
    AttributeName{"resdb", palmdb::dmHdrAttrResDB},
    AttributeName{"readonly", palmdb::dmHdrAttrReadOnly},
    AttributeName{"appinfodirty", palmdb::dmHdrAttrAppInfoDirty},
    AttributeName{"backup", palmdb::dmHdrAttrBackup},
    AttributeName{"oktoinstallnewer", palmdb::dmHdrAttrOKToInstallNewer},
    AttributeName{"resetafterinstall", palmdb::dmHdrAttrResetAfterInstall},
    AttributeName{"copyprevention", palmdb::dmHdrAttrCopyPrevention},
    AttributeName{"stream", palmdb::dmHdrAttrStream},
    AttributeName{"hidden", palmdb::dmHdrAttrHidden},
    AttributeName{"launchabledata", palmdb::dmHdrAttrLaunchableData},
    AttributeName{"recyclable", palmdb::dmHdrAttrRecyclable},
    AttributeName{"bundle", palmdb::dmHdrAttrBundle},
    AttributeName{"open", palmdb::dmHdrAttrOpen},
};

// The name of bit (0 to 15): its name in the list, or "bit12" to "bit14"
// for the bits that have none, so that every value has a spelling.
inline std::string NameOfAttributeBit(int bit) {
  const auto mask = static_cast<std::uint16_t>(1u << bit);
  for (const AttributeName& a : kAttributeNames) {
    if (a.bit == mask) return std::string(a.name);
  }
  return "bit" + std::to_string(bit);
}

// The bit of a name; nullopt for a name that is no bit's.
inline std::optional<std::uint16_t> AttributeBit(std::string_view name) {
  for (int bit = 0; bit < 16; ++bit) {
    if (NameOfAttributeBit(bit) == name) return static_cast<std::uint16_t>(1u << bit);
  }
  return std::nullopt;
}

// The names of the bits set in attributes, lowest bit first.
inline std::vector<std::string> AttributeNames(std::uint16_t attributes) {
  std::vector<std::string> names;
  for (int bit = 0; bit < 16; ++bit) {
    if ((attributes & (1u << bit)) != 0) names.push_back(NameOfAttributeBit(bit));
  }
  return names;
}

}  // namespace cli
