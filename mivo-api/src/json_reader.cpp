#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "json_schema.hpp"
#include "mivo_api/json.hpp"

namespace mivo_api::json {
namespace {

using detail::Field;
using detail::Kind;
using detail::Presence;
using detail::Schema;
using nlohmann::json;

// Iterator over the body that records how far the parser has read, so that our own
// failures carry a line and column like the parser's.
struct TrackingIter {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** last = nullptr;

  reference operator*() const { return *p; }
  TrackingIter& operator++() {
    ++p;
    *last = p;
    return *this;
  }
  TrackingIter operator++(int) {
    TrackingIter old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIter& other) const { return p == other.p; }
};

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "a string";
    case Kind::Bool:
      return "a boolean";
    case Kind::Number:
      return "a number";
    case Kind::TextArray:
      return "an array of strings";
    case Kind::RecordArray:
    case Kind::AnyArray:
      return "an array";
    case Kind::AnyObject:
    case Kind::Record:
      return "an object";
  }
  return "a value";
}

// What the next value must be.
struct Expect {
  bool any = true;
  Kind kind = Kind::AnyObject;
  bool nullable = false;
  const Schema* record = nullptr;
  std::string_view key;  // empty outside a named field
};

struct Frame {
  bool is_object = false;
  const Schema* schema = nullptr;  // object: its record (null: any object)
  std::uint64_t seen = 0;
  int field = -1;  // object: index of the named key being read, -1 unnamed
  Expect element;  // array: expectation for each element
};

class StrictHandler : public nlohmann::json_sax<json> {
 public:
  StrictHandler(std::string_view body, const char** cursor, const Schema* root)
      : body_(body), cursor_(cursor), root_(root) {}

  json take() { return std::move(root_value_); }
  const std::string& error() const { return error_; }

