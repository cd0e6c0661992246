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

// The bit of a name; nullopt for a name not in the list. Bits without a
// name (0x1000, 0x2000, 0x4000) go by "bit12" to "bit14", so that every
// value has a spelling.
inline std::optional<std::uint16_t> AttributeBit(std::string_view name) {
  for (const AttributeName& a : kAttributeNames) {
    if (a.name == name) return a.bit;
  }
  for (int bit = 12; bit <= 14; ++bit) {
    if (name == "bit" + std::to_string(bit)) return static_cast<std::uint16_t>(1u << bit);
  }
  return std::nullopt;
}

// The names of the bits set in attributes, lowest bit first.
inline std::vector<std::string> AttributeNames(std::uint16_t attributes) {
  std::vector<std::string> names;
  for (int bit = 0; bit < 16; ++bit) {
    const auto mask = static_cast<std::uint16_t>(1u << bit);
    if ((attributes & mask) == 0) continue;
    std::string name = "bit" + std::to_string(bit);
    for (const AttributeName& a : kAttributeNames) {
      if (a.bit == mask) name = a.name;
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace cli
