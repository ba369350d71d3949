/*
 * Stores feature flags as a JSON object in one file and reads them back. A client holds just the
 * path, so each lookup opens, reads and decodes the file again and sees what was last written.
 * Both lookups go through GetFeatureFlags and pass on its errors. Writing replaces the whole file,
 * so a caller that wants to change one flag must pass the others too.
 */
#include "localconfig/features.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "codec/json.h"

namespace addon::localconfig::features {

namespace {

base::Result<std::map<std::string, std::string>> DecodeFlags(const std::string& data) {
  auto value = codec::ParseJSON(data);
  if (!value) return base::Fail(value.error());
  std::map<std::string, std::string> flags;
  // A file holding just null counts as having no flags, as Go decodes null into a map.
  if (value->is_null()) return flags;
  if (!value->is_object()) {
    return base::Fail(
        base::Errorf("json: cannot unmarshal %s into Go value of type map[string]string", codec::GoKindName(*value)));
  }
  for (const auto& [name, flag] : value->items()) {
    // One value that is not text fails the whole file: with {"a":"1","b":true}, even a lookup of
    // "a" returns an error.
    if (!flag.is_string()) {
      return base::Fail(
          base::Errorf("json: cannot unmarshal %s into Go value of type string", codec::GoKindName(flag)));
    }
    flags[name] = flag.get<std::string>();
  }
  return flags;
}

}  // namespace

// Nothing is opened here, so a missing file first shows up as an error when flags are read.
base::Result<Client> New(const std::string& folder, const std::string& file_name) {
  if (folder.empty()) return base::Fail(base::Error("featureFlagsConfigFolder connot be empty"));
  return Client(base::JoinPath(folder, file_name.empty() ? kDefaultFileName : file_name));
}

base::Error Client::WriteFeatureFlags(const std::map<std::string, std::string>& flags) const {
  codec::Json object = codec::Json::object();
  std::map<std::string, std::string> trimmed;
  // Names that differ only in outer spaces become one, and the last in map order wins: " a" sorts
  // before "a", so the value of "a" is kept.
  for (const auto& [name, value] : flags) trimmed[std::string(base::TrimSpace(name))] = value;
  for (const auto& [name, value] : trimmed) object[name] = value;
  // Encoding comes before the open, because O_TRUNC empties the file: a failed encoding leaves the
  // old flags in place.
  auto encoded = codec::EncodeJSON(object);
  if (!encoded) return base::Wrap(encoded.error(), "failed to parse the feature flags as valid json");

  const std::string& path = featureFlagConfigPath;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return base::Wrap(base::PathError("open", path, errno), "failed to create feature flag file");
  base::Error err;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done; a call interrupted by a
  // signal is repeated.
  while (done < encoded->size()) {
    ssize_t n = ::write(fd, encoded->data() + done, encoded->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = base::PathError("write", path, errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A failing close can mean the data never reached the disk, so it counts as a failed write.
  if (::close(fd) != 0 && !err) err = base::PathError("close", path, errno);
  return base::Wrap(err, "failed to write to feature flag file");
}

base::Result<std::map<std::string, std::string>> Client::GetFeatureFlags() const {
  const std::string& path = featureFlagConfigPath;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::Wrap(base::PathError("open", path, errno), "failed to open feature flag file"));
  base::Result<std::string> data = base::ReadAll(fd, path);
  ::close(fd);
  // The result is checked after the close, so the descriptor is released on failure as well.
  if (!data) return base::Fail(base::Wrap(data.error(), "failed to read feature flag file"));
  auto flags = DecodeFlags(*data);
  if (!flags) return base::Fail(base::Wrap(flags.error(), "failed to unmarshal feature flag json data"));
  return flags;
}

base::Result<bool> Client::IsFeatureFlagEnabled(const std::string& flag) const {
  auto flags = GetFeatureFlags();
  if (!flags) return base::Fail(flags.error());
  return flags->contains(flag);
}

base::Result<std::string> Client::GetFeatureFlag(const std::string& flag) const {
  auto flags = GetFeatureFlags();
  if (!flags) return base::Fail(flags.error());
  auto it = flags->find(flag);
  if (it == flags->end()) return base::Fail(base::Errorf("feature flag %s not set", flag));
  return it->second;
}

}  // namespace addon::localconfig::features
