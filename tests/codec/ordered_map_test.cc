#include "codec/ordered_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json.h"
#include "common/cpu_clock.h"

namespace addon::codec {
namespace {

using Map = OrderedMap<std::string, int>;

std::vector<std::string> KeysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// A plain model of the map: members in order, found by a search.
struct Model {
  std::vector<std::pair<std::string, int>> members;

  int* Find(std::string_view key) {
    for (auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
};

void ExpectSame(Model& model, const Map& map, const std::string& when) {
  ASSERT_EQ(map.size(), model.members.size()) << when;
  size_t i = 0;
  for (const auto& [key, value] : map) {
    ASSERT_EQ(key, model.members[i].first) << when;
    ASSERT_EQ(value, model.members[i].second) << when;
    ++i;
  }
  for (const auto& [key, value] : model.members) {
    auto it = map.find(key);
    ASSERT_NE(it, map.end()) << when << ": " << key;
    ASSERT_EQ(it->second, value) << when << ": " << key;
  }
}

// Random additions, replacements and erasures, through the sizes where the index comes and
// goes, checked against the model after every step.
TEST(OrderedMapTest, AgreesWithAPlainSearchThroughRandomChanges) {
  std::mt19937 random(7);
  Map map;
  Model model;
  for (int step = 0; step < 6000; ++step) {
    // Keys from a small pool, so that additions meet present keys and erasures find them.
    std::string key = "k" + std::to_string(random() % 48);
    std::string when = "step " + std::to_string(step);
    switch (random() % 6) {
      case 0:
      case 1: {
        bool added = map.emplace(key, step).second;
        EXPECT_EQ(added, model.Find(key) == nullptr) << when;
        if (added) model.members.emplace_back(key, step);
        break;
      }
      case 2:
        map[key] = step;
        if (int* v = model.Find(key)) {
          *v = step;
        } else {
          model.members.emplace_back(key, step);
        }
        break;
      case 3: {
        size_t erased = map.erase(key);
        auto it = std::find_if(model.members.begin(), model.members.end(), [&](auto& m) { return m.first == key; });
        EXPECT_EQ(erased, it == model.members.end() ? 0u : 1u) << when;
        if (it != model.members.end()) model.members.erase(it);
        break;
      }
      case 4:
        if (!model.members.empty()) {
          // A range from the middle.
          size_t from = random() % model.members.size();
          size_t to = from + random() % (model.members.size() - from + 1);
          map.erase(map.begin() + static_cast<ptrdiff_t>(from), map.begin() + static_cast<ptrdiff_t>(to));
          model.members.erase(model.members.begin() + static_cast<ptrdiff_t>(from),
                              model.members.begin() + static_cast<ptrdiff_t>(to));
        }
        break;
      case 5:
        EXPECT_EQ(map.contains(key), model.Find(key) != nullptr) << when;
        EXPECT_EQ(map.count(std::string_view(key)), model.Find(key) == nullptr ? 0u : 1u) << when;
        break;
    }
    ExpectSame(model, map, when);
    if (HasFatalFailure()) return;
  }
}

TEST(OrderedMapTest, CopiesMovesAndSwapsKeepTheirIndex) {
  Map a;
  for (int i = 0; i < 100; ++i) a["key" + std::to_string(i)] = i;
  Map copy = a;
  Map moved = std::move(a);
  Map swapped;
  swapped["other"] = 1;
  swapped.swap(copy);
  for (const Map* m : {&moved, &swapped}) {
    ASSERT_EQ(m->size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(m->at("key" + std::to_string(i)), i);
    EXPECT_FALSE(m->contains("other"));
  }
  EXPECT_EQ(copy.at("other"), 1);
  EXPECT_EQ(copy.size(), 1u);
  // Adding to a copy leaves the original alone.
  Map grown = moved;
  grown["key100"] = 100;
  EXPECT_TRUE(grown.contains("key100"));
  EXPECT_FALSE(moved.contains("key100"));
  EXPECT_TRUE(grown != moved);
  grown.erase("key100");
  EXPECT_TRUE(grown == moved);
  grown.clear();
  EXPECT_TRUE(grown.empty());
  EXPECT_FALSE(grown.contains("key1"));
}

TEST(OrderedMapTest, LooksUpByAnyTextAndThrowsForAMissingKey) {
  Map map{{"b", 1}, {"a", 2}, {"b", 3}};  // the first "b" stays, as in emplace
  EXPECT_EQ(KeysOf(map), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(map.at("b"), 1);
  EXPECT_EQ(map.at(std::string_view("a")), 2);
  EXPECT_EQ(map.find(std::string("a"))->second, 2);
  EXPECT_THROW(map.at("c"), std::out_of_range);
  EXPECT_EQ(std::as_const(map)["a"], 2);
  // Keys with NUL bytes are keys like any other.
  map[std::string("x\0y", 3)] = 9;
  EXPECT_FALSE(map.contains("x"));
  EXPECT_EQ(map.at(std::string_view("x\0y", 3)), 9);
}

// Growing moves the members: an argument that refers to one of them is taken before.
TEST(OrderedMapTest, AddingAMemberMadeFromAnotherOneSurvivesGrowth) {
  Json object = Json::object();
  for (int i = 0; i < 64; ++i) object["k" + std::to_string(i)] = std::string(40, static_cast<char>('a' + i % 26));
  auto& members = object.get_ref<Json::object_t&>();
  while (members.size() < members.capacity()) members.emplace("filler" + std::to_string(members.size()), nullptr);
  const Json& source = members.at("k3");
  members.emplace(source.get_ref<const std::string&>(), source);
  EXPECT_EQ(members.at(std::string(40, 'd')), std::string(40, 'd'));
}

TEST(OrderedMapTest, JsonObjectsKeepInsertionOrderAndNlohmannSemantics) {
  Json j = Json::parse(R"({"z":1,"a":2,"z":3})");  // the library's own parser
  EXPECT_EQ(j.dump(), R"({"z":3,"a":2})");
  j["m"] = {{"y", 1}, {"x", 2}};
  j.erase("z");
  EXPECT_EQ(j.dump(), R"({"a":2,"m":{"y":1,"x":2}})");
  j.update(Json{{"m", 0}, {"b", 1}});
  EXPECT_EQ(j.dump(), R"({"a":2,"m":0,"b":1})");
  EXPECT_TRUE(j.contains("b"));
  EXPECT_EQ(j.value("missing", 5), 5);
  EXPECT_NE(Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"b":2,"a":1})"));  // order counts
  EXPECT_THROW((void)j.at("missing"), Json::out_of_range);
}

// With a search of the earlier keys per key, 200,000 keys cost tens of seconds; the bound
// leaves a wide margin over the fraction of a second this takes.
TEST(OrderedMapTest, TwoHundredThousandKeysCostLinearTime) {
  constexpr int kKeys = 200'000;
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back("app.example.com/label-" + std::to_string(i));
  auto start = testenv::ThreadCPUClock::now();
  Json object = Json::object();
  for (const std::string& key : keys) object[key] = 1;
  size_t found = 0;
  for (const std::string& key : keys) found += object.contains(key) && object.at(key) == 1 ? 1 : 0;
  for (int i = kKeys - 1; i >= kKeys - 1000; --i) object.erase(keys[static_cast<size_t>(i)]);  // from the end
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  EXPECT_EQ(found, static_cast<size_t>(kKeys));
  EXPECT_EQ(object.size(), static_cast<size_t>(kKeys - 1000));
  EXPECT_EQ(object.begin().key(), keys[0]);
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 3000);
  }
}

}  // namespace
}  // namespace addon::codec
