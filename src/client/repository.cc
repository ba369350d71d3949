// Add-on repositories and repository installs in the public add-on namespace.
#include "client/repository.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apis/registry.h"
#include "apis/v1alpha1.h"
#include "base/error.h"
#include "base/format.h"
#include "client/access.h"
#include "client/catalogue.h"
#include "client/conflict_retry.h"
#include "client/quib_client.h"
#include "codec/json.h"
#include "codec/yaml.h"
#include "log/logger.h"

namespace addon::client {

namespace {

namespace v1 = apis::v1alpha1;

std::string PublicNamespace() { return std::string(v1::kPublicNamespace); }

// Compares name and namespace only. The reference has a third member, left empty in the wanted
// value of an update, and a difference there does not count.
bool SameReference(const v1::AddonRepositoryRef& a, const v1::AddonRepositoryRef& b) {
  return a.name == b.name && a.namespace_ == b.namespace_;
}

// The marker counts by the presence of its key; its value is not looked at. An update relies on
// this, as it adds the annotation with an empty value.
bool HasUserChangeMarker(const v1::AddonRepositoryInstall& install) {
  return install.metadata.annotations.contains(v1::kSkipManagedRepositoryUpdateAnnotation);
}

// The failed read of the repository an install is to reference.
base::Error RepositoryReadError(base::Error err, const std::string& name) {
  // Supplies two wordings, one for a repository that doesn't exist and one for other failed reads.
  // Create and update both come here, so a wrong repository name reads the same in either.
  return WrapReadOfExisting(std::move(err), base::Sprintf("the add-on repository %s doesn't exist", name),
                            base::Sprintf("unable to read the add-on repository %s", name));
}

// The namespace restriction is applied here, not in the list functions below, which take whatever
// list options their caller passes.
clusterclient::ListOptions PublicListOptions() {
  clusterclient::ListOptions options;
  options.namespace_ = PublicNamespace();
  return options;
}

// A repository file exported from a cluster carries what its server set; a create must not
// send those (a resourceVersion is refused outright), so they go, as kubectl create drops them.
void DropServerSetFields(codec::Json& object) {
  // Edits the caller's object in place. The whole status goes, as it reports what the cluster saw
  // and is no part of the request.
  object.erase("status");
  auto metadata = object.find("metadata");
  // Without a metadata object there is nothing more to strip, and erasing by key needs an object.
  if (metadata == object.end() || !metadata->is_object()) return;
  // Only these five keys go; name, namespace, labels and annotations stay as the file has them.
  for (const char* key : {"resourceVersion", "uid", "creationTimestamp", "generation", "managedFields"}) {
    metadata->erase(key);
  }
}

}  // namespace

// ---- Second forms ----

base::Error RegisterAddonRepositoryWithClusterClient(clusterclient::Client& client,
                                                     const RegisterRepositoryOptions& options) {
  // Reads the file, picks one document, creates it and waits until it can be read back. The create
  // takes name and namespace from the document while the wait takes them from options, so the
  // caller must make sure that both agree, or the wait looks for another object.
  base::Result<std::string> content = GetContentFromInputFile(options.ConfigFile);
  if (!content) return base::Wrap(content.error(), "unable to get add-on repository configuration");

  // The object is built from the file's first AddonRepository document, the one whose name and
  // namespace the facade has checked; other documents must never be created in its place.
  base::Result<std::vector<codec::yaml::Node>> documents = codec::yaml::ParseDocuments(*content);
  // A file that does not parse ends here, before anything has been sent.
  if (!documents) return documents.error();
  std::optional<codec::Json> json;
  // Documents are converted in file order and the loop stops at the first match. In a file holding
  // a Secret, an AddonRepository and a ConfigMap, the first two are converted and the third is
  // not, so a conversion error matters only up to and including the match.
  for (const codec::yaml::Node& document : *documents) {
    base::Result<codec::Json> value = codec::yaml::NodeToJSON(document, codec::yaml::Mode::kKube, false);
    if (!value) return value.error();
    // A kind of another type is simply another document (comparing never throws).
    if (value->is_object() && value->contains("kind") && value->at("kind") == "AddonRepository") {
      json = std::move(*value);
      break;
    }
  }
  // Reached with an empty file as well as with one that holds other kinds only.
  if (!json) return base::Errorf("no AddonRepository document found in %s", options.ConfigFile);
  // Decoded first for its name, and so that a known field of the wrong type fails here.
  v1::AddonRepository repository;
  // A base::Error tests true when it holds a failure, while a base::Result tests true on success;
  // the checks in these functions read accordingly. The decoded repository supplies name and
  // namespace below but is not the body that is sent.
  if (base::Error err = FromJSON(*json, repository)) return err;

  // The document goes as the user wrote it, keys this program does not know included (a field
  // of a newer platform), and the server is asked to refuse the keys it does not know either,
  // so that a misspelt field fails with the server's own words instead of being dropped.
  constexpr apis::TypeEntry entry = apis::EntryOf<v1::AddonRepository>();
  // This comes after decoding and changes the raw document only. The two assignments after it then
  // take API version and kind from the registry entry, so an apiVersion in the file is replaced,
  // whatever it says, and a missing one is filled in.
  DropServerSetFields(*json);
  (*json)["apiVersion"] = entry.APIVersion();
  (*json)["kind"] = std::string(entry.kind);
  const clusterclient::CreateOptions strict{.field_validation = "Strict"};
  if (base::Result<codec::Json> created =
          client.CreateObject(entry, *json, repository.metadata.name, repository.metadata.namespace_, strict);
      !created) {
    return base::Wrapf(created.error(), "failed to register the add-on repository %s", repository.metadata.name);
  }

  // Only existence is awaited: the repository's readiness is the controller's business.
  v1::AddonRepository created;
  if (base::Error err = client.GetResource(created, options.Name, options.Namespace, {}, &kRepositoryPoll)) {
    return base::Wrapf(err, "unable to get the AddonRepository %s under namespace %s", options.Name, options.Namespace);
  }
  return base::Ok();
}

// Sends the deletion and then blocks until the object is gone, so outside a dry run success means
// that the repository no longer exists, not merely that its deletion was requested.
base::Error DeleteAddonRepositoryWithClient(clusterclient::Client& client,
                                            const DeleteAddonRepositoryOptions& options) {
  const std::string ns = PublicNamespace();
  log::V(9).Infof("Deleting AddonRepository %s", options.Name);
  v1::AddonRepository repository;
  // Name and namespace are all that is filled in. They identify the object, so it need not be read
  // first, and a missing repository shows up as an error of the delete call.
  repository.metadata.name = options.Name;
  repository.metadata.namespace_ = ns;
  if (base::Error err = client.DeleteResource(repository)) {
    return base::Wrapf(err, "failed to delete AddonRepository %s under namespace %s", options.Name, ns);
  }
  // A dry run deleted nothing and waits for nothing.
  if (client.dry_run() != nullptr) return base::Ok();
  log::Infof("Waiting for deleting AddonRepository %s under namespace %s", options.Name, ns);
  // Unlike a failed delete, a failed wait returns its error unwrapped; name and namespace are then
  // found in the log line only.
  if (base::Error err = client.WaitForResourceDeletion(repository, options.Name, ns, {}, &kRepositoryPoll)) {
    log::Infof("Failed to delete AddonRepository %s under namespace %s", options.Name, ns);
    return err;
  }
  return base::Ok();
}

// A cluster without repositories gives an empty vector, not an error; only a failed list call
// fails.
base::Result<std::vector<AddonRepositoryInfo>> GetAddonRepositoryObjects(
    clusterclient::Client& client, const clusterclient::ListOptions& list_options) {
  v1::AddonRepositoryList list;
  if (base::Error err = client.ListResources(list, list_options)) {
    return base::Fail(base::Wrap(err, "unable to get list of AddonRepositories"));
  }
  std::vector<AddonRepositoryInfo> rows;
  rows.reserve(list.items.size());
  for (const v1::AddonRepository& item : list.items) {
    // The row is filled by position, so the values must follow the member order Name, Namespace,
    // Version, URL. All four are strings, and a swapped pair would still compile.
    rows.push_back(AddonRepositoryInfo{item.metadata.name, item.metadata.namespace_, item.spec.version,
                                       item.spec.fetch.imgpkg_bundle.image_url});
  }
  return rows;
}

// Reads once, without poll options, so it does not wait for a repository that is still to appear.
// Create and update use it as their existence check and pass its wrapped error to
// RepositoryReadError.
base::Result<v1::AddonRepository> DescribeAddonRepositoryWithClient(clusterclient::Client& client,
                                                                    const DescribeAddonRepositoryOptions& options) {
  v1::AddonRepository repository;
  if (base::Error err = client.GetResource(repository, options.Name, PublicNamespace())) {
    return base::Fail(base::Wrapf(err, "unable to get AddonRepository with name %s", options.Name));
  }
  return repository;
}

// Builds the object in memory without contacting the server. Install and referenced repository
// both get the public namespace. No managed-by label is set, so CheckDefaultAddonRepository is
// false for the result and an update would not mark it unless the label is added later.
v1::AddonRepositoryInstall composeAddonRepositoryInstallObject(const std::string& name,
                                                               const std::string& repository_name) {
  v1::AddonRepositoryInstall install;
  install.metadata.name = name;
  install.metadata.namespace_ = PublicNamespace();
  install.spec.addon_repository_ref.name = repository_name;
  install.spec.addon_repository_ref.namespace_ = PublicNamespace();
  return install;
}

// Waits for existence alone: the object read is thrown away and its conditions are not examined.
// The interval is the shared repository one, while the caller chooses the timeout.
base::Error WaitForAddonRepositoryInstall(clusterclient::Client& client, const std::string& name,
                                          const std::string& namespace_, clusterclient::Duration timeout) {
  log::Infof("Waiting for AddonRepositoryInstall '%s' in namespace '%s' to be created...", name, namespace_);
  const clusterclient::PollOptions poll{kRepositoryPoll.interval, timeout};
  v1::AddonRepositoryInstall install;
  return client.GetResource(install, name, namespace_, {}, &poll);
}

base::Error CreateAddonRepoInstallWithClient(clusterclient::Client& client, const CreateARIOptions& options) {
  log::V(9).Infof("Checking AddonRepository %s exists\n", options.RepositoryName);
  // Checked before the create, so that a misspelt repository name fails here instead of leaving an
  // install that points at nothing. The check also runs in a dry run, which returns only after the
  // create call.
  if (auto repository = DescribeAddonRepositoryWithClient(client, {options.RepositoryName}); !repository) {
    return RepositoryReadError(repository.error(), options.RepositoryName);
  }
  v1::AddonRepositoryInstall install = composeAddonRepositoryInstallObject(options.Name, options.RepositoryName);
  if (base::Error err = client.CreateResource(install, options.Name, PublicNamespace())) {
    return base::Wrapf(err, "failed to create AddonRepositoryInstall %s", options.Name);
  }
  // A dry run created nothing to wait for.
  if (client.dry_run() != nullptr) return base::Ok();
  return WaitForAddonRepositoryInstall(client, options.Name, PublicNamespace(), kRepositoryInstallCreateTimeout);
}

// Has the same shape as the repository deletion: delete by name and namespace, stop there in a dry
// run, otherwise block until the object is gone. Here a failed wait is wrapped with the install's
// name and namespace.
base::Error DeleteARIWithClient(clusterclient::Client& client, const DeleteARIOptions& options) {
  const std::string ns = PublicNamespace();
  log::V(9).Infof("Deleting AddonRepositoryInstall %s", options.Name);
  v1::AddonRepositoryInstall install;
  install.metadata.name = options.Name;
  install.metadata.namespace_ = ns;
  if (base::Error err = client.DeleteResource(install)) {
    return base::Wrapf(err, "failed to initiate deletion of AddonRepositoryInstall %s in namespace %s", options.Name,
                       ns);
  }
  if (client.dry_run() != nullptr) return base::Ok();
  log::Infof("Waiting for AddonRepositoryInstall %s to be deleted...", options.Name);
  if (base::Error err = client.WaitForResourceDeletion(install, options.Name, ns, {}, &kRepositoryPoll)) {
    return base::Wrapf(err, "AddonRepositoryInstall %s in namespace %s was not deleted within the timeout period",
                       options.Name, ns);
  }
  log::V(4).Infof("Successfully deleted AddonRepositoryInstall %s", options.Name);
  return base::Ok();
}

// Gives the text for the Ready column of one install. Problems do not fail the row: they go to
// warnings, which the caller owns and flushes, and the row still gets a status.
std::string GetRepositoryInstallStatus(const v1::AddonRepositoryInstall& install, RowWarnings* warnings) {
  const std::string& name = install.metadata.name;
  // No conditions list at all means the controller has not reported yet; an empty one is a
  // report without a Ready condition.
  if (!install.status.conditions) {
    // The warning comes in two wordings, one naming this install and one with a placeholder for
    // use with the plural; row records which install it concerns.
    Warn(warnings, {.one = "no status or conditions found for the AddonRepositoryInstall " + name,
                    .many = "no status or conditions found for %s",
                    .plural = "AddonRepositoryInstalls",
                    .row = name});
    return std::string(kNotReady);
  }
  // The dereference relies on the check above: the conditions list is known to be present here,
  // though it may be empty.
  return ParseConditionsOf(*install.status.conditions, v1::kReadyCondition, warnings, "AddonRepositoryInstalls", name);
}

base::Result<std::vector<InstalledAddonRepoInfo>> GetInstalledAddonRepoObjects(
    clusterclient::Client& client, const clusterclient::ListOptions& list_options) {
  v1::AddonRepositoryInstallList list;
  if (base::Error err = client.ListResources(list, list_options)) {
    return base::Fail(base::Wrap(err, "unable to get the list of installed AddonRepositories"));
  }
  std::vector<InstalledAddonRepoInfo> rows;
  rows.reserve(list.items.size());
  // One collector serves all rows, so it has to live outside the loop and be flushed after it.
  RowWarnings warnings;
  for (const v1::AddonRepositoryInstall& item : list.items) {
    // Filled by position: Name, Namespace, AddonRepoName, Ready. The status call may add a warning
    // to the collector while the row is being built.
    rows.push_back(InstalledAddonRepoInfo{item.metadata.name, item.metadata.namespace_,
                                          item.spec.addon_repository_ref.name,
                                          GetRepositoryInstallStatus(item, &warnings)});
  }
  // Must come after the last row and before the return, when the warnings of all rows are known.
  warnings.Flush();
  return rows;
}

// Returns the whole object, not a summary, because update copies it, edits the copy and sends that
// back, and both update and reset use it as the first read of their retry cycle.
base::Result<v1::AddonRepositoryInstall> DescribeInstalledRepoWithClient(clusterclient::Client& client,
                                                                         const DescribeInstalledRepoOptions& options) {
  v1::AddonRepositoryInstall install;
  if (base::Error err = client.GetResource(install, options.Name, PublicNamespace())) {
    return base::Fail(base::Wrapf(err, "when getting defaultAddonRepositoryInstall with name %s", options.Name));
  }
  return install;
}

// The label must be present and hold exactly the platform's value. An install without the label,
// or with another value, counts as the user's own.
bool CheckDefaultAddonRepository(const v1::AddonRepositoryInstall& install) {
  auto it = install.metadata.labels.find(v1::kManagedByLabel);
  return it != install.metadata.labels.end() && it->second == kPlatformManagedValue;
}

// Points an install at another repository. Both objects are read first, then three callbacks tell
// WriteRetryingConflicts how to compare, recognise and write the change.
base::Error UpdateRepositoryInstallWithClient(clusterclient::Client& client,
                                              const UpdateRepositoryInstallOptions& options) {
  log::V(9).Infof("Checking AddonRepository %s exists\n", options.RepositoryName);
  // The result is kept, as its metadata becomes the new reference. Reading it first means that a
  // wrong repository name is reported before the install is looked up.
  base::Result<v1::AddonRepository> repository = DescribeAddonRepositoryWithClient(client, {options.RepositoryName});
  if (!repository) return RepositoryReadError(repository.error(), options.RepositoryName);
  base::Result<v1::AddonRepositoryInstall> install = DescribeInstalledRepoWithClient(client, {options.Name});
  if (!install) {
    return base::Wrapf(install.error(), "when getting the installed add-on repository %s", options.Name);
  }
  // Taken from the repository actually read, so the namespace is the one the object has. The third
  // member stays empty and is neither compared nor written.
  const v1::AddonRepositoryRef wanted{repository->metadata.name, repository->metadata.namespace_, {}};
  ReadModifyWrite<v1::AddonRepositoryInstall> change;
  // Points into the local install, which must therefore outlive the WriteRetryingConflicts call
  // below.
  change.first = &*install;
  // The reference is what the update changes; the managed-by label decides whether the marker
  // is set, so a change of either since the read means that someone else acted meanwhile.
  change.unchanged = [](const v1::AddonRepositoryInstall& first, const v1::AddonRepositoryInstall& fresh) {
    return SameReference(first.spec.addon_repository_ref, fresh.spec.addon_repository_ref) &&
           CheckDefaultAddonRepository(first) == CheckDefaultAddonRepository(fresh);
  };
  // Tells whether a fresh read already holds the wanted state. With repo-b wanted, a
  // platform-managed install that references repo-b but lacks the marker is not done, as the
  // platform could still move it back; a user's own install with the same reference is.
  change.done = [&](const v1::AddonRepositoryInstall& fresh) {
    return SameReference(fresh.spec.addon_repository_ref, wanted) &&
           (!CheckDefaultAddonRepository(fresh) || HasUserChangeMarker(fresh));
  };
  change.write = [&](const v1::AddonRepositoryInstall& read) {
    // The edit is made on a copy of the object passed in, not on the first read, so other people's
    // changes that came with a fresh read are kept.
    v1::AddonRepositoryInstall updated = read;
    // The platform keeps its own install pointed at its default repository unless the user
    // has changed it; the marker tells it to leave the user's choice alone.
    if (CheckDefaultAddonRepository(updated)) {
      // Not a statement without effect: operator[] on the map inserts the key with an empty value
      // when it is absent and leaves an existing value alone. Presence is all that
      // HasUserChangeMarker tests.
      updated.metadata.annotations[v1::kSkipManagedRepositoryUpdateAnnotation];
    }
    // Name and namespace are assigned one by one; copying wanted as a whole would also clear the
    // reference's third member.
    updated.spec.addon_repository_ref.name = wanted.name;
    updated.spec.addon_repository_ref.namespace_ = wanted.namespace_;
    // The record carries the resource version it was read with, so a concurrent change is
    // refused instead of being overwritten.
    return client.UpdateResource(updated, updated.metadata.name, updated.metadata.namespace_);
  };
  // The callbacks hold client and wanted by reference and change.first is a pointer to a local, so
  // the change must not be kept beyond this call.
  return WriteRetryingConflicts(client, change);
}

// Takes the marker off an install and leaves its repository reference as it is. Pointing the
// install back at the default repository is then up to the platform.
base::Error ResetRepositoryInstallWithClient(clusterclient::Client& client,
                                             const ResetRepositoryInstallOptions& options) {
  base::Result<v1::AddonRepositoryInstall> install = DescribeInstalledRepoWithClient(client, {options.Name});
  if (!install) return base::Wrapf(install.error(), "when getting the AddonRepositoryInstall %s", options.Name);
  // Without the marker there is nothing to take away. A second reset straight after a successful
  // one ends here too, unless the marker has been set again.
  if (!HasUserChangeMarker(*install)) {
    return base::Errorf(
        "the AddonRepositoryInstall %s is not for standard packages, or the repository has not been updated so "
        "there is no reset",
        options.Name);
  }
  codec::Json patch = codec::Json::object();
  // The subscripts create the nested objects on the way, giving metadata, annotations and the
  // marker key with the value null. In a JSON merge patch null deletes that key, and annotations
  // the patch does not name stay.
  patch["metadata"]["annotations"][v1::kSkipManagedRepositoryUpdateAnnotation] = nullptr;
  // Encoded once, before the write callback is set up, so a repeated attempt sends the same text.
  base::Result<std::string> text = codec::EncodeJSON(patch);
  if (!text) return base::Wrap(text.error(), "failed to marshal AddonRepositoryInstall reset patch");
  // The patch removes the marker whatever else the install holds; should the server refuse it
  // with a conflict all the same, it is sent again while the marker is there.
  ReadModifyWrite<v1::AddonRepositoryInstall> change;
  change.first = &*install;
  // The first read is ignored on purpose: a reference changed in the meantime does not matter to
  // this patch. This test and done are exact opposites, so a fresh read satisfies one or the
  // other, never both.
  change.unchanged = [](const v1::AddonRepositoryInstall&, const v1::AddonRepositoryInstall& fresh) {
    return HasUserChangeMarker(fresh);
  };
  change.done = [](const v1::AddonRepositoryInstall& fresh) { return !HasUserChangeMarker(fresh); };
  change.write = [&](const v1::AddonRepositoryInstall& read) {
    // The call gets a copy, so read stays as it was. The change itself is in the patch text, not
    // in this object.
    v1::AddonRepositoryInstall target = read;
    return client.PatchResource(target, read.metadata.name, read.metadata.namespace_, *text,
                                clusterclient::kMergePatchType);
  };
  if (base::Error err = WriteRetryingConflicts(client, change)) {
    return base::Wrapf(err, "failed to reset AddonRepositoryInstall %s", options.Name);
  }
  return base::Ok();
}

// ---- QuibClient operations ----

base::Error QuibClient::RegisterAddonRepository(RegisterRepositoryOptions options) const {
  // The first argument is the context for a failure to get the client; the lambda does the work
  // once there is one. It captures options by reference, which holds because options is this
  // function's own by-value parameter and lives until the return.
  return withClusterClient(
      base::Sprintf("unable to get cluster client while registering add-on repository %s under namespace %s",
                    options.Name, options.Namespace),
      [&](clusterclient::Client& client) { return RegisterAddonRepositoryWithClusterClient(client, options); });
}

base::Error QuibClient::DeleteAddonRepository(DeleteAddonRepositoryOptions options) const {
  return withClusterClient(
      base::Sprintf("unable to get cluster client while deleting AddonRepository %s", options.Name),
      [&](clusterclient::Client& client) { return DeleteAddonRepositoryWithClient(client, options); });
}

base::Result<std::vector<AddonRepositoryInfo>> QuibClient::ListAddonRepositories() const {
  // The lambda returns a Result here and an Error in the operations above; withClusterClient hands
  // either back. Nothing is captured, as the list options are built inside and restrict the list
  // to the public namespace.
  return withClusterClient("when listing addon repositories", [](clusterclient::Client& client) {
    return GetAddonRepositoryObjects(client, PublicListOptions());
  });
}

base::Result<v1::AddonRepository> QuibClient::DescribeAddonRepository(DescribeAddonRepositoryOptions options) const {
  return withClusterClient(
      base::Sprintf("when getting addonRepository with name %s", options.Name),
      [&](clusterclient::Client& client) { return DescribeAddonRepositoryWithClient(client, options); });
}

base::Error QuibClient::CreateAddonRepoInstall(CreateARIOptions options) const {
  return withClusterClient(
      base::Sprintf("unable to get cluster client while creating a new add-on repository install %s", options.Name),
      [&](clusterclient::Client& client) { return CreateAddonRepoInstallWithClient(client, options); });
}

base::Error QuibClient::DeleteAddonRepositoryInstall(DeleteARIOptions options) const {
  return withClusterClient(
      base::Sprintf("unable to get cluster client while deleting AddonRepositoryInstall %s", options.Name),
      [&](clusterclient::Client& client) { return DeleteARIWithClient(client, options); });
}

base::Result<std::vector<InstalledAddonRepoInfo>> QuibClient::ListInstalledAddonRepos() const {
  // Warnings about installs without a usable status are flushed inside this call, before the rows
  // reach the caller.
  return withClusterClient("when listing addon repository installs", [](clusterclient::Client& client) {
    return GetInstalledAddonRepoObjects(client, PublicListOptions());
  });
}

base::Result<v1::AddonRepositoryInstall> QuibClient::DescribeInstalledRepo(DescribeInstalledRepoOptions options) const {
  return withClusterClient(
      "unable to get cluster client while getting the installed addon repository",
      [&](clusterclient::Client& client) { return DescribeInstalledRepoWithClient(client, options); });
}

base::Error QuibClient::ResetRepositoryInstall(ResetRepositoryInstallOptions options) const {
  // The name is put into the client error here, while the errors of the reset itself name the
  // install on their own.
  return withClusterClient(
      base::Sprintf("unable to get cluster client while resetting AddonRepositoryInstall %s", options.Name),
      [&](clusterclient::Client& client) { return ResetRepositoryInstallWithClient(client, options); });
}

base::Error QuibClient::UpdateRepositoryInstall(UpdateRepositoryInstallOptions options) const {
  return withClusterClient(
      base::Sprintf("unable to get cluster client while updating add-on repository install %s", options.Name),
      [&](clusterclient::Client& client) { return UpdateRepositoryInstallWithClient(client, options); });
}

}  // namespace addon::client
