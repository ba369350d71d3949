// Operations on add-on repositories and repository installs.
#include <optional>
#include <tuple>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "codec/yaml.h"
#include "log/logger.h"
#include "quibctl/quibctl.h"
#include "quibctl/sorted.h"

namespace addon::quibctl {
namespace {

// Holds the two metadata values that RegisterRepository checks before it asks. Either one is an
// empty string when the file leaves it out.
struct RepositoryRef {
  std::string name;
  std::string namespace_;
};

// A missing key and a value that is not a string both give an empty string, so a name written as a
// number is treated as no name at all.
std::string TextMember(const codec::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// The first AddonRepository of a stream of YAML documents, or nullopt when there is none.
// Every document is decoded, so a broken one anywhere makes the file unusable; documents that
// hold nothing are skipped.
base::Result<std::optional<RepositoryRef>> FindAddonRepository(const std::string& content) {
  base::Result<std::vector<codec::yaml::Node>> documents = codec::yaml::ParseDocuments(content);
  if (!documents) return base::Fail(documents.error());
  std::optional<RepositoryRef> found;
  // The loop runs to the end even after a match, since a later document that fails to decode must
  // still refuse the file.
  for (size_t i = 0; i < documents->size(); ++i) {
    base::Result<codec::Json> object = codec::yaml::NodeToJSON((*documents)[i], codec::yaml::Mode::kKube, false);
    if (!object) return base::Fail(object.error());
    if (object->is_null()) continue;
    if (!object->is_object()) {
      // The number is the place among all parsed documents, null ones included, counted from one:
      // index 2 is reported as document 3.
      return base::Fail(base::Errorf("document %d is not a mapping of an object", static_cast<int>(i + 1)));
    }
    // Testing found only here, after the decoding and mapping checks, lets later documents be
    // checked without replacing the first repository: a file with repositories a and b yields a.
    if (found || TextMember(*object, "kind") != "AddonRepository") continue;
    // Set before metadata is looked at, so a repository without metadata still counts as the first
    // one, with an empty name, and a named repository after it is not taken instead.
    found.emplace();
    auto metadata = object->find("metadata");
    if (metadata != object->end() && metadata->is_object()) {
      found->name = TextMember(*metadata, "name");
      found->namespace_ = TextMember(*metadata, "namespace");
    }
  }
  return found;
}

}  // namespace

// Reads and checks the file before confirmedChange is reached, so a file refused here never leads
// to a question. The client receives the name and namespace found here together with the path of
// the file, not its content.
base::Error quibctl::RegisterRepository(const RegisterRepositoryOptions& o) {
  if (o.ConfigFile.empty()) return base::Error("ConfigFile cannot be empty");
  base::Result<std::string> content = base::ReadFile(o.ConfigFile);
  if (!content) return base::Wrapf(content.error(), "unable to read input file: %s ", o.ConfigFile);
  base::Result<std::optional<RepositoryRef>> found = FindAddonRepository(*content);
  if (!found) return base::Wrapf(found.error(), "input file %s is not yaml formatted", o.ConfigFile);
  // The outer dereference opens the Result, the inner one the optional: no repository in the file
  // and a repository without a name end in the same error.
  if (!*found || (*found)->name.empty()) return base::Error("the add-on repository Name cannot be empty");
  const RepositoryRef& repository = **found;
  // No default is filled in: a repository that names no namespace has an empty one here and is
  // refused too.
  if (repository.namespace_ != kPublicAddonNamespace) {
    return base::Errorf("the add-on repository Namespace can only be %s", kPublicAddonNamespace);
  }

  // The lambda captures locals by reference, which holds because confirmedChange calls it before
  // returning. A dry run skips the question and the success message but still makes the client
  // call.
  return confirmedChange(
      o.SkipPrompt,
      base::Sprintf("Registering add-on repository '%s' under namespace '%s'. Are you sure?", repository.name,
                    repository.namespace_),
      [&] {
        return p_.quibClient.RegisterAddonRepository(
            {.Name = repository.name, .Namespace = repository.namespace_, .ConfigFile = o.ConfigFile});
      },
      "The add-on repository '%s' is registered\n", repository.name);
}

// The name goes to the client unchecked. An error from the client is returned as it is, and the
// success message is then not logged.
base::Error quibctl::DeleteAddonRepository(const DeleteAddonRepoOptions& o) {
  return confirmedChange(
      o.SkipPrompt, base::Sprintf("Deleting the add-on repository '%s'. Are you sure?", o.Name),
      [&] { return p_.quibClient.DeleteAddonRepository({.Name = o.Name}); }, "AddonRepository '%s' has been deleted\n",
      o.Name);
}

// Namespace decides first, so b/a comes after a/z. The key must take its element by reference:
// std::tie keeps references to the fields, which would dangle if r were a copy.
base::Result<std::vector<client::AddonRepositoryInfo>> quibctl::GetAddonRepositories() {
  return SortedBy(p_.quibClient.ListAddonRepositories(),
                  [](const client::AddonRepositoryInfo& r) { return std::tie(r.Namespace, r.Name); });
}

base::Result<apis::v1alpha1::AddonRepository> quibctl::DescribeAddonRepo(const DescribeAddonRepositoryOptions& o) {
  return p_.quibClient.DescribeAddonRepository(o);
}

// The question names both the install and the repository it refers to; the success message names
// the install only.
base::Error quibctl::CreateAddonRepoInstall(const CreateAddonRepoInstallOptions& o) {
  return confirmedChange(
      o.SkipPrompt,
      base::Sprintf("Creating add-on repository install '%s' (referencing repo '%s'). Are you sure?", o.Name,
                    o.RepositoryName),
      [&] { return p_.quibClient.CreateAddonRepoInstall({.Name = o.Name, .RepositoryName = o.RepositoryName}); },
      "AddonRepositoryInstall resource '%s' has been created\n", o.Name);
}

base::Error quibctl::DeleteAddonRepositoryInstall(const DeleteAddonRepoInstallOptions& o) {
  return confirmedChange(
      o.SkipPrompt, base::Sprintf("Deleting the add-on repository install '%s'. Are you sure?", o.Name),
      [&] { return p_.quibClient.DeleteAddonRepositoryInstall({.Name = o.Name}); },
      "AddonRepositoryInstall '%s' has been deleted\n", o.Name);
}

// The message says the reset is under way, not finished: it is logged as soon as the client call
// returns without an error, and nothing here waits for the clusters.
base::Error quibctl::ResetInstallRepo(const ResetInstallRepoOptions& o) {
  return confirmedChange(
      o.SkipPrompt,
      base::Sprintf("Resetting installed add-on repository '%s' for all RUVO Clusters. Are you sure?", o.Name),
      [&] { return p_.quibClient.ResetRepositoryInstall({.Name = o.Name}); },
      "AddonRepositoryInstall '%s' is being reset \n", o.Name);
}

base::Error quibctl::UpdateRepoInstall(const UpdateInstallRepoOptions& o) {
  return confirmedChange(
      o.SkipPrompt,
      base::Sprintf("Updating installed add-on repository '%s' for all RUVO Clusters. Are you sure?", o.Name),
      [&] { return p_.quibClient.UpdateRepositoryInstall({.Name = o.Name, .RepositoryName = o.RepositoryName}); },
      "AddonRepositoryInstall '%s' is being updated \n", o.Name);
}

// Same order as GetAddonRepositories. When the client's query fails, SortedBy returns before
// sorting, so its error reaches the caller unchanged.
base::Result<std::vector<client::InstalledAddonRepoInfo>> quibctl::GetInstalledAddonRepos() {
  return SortedBy(p_.quibClient.ListInstalledAddonRepos(),
                  [](const client::InstalledAddonRepoInfo& r) { return std::tie(r.Namespace, r.Name); });
}

base::Result<apis::v1alpha1::AddonRepositoryInstall> quibctl::DescribeInstalledAddonRepo(
    const DescribeInstalledAddonRepoOptions& o) {
  return p_.quibClient.DescribeInstalledRepo(o);
}

}  // namespace addon::quibctl