  bool null() override { return value(json(nullptr), ValueType::Null); }
  bool boolean(bool v) override { return value(json(v), ValueType::Bool); }
  bool number_integer(number_integer_t v) override { return value(json(v), ValueType::Number); }
  bool number_unsigned(number_unsigned_t v) override { return value(json(v), ValueType::Number); }
  bool number_float(number_float_t v, const string_t&) override { return value(json(v), ValueType::Number); }
  bool string(string_t& v) override { return value(json(std::move(v)), ValueType::String); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override {
    Expect e = expect();
    if (!e.any && e.kind != Kind::Record && e.kind != Kind::AnyObject) return mismatch(e, "an object");
    if (!push_depth()) return false;
    json* slot = place(json(json::value_t::object));
    refs_.push_back(slot);
    Frame f;
    f.is_object = true;
    f.schema = (!e.any && e.kind == Kind::Record) ? e.record : nullptr;
    frames_.push_back(f);
    return true;
  }

  bool key(string_t& k) override {
    Frame& f = frames_.back();
    f.field = -1;
    if (f.schema != nullptr) {
      const auto& fields = f.schema->fields;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == k) {
          if (f.seen & (std::uint64_t{1} << i)) return fail("duplicate key \"" + k + "\"");
          f.seen |= std::uint64_t{1} << i;
          f.field = static_cast<int>(i);
          break;
        }
      }
    }
    member_ = &(*refs_.back())[k];
    return true;
  }

  bool end_object() override {
    const Frame& f = frames_.back();
    if (f.schema != nullptr) {
      const auto& fields = f.schema->fields;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].presence == Presence::Required && !(f.seen & (std::uint64_t{1} << i))) {
          return fail("missing key \"" + std::string(fields[i].key) + "\" in " + std::string(f.schema->name));
        }
      }
    }
    frames_.pop_back();
    refs_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    Expect e = expect();
    if (!e.any && e.kind != Kind::TextArray && e.kind != Kind::RecordArray && e.kind != Kind::AnyArray) {
      return mismatch(e, "an array");
    }
    if (!push_depth()) return false;
    json* slot = place(json(json::value_t::array));
    refs_.push_back(slot);
    Frame f;
    if (!e.any && e.kind == Kind::TextArray) {
      f.element = Expect{false, Kind::Text, false, nullptr, e.key};
    } else if (!e.any && e.kind == Kind::RecordArray) {
      f.element = Expect{false, Kind::Record, false, e.record, e.key};
    }
    frames_.push_back(f);
    return true;
  }

  bool end_array() override {
    frames_.pop_back();
    refs_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error_.empty()) {
      std::string what = ex.what();
      if (auto pos = what.find("] "); what.rfind("[json.exception.", 0) == 0 && pos != std::string::npos) {
        what.erase(0, pos + 2);
      }
      error_ = std::move(what);
    }
    return false;
  }

 private:
  enum class ValueType { Null, Bool, Number, String };

  Expect expect() const {
    if (frames_.empty()) {
      if (root_ == nullptr) return {};
      return Expect{false, Kind::Record, false, root_, {}};
    }
    const Frame& f = frames_.back();
    if (!f.is_object) return f.element;
    if (f.schema == nullptr || f.field < 0) return {};
    const Field& field = f.schema->fields[static_cast<std::size_t>(f.field)];
    return Expect{false, field.kind, field.presence == Presence::Optional, field.record, field.key};
  }

  bool value(json v, ValueType type) {
    Expect e = expect();
    if (!e.any) {
      bool ok = false;
      switch (type) {
        case ValueType::Null:
          ok = e.nullable;
          break;
        case ValueType::Bool:
          ok = e.kind == Kind::Bool;
          break;
        case ValueType::Number:
          ok = e.kind == Kind::Number;
          break;
        case ValueType::String:
          ok = e.kind == Kind::Text;
          break;
      }
      if (!ok) {
        static constexpr std::string_view names[] = {"null", "a boolean", "a number", "a string"};
        return mismatch(e, names[static_cast<int>(type)]);
      }
    }
    place(std::move(v));
    return true;
  }

  json* place(json v) {
    if (refs_.empty()) {
      root_value_ = std::move(v);
      return &root_value_;
    }
    json& parent = *refs_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  bool push_depth() {
    if (frames_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    return true;
  }

  bool mismatch(const Expect& e, std::string_view found) {
    std::string msg = "invalid type: ";
    msg += found;
    msg += ", expected ";
    if (e.kind == Kind::Record && e.record != nullptr) {
      msg += e.record->name;
    } else {
      msg += kind_name(e.kind);
    }
    if (!e.key.empty()) {
      msg += " for key \"";
      msg += e.key;
      msg += '"';
    }
    return fail(msg);
  }

  bool fail(std::string msg) {
    if (!error_.empty()) return false;
    std::size_t offset = static_cast<std::size_t>(*cursor_ - body_.data());
    std::string_view read = body_.substr(0, std::min(offset, body_.size()));
    std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    std::size_t nl = read.rfind('\n');
    std::size_t column = nl == std::string_view::npos ? read.size() : read.size() - nl - 1;
    error_ = std::move(msg) + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    return false;
  }

  std::string_view body_;
  const char** cursor_;
  const Schema* root_;
  json root_value_;
  std::vector<json*> refs_;
  std::vector<Frame> frames_;
  json* member_ = nullptr;
  std::string error_;
};

Expected<json, std::string> run(std::string_view body, const Schema* root) {
  const char* cursor = body.data();
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
    return unexpected(std::string("unexpected byte-order mark at line 1, column 0"));
  }
  StrictHandler handler(body, &cursor, root);
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the end iterator below bounds it
  TrackingIter first{body.data(), &cursor};
  TrackingIter last{body.data() + body.size(), &cursor};
  bool ok = json::sax_parse(first, last, &handler, json::input_format_t::json, true, false);
  if (!ok || !handler.error().empty()) {
    std::string msg = handler.error().empty() ? std::string("invalid JSON") : handler.error();
    return unexpected(std::move(msg));
  }
  return handler.take();
}

}  // namespace

Expected<json, std::string> parse_value(std::string_view body) { return run(body, nullptr); }

namespace detail {
Expected<json, std::string> parse_strict(std::string_view body, const Schema& root) {
  return run(body, &root);
}
}  // namespace detail

}  // namespace mivo_api::json
