/*
 * Turns the parts of a log entry into one line of text. CollectPairs lines up carried values, call
 * pairs, message and error in one flat list of alternating keys and values; Flatten walks that
 * list two at a time, then builds the line. Because the message and a set error come last, they
 * override a "msg" or "error" pair given earlier, though Flatten still checks the earlier one's
 * type.
 */
#include "log/entry.h"

#include <unordered_map>

#include "base/format.h"

namespace addon::log {

Pairs CollectPairs(const Pairs& values, const Pairs& pairs, std::string_view message, const base::Error& err) {
  Pairs all;
  all.reserve(values.size() + pairs.size() + 4);
  all.insert(all.end(), values.begin(), values.end());
  all.insert(all.end(), pairs.begin(), pairs.end());
  all.emplace_back("msg");
  all.emplace_back(message);
  if (err) {
    all.emplace_back("error");
    all.emplace_back(err);
  }
  return all;
}

base::Result<std::string> Flatten(std::string_view prefix, const Pairs& pairs) {
  // An even count keeps pairs[i + 1] below in range.
  if (pairs.size() % 2 != 0) {
    return base::Fail(base::Error("log entry cannot have odd number off keyAndValues"));
  }
  std::string message;
  base::Error err;
  // Keys other than msg and error, in order of first appearance, with their latest value.
  std::vector<std::string> keys;
  // The map has no order, so keys carries it; the pointers refer into pairs, which outlives this
  // call.
  std::unordered_map<std::string, const Value*> latest;
  for (size_t i = 0; i < pairs.size(); i += 2) {
    const Value& key = pairs[i];
    const Value& value = pairs[i + 1];
    if (!key.IsString()) {
      return base::Fail(base::Errorf("WARNING: key is not a string: %s", key.Text()));
    }
    const std::string& name = key.AsString();
    if (name == "msg") {
      if (!value.IsString()) {
        return base::Fail(base::Errorf("WARNING: the msg value is not of type string: %s", value.Text()));
      }
      message = value.AsString();
    } else if (name == "error") {
      if (!value.IsError()) {
        return base::Fail(base::Errorf("WARNING: the error value is not of type error: %s", value.Text()));
      }
      err = value.AsError();
    } else {
      // Repeats keep their first place: a=1, b=2, a=3 yields a with 3, then b with 2.
      auto [it, inserted] = latest.try_emplace(name, &value);
      if (inserted) {
        keys.push_back(name);
      } else {
        it->second = &value;
      }
    }
  }

  std::string out;
  if (!prefix.empty()) {
    out += '[';
    out += prefix;
    out += "] ";
  }
  out += message;
  if (err) {
    if (!message.empty()) out += ": ";
    out += err.Text();
  }
  for (const auto& name : keys) {
    const Value& value = *latest[name];
    auto json = value.JSON();
    if (!json) return base::Fail(base::Wrapf(json.error(), "Failed to marshal %s", value.Text()));
    out += ' ';
    out += name;
    out += '=';
    out += *json;
  }
  // A message that already ends the line gets no second line end.
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

}  // namespace addon::log
