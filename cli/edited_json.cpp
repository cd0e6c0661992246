#include "edited_json.h"

#include <set>
#include <vector>

namespace cli {

namespace {

// A JSON key as it may be shown: escaped to ASCII, and cut short when long.
std::string ShownKey(const std::string& key) {
  constexpr std::size_t kMaxShown = 64;
  std::string shown = Json(key).dump(-1, ' ', true, Json::error_handler_t::replace);
  if (shown.size() > kMaxShown) shown = shown.substr(0, kMaxShown - 4) + "...\"";
  return shown;
}

// Reads the text through the parser's events, building nothing: it stops at
// the first array or object too deep, or the first key named twice in one
// object. Text that is not JSON is left for the parse that builds the value
// to find.
class ShapeCheck final : public nlohmann::json_sax<Json> {
 public:
  const std::string& Fault() const { return fault_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return Enter();
  }
  bool key(string_t& key) override {
    if (keys_.back().insert(key).second) return true;
    fault_ = "the key " + ShownKey(key) + " appears twice in one object";
    return false;
  }
  bool end_object() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool Enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    fault_ = "arrays and objects are nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return false;
  }

  int depth_ = 0;
  std::vector<std::set<std::string>> keys_;  // the keys seen in each open object
  std::string fault_;
};

}  // namespace

std::expected<Json, std::string> ParseEditedJson(std::span<const std::uint8_t> bytes) {
  ShapeCheck check;
  // The parser reports a fault through the events, not by throwing: it is
  // called with the events' own object, and parse_error returns false.
  Json::sax_parse(bytes.begin(), bytes.end(), &check);
  if (!check.Fault().empty()) return std::unexpected(check.Fault());
  return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

}  // namespace cli
