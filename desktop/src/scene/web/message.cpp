/*
 * Sorts the texts a courseware page posts into typed messages and flags. decode parses the text,
 * resolves "href" to a path inside the courseware, then branches on "type": most branches set a
 * message, while "pointer" sets just a flag. Text from the page that ends up in an error goes
 * through first_characters, which bounds its length.
 */
#include "scene/web/message.h"

#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/text.h"
#include "scene/web_address.h"

namespace scene::web {

namespace {

namespace kit = quro_core::kit;
namespace web_address = quro_core::scene::web_address;

// Missing, null and array data all count as no data; the caller decides whether that drops the
// message or is acceptable.
std::optional<nlohmann::json> posted_data(const nlohmann::json& json) {
  auto found = json.find("data");
  if (found == json.end() || !found->is_object()) return std::nullopt;
  return *found;
}

}  // namespace

// Walks whole UTF-8 sequences so that the cut does not split a character. A sequence length of 0
// is stepped over as one byte, which keeps the loop advancing, and the final min covers a last
// sequence that claims more bytes than the text has.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    const std::size_t length = kit::utf8_sequence_length(text, offset);
    offset += length == 0 ? 1 : length;
  }
  return std::string(text.substr(0, std::min(offset, text.size())));
}

std::optional<Posted> decode(std::string_view text, const quro_core::scene::model::WebKind& kind, std::string_view address) {
  auto parsed = kit::parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& json = *parsed;
  auto type = json.find("type");
  if (type == json.end() || !type->is_string()) return std::nullopt;
  const std::string& name = type->get_ref<const std::string&>();
  // An href that is missing or not a string leaves the path empty without dropping the message.
  std::optional<std::string> path;
  if (auto href = json.find("href"); href != json.end() && href->is_string()) {
    path = web_address::relative(kind, web_address::scope(address), href->get_ref<const std::string&>());
  }
  Posted posted;
  if (name == "state") {
    auto id = json.find("id");
    // A negative or fractional id fails this test and drops the message, as does an id given as a
    // string.
    if (id == json.end() || !id->is_number_unsigned()) return std::nullopt;
    posted.message = message::State{id->get<std::uint64_t>(), posted_data(json), std::move(path)};
  } else if (name == "error") {
    auto text_member = json.find("message");
    std::string said = text_member != json.end() && text_member->is_string() ? text_member->get<std::string>()
                                                                             : std::string(kPageError);
    posted.message = message::Error{first_characters(said, kErrorCharacters)};
  } else if (name == "connect") {
    posted.connect = true;
    auto pages = json.find("pages");
    // A page count matters only together with "turn"; otherwise pages stays 0, which means the
    // page is not a deck.
    if (quro_core::kit::json_access::flag(json, "turn") && pages != json.end() && pages->is_number_unsigned()) {
      posted.pages = pages->get<std::uint64_t>();
    }
    posted.message = message::Connect{false, posted_data(json), std::move(path)};
  } else if (name == "pointer") {
    // The message stays empty here, so a caller has to test it before reading it.
    posted.pointer = true;
  } else if (name == "commit") {
    if (auto data = posted_data(json)) {
      posted.message = message::Commit{std::move(*data), std::move(path)};
    } else {
      posted.message = message::Error{std::string(kBadCommit)};
    }
  } else if (name == "record") {
    auto data = posted_data(json);
    if (!data) return std::nullopt;
    posted.message = message::Record{std::move(*data)};
  } else {
    return std::nullopt;
  }
  return posted;
}

}  // namespace scene::web
