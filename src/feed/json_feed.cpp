// JSON Feed 1.0 and 1.1. Every member is checked for its type before use: a feed with a number
// where a text belongs loses that field, not the whole feed.
#include "feed/formats.hpp"
#include "feed/xml_input.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feed {
namespace {

using nlohmann::json;

std::string textOf(const json& value) {
  if (!value.is_string()) {
    return {};
  }
  return utils::RepairUtf8(value.get_ref<const std::string&>());
}

const json* member(const json& object, const char* key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string textMember(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr ? textOf(*value) : std::string();
}

// "https://jsonfeed.org/version/1.1"; the bare numbers "1", "1.0" and "1.1" are also seen.
bool isFeedVersion(const json& version) {
  if (!version.is_string()) {
    return false;
  }
  const std::string& v = version.get_ref<const std::string&>();
  if (v.rfind("https://jsonfeed.org/version/", 0) == 0 || v.rfind("http://jsonfeed.org/version/", 0) == 0) {
    return true;
  }
  return !v.empty() && v.size() <= 8 && v.find_first_not_of("0123456789.") == std::string::npos &&
         v[0] != '.';
}

std::optional<std::string> authorOf(const json& item) {
  // 1.1 has a list of authors; 1.0 had one author object.
  if (const json* authors = member(item, "authors"); authors != nullptr && authors->is_array()) {
    for (const json& a : *authors) {
      if (a.is_object()) {
        return textMember(a, "name");
      }
    }
  }
  if (const json* author = member(item, "author"); author != nullptr && author->is_object()) {
    return textMember(*author, "name");
  }
  return std::nullopt;
}

// A relative link is resolved against the address the feed was read from, as in an XML feed; an
// absolute one stays as written, blanks around it included.
std::string linkOf(std::string link, const std::string& feedUrl) {
  const std::string_view reference = url::WithoutOuterBlanks(link);
  if (reference.empty() || feedUrl.empty() || url::HasScheme(reference)) {
    return link;
  }
  return utils::RepairUtf8(url::Resolve(feedUrl, reference));
}

Item readItem(const json& j, const std::string& url) {
  Item item;
  item.title = textMember(j, "title");
  item.description = textMember(j, "summary");
  item.link = linkOf(textMember(j, "url"), url);
  if (const json* date = member(j, "date_published"); date != nullptr && date->is_string()) {
    item.published = ParseDate(date->get_ref<const std::string&>());
  }
  item.authorName = authorOf(j);
  std::string image = textMember(j, "image");
  if (image.empty()) {
    image = textMember(j, "banner_image");
  }
  if (!image.empty()) {
    item.imageUrl = std::move(image);
  }
  if (const json* tags = member(j, "tags"); tags != nullptr && tags->is_array()) {
    for (const json& tag : *tags) {
      if (tag.is_string()) {
        item.categories.push_back(textOf(tag));
      }
    }
  }
  if (const json* attachments = member(j, "attachments"); attachments != nullptr && attachments->is_array()) {
    for (const json& a : *attachments) {
      if (a.is_object()) {
        item.enclosures.push_back(textMember(a, "url"));
      }
    }
  }
  return item;
}

// The members of an item that readItem reads; the others are passed over unbuilt.
bool isReadMember(std::string_view key) {
  for (const std::string_view read : {"title", "summary", "url", "date_published", "authors", "author",
                                      "image", "banner_image", "tags", "attachments"}) {
    if (key == read) {
      return true;
    }
  }
  return false;
}

// No feed nests more than a few levels; a deeper value is no feed.
constexpr std::size_t maxDepth = 256;

// Reads the document as the parser goes, keeping of it only the version, and of each item the
// members that readItem reads: an item is built as a value of its own, read when it ends, and
// dropped. A member given twice counts with its last value, as in a whole document.
class FeedReader : public nlohmann::json_sax<json> {
 public:
  FeedReader(const std::string& url, std::size_t maxItems) : url_(url), maxItems_(maxItems) {}

  bool null() override { return Add(json(nullptr)); }
  bool boolean(bool value) override { return Add(json(value)); }
  bool number_integer(number_integer_t value) override { return Add(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Add(json(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) override { return Add(json(value)); }
  bool string(string_t& value) override { return Add(json(std::move(value))); }
  bool binary(binary_t& value) override { return Add(json(std::move(value))); }
  bool start_object(std::size_t /*size*/) override { return Open(json::object()); }
  bool start_array(std::size_t /*size*/) override { return Open(json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    frames_.back().key = std::move(name);
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

  bool IsFeed() const { return sawObject_ && isFeedVersion(version_); }
  std::vector<Item>& Items() { return items_; }
  bool TooLarge() const { return tooLarge_; }

 private:
  enum class Role { top, items, item, inItem, skipped };
  struct Frame {
    Role role;
    json* value = nullptr;  // what is built, for the item and what is inside it
    std::string key{};      // of the member being read, in an object
  };

  // Where a container that starts here goes.
  Role RoleOfNext(bool array) const {
    if (frames_.empty()) {
      return Role::top;
    }
    const Frame& f = frames_.back();
    switch (f.role) {
      case Role::top:
        return f.key == "items" && array ? Role::items : Role::skipped;
      case Role::items:
        return items_.size() < maxItems_ ? Role::item : Role::skipped;
      case Role::item:
        return isReadMember(f.key) ? Role::inItem : Role::skipped;
      case Role::inItem:
        return Role::inItem;
      case Role::skipped:
        break;
    }
    return Role::skipped;
  }

  bool Spend() {
    if (++nodes_ > maxItemNodes) {
      tooLarge_ = true;
      return false;
    }
    return true;
  }

  // Puts value in the container being built and gives where it now is.
  json* Place(json value) {
    Frame& parent = frames_.back();
    if (parent.value->is_object()) {
      json& slot = (*parent.value)[parent.key];
      slot = std::move(value);
      return &slot;
    }
    parent.value->push_back(std::move(value));
    return &parent.value->back();
  }

  bool Add(json value) {
    if (frames_.empty()) {
      return false;  // a document that is no object is no feed
    }
    const Frame& f = frames_.back();
    if (f.role == Role::top) {
      if (f.key == "version") {
        version_ = std::move(value);
      } else if (f.key == "items") {
        items_.clear();  // "items" given again, and no list: the last one counts
      }
      return true;
    }
    if (f.role == Role::items || f.role == Role::skipped || (f.role == Role::item && !isReadMember(f.key))) {
      return true;
    }
    if (!Spend()) {
      return false;
    }
    Place(std::move(value));
    return true;
  }

  bool Open(json container) {
    if (frames_.size() >= maxDepth) {
      return false;
    }
    const bool object = container.is_object();
    const Role role = RoleOfNext(!object);
    if (role == Role::top) {
      if (!object) {
        return false;
      }
      sawObject_ = true;
      frames_.push_back({role});
      return true;
    }
    if (frames_.back().role == Role::top && frames_.back().key == "items") {
      items_.clear();  // "items" given again: the last one counts, a list or not
    }
    if (role == Role::item) {
      if (!object) {
        frames_.push_back({Role::skipped});  // only objects are items
        return true;
      }
      nodes_ = 1;
      item_ = json::object();
      frames_.push_back({role, &item_});
      return true;
    }
    if (role == Role::inItem) {
      if (!Spend()) {
        return false;
      }
      frames_.push_back({role, Place(std::move(container))});
      return true;
    }
    frames_.push_back({role});
    return true;
  }

  bool Close() {
    const Role role = frames_.back().role;
    frames_.pop_back();
    if (role == Role::item) {
      items_.push_back(readItem(item_, url_));
      item_ = json();
    }
    return true;
  }

  const std::string& url_;
  std::size_t maxItems_;
  std::vector<Frame> frames_;
  json version_;
  json item_;
  std::size_t nodes_ = 0;
  std::vector<Item> items_;
  bool sawObject_ = false;
  bool tooLarge_ = false;
};

}  // namespace

utils::Result<std::vector<Item>> readJsonFeed(std::string_view body, const std::string& url) {
  try {
    FeedReader reader(url, maxItems);
    // Invalid UTF-8 would make the parser refuse the whole feed over one byte.
    const std::string repaired = isCleanUtf8(body) ? std::string() : utils::RepairUtf8(body);
    const std::string_view text = repaired.empty() ? body : std::string_view(repaired);
    const bool read = json::sax_parse(text.begin(), text.end(), &reader);
    if (reader.TooLarge()) {
      return utils::Error(fmt::format("feed too large: an item holds more than {} values", maxItemNodes));
    }
    if (!read || !reader.IsFeed()) {
      return utils::Error(std::string(unknownFormat));
    }
    return std::move(reader.Items());
  } catch (const std::exception&) {
    // Only memory exhaustion can get here; a feed that cannot be read is simply not a feed.
    return utils::Error(std::string(unknownFormat));
  }
}

}  // namespace feed
