/*
 * Checks applying and creating JSON merge patches on small documents held as text in tables, then
 * applies one very wide patch under a limit on CPU time. The texts are parsed before comparing, so
 * their layout does not matter. Creation is tested in two steps: the patch must have the expected
 * content, and applying it to the original must give back the modified document.
 */
#include "kube/merge_patch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/cpu_clock.h"

namespace addon::kube {
namespace {

using codec::Json;

Json J(const char* text) { return Json::parse(text); }

// Objects merge key by key, null removes a key, and any other value replaces the old one whole,
// arrays included. A null already in the target is left alone, and a null for a key that does not
// exist removes nothing but still leaves its parent objects, as in {"a":{"bb":{}}}.
TEST(MergePatch, ApplyFollowsRfc7386) {
  struct Case {
    const char* target;
    const char* patch;
    const char* result;
  } cases[] = {
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})", R"({})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
      {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
      {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
      {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
      {R"({"metadata":{"labels":{"team":"x","k":"v"},"finalizers":["f1","f2"]}})",
       R"({"metadata":{"labels":{"team":null},"finalizers":["f2"]}})",
       R"({"metadata":{"labels":{"k":"v"},"finalizers":["f2"]}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyMergePatch(J(c.target), J(c.patch)), J(c.result)) << c.target << " + " << c.patch;
  }
}

// A patch holds just the differences, yet a changed array is sent whole: [1,2] to [1,2,3] gives
// all three elements. No modified document contains null, since a patch can express null only as a
// removal.
TEST(MergePatch, CreateThenApplyGivesModified) {
  struct Case {
    const char* original;
    const char* modified;
    const char* patch;
  } cases[] = {
      {R"({"a":1,"b":2})", R"({"a":1,"b":3})", R"({"b":3})"},
      {R"({"a":1,"b":2})", R"({"a":1})", R"({"b":null})"},
      {R"({"a":{"x":1,"y":2}})", R"({"a":{"x":1,"y":2,"z":3}})", R"({"a":{"z":3}})"},
      {R"({"a":[1,2]})", R"({"a":[1,2,3]})", R"({"a":[1,2,3]})"},
      {R"({"a":{"x":1}})", R"({"a":"s"})", R"({"a":"s"})"},
      {R"({"a":1})", R"({"a":1})", R"({})"},
      {R"({"spec":{"v":"1.0","cfg":{"k":"v"}},"status":{}})", R"({"spec":{"v":"2.0","cfg":{"k":"v"}},"status":{}})",
       R"({"spec":{"v":"2.0"}})"},
  };
  for (const Case& c : cases) {
    Json patch = CreateMergePatch(J(c.original), J(c.modified));
    EXPECT_EQ(patch, J(c.patch)) << c.original << " -> " << c.modified;
    EXPECT_EQ(ApplyMergePatch(J(c.original), patch), J(c.modified));
  }
}

// Removing keys one at a time would move every later key each time: 200,000 keys, half of them
// removed, would take tens of seconds.
TEST(MergePatch, WideObjectsApplyInLinearTime) {
  constexpr int kKeys = 200'000;
  Json target = Json::object();
  Json patch = Json::object();
  for (int i = 0; i < kKeys; ++i) {
    std::string key = "key-" + std::to_string(i);
    target[key] = i;
    // Every even key is removed, which spreads the removals over the whole object.
    if (i % 2 == 0) patch[key] = nullptr;
  }
  // key-1 is odd and so survives; it covers replacing a value in the same patch.
  patch["key-1"] = "changed";
  patch["new"] = true;
  auto start = testenv::ThreadCPUClock::now();
  Json result = ApplyMergePatch(target, patch);
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  // 200,000 keys less 100,000 removed plus "new" makes 100,001.
  ASSERT_EQ(result.size(), static_cast<size_t>(kKeys / 2 + 1));
  // key-0 is gone, so key-1 leads; getting a new value must not move it.
  EXPECT_EQ(result.begin().key(), "key-1");
  EXPECT_EQ(result["key-1"], "changed");
  EXPECT_EQ(result["key-3"], 3);
  EXPECT_FALSE(result.contains("key-2"));
  EXPECT_EQ((--result.end()).key(), "new");
  // Sanitizers slow the code down, so the time limit holds only in plain builds.
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 3000);
  }
}

}  // namespace
}  // namespace addon::kube
