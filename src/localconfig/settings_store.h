// The settings store: one key/value store whose values come, in this order of precedence, from
// values set at run time, from the environment, and from a YAML file when one was read.
//
// Keys are case-insensitive; "a.b" reaches key "b" inside the mapping under "a" of the file.
// The environment variable of a key is the key in upper case with every "-" replaced by "_";
// a variable set to the empty text counts as set.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "codec/json.h"

namespace addon::localconfig {

class QUIBConfigReaderWriter {
 public:
  virtual ~QUIBConfigReaderWriter() = default;

  // Starts a fresh store, forgetting every value set before; reads path as YAML when it is not
  // empty ("Error reading configuration file %q" on failure).
  virtual base::Error Init(const std::string& path) = 0;
  // Reads path as YAML and merges its keys over the file values read so far.
  virtual base::Error MergeInConfig(const std::string& path) = 0;
  // The value as text; "Failed to get value for variable %q. ..." when no source holds one.
  virtual base::Result<std::string> Get(const std::string& key) const = 0;
  // Overrides every other source for key.
  virtual void Set(const std::string& key, const std::string& value) = 0;
  virtual void SetMap(const std::map<std::string, std::string>& values) = 0;
  // The value under key as a JSON value (a text for run-time and environment values, the
  // whole subtree for a file value), for a record's FromJSON. An absent key leaves target
  // unchanged and is not an error.
  virtual base::Error UnmarshalKey(const std::string& key, codec::Json& target) const = 0;
};

class quibConfigReaderWriter final : public QUIBConfigReaderWriter {
 public:
  base::Error Init(const std::string& path) override;
  base::Error MergeInConfig(const std::string& path) override;
  base::Result<std::string> Get(const std::string& key) const override;
  void Set(const std::string& key, const std::string& value) override;
  void SetMap(const std::map<std::string, std::string>& values) override;
  base::Error UnmarshalKey(const std::string& key, codec::Json& target) const override;

 private:
  // The value of key from the first source that has one.
  std::optional<codec::Json> Find(const std::string& key) const;

  std::map<std::string, std::string> overrides_;  // keys in lower case
  codec::Json file_ = codec::Json::object();      // keys in lower case at every level
};

// An empty store that serves the environment until Init reads a file.
std::shared_ptr<QUIBConfigReaderWriter> newQUIBConfigReaderWriter();

// The environment variable consulted for key.
std::string EnvVariableForKey(const std::string& key);

}  // namespace addon::localconfig
