// The typed operations of Client: templates over the raw JSON operations, included at the end
// of client.h. Records are decoded into a fresh value first, so a failed read or a record the
// server sent in an unexpected form never leaves the caller's record half-filled.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "apis/capi.h"
#include "apis/meta.h"
#include "apis/registry.h"
#include "base/error.h"
#include "base/format.h"
#include "clusterclient/wait_state.h"
#include "kube/paths.h"
#include "log/logger.h"

namespace addon::clusterclient {

namespace detail {

// The label selector text that matches every label of the set exactly ("k1=v1,k2=v2"). Keys and
// values are checked first, so that a value taken from the command line cannot add
// requirements of its own to the selector.
base::Result<std::string> SelectorFromLabels(const std::map<std::string, std::string>& labels);

// The body of a write: the record with kind and apiVersion from its registry entry, so the
// server never has to guess what it is sent; the caller's record is not touched.
template <apis::RegisteredObject T>
Json EncodeForSend(const T& object) {
  T copy = object;
  apis::SetTypeMeta(copy);
  return ToJSON(copy);
}

// Fills an empty namespace with the context's; the look-up's error comes back unchanged.
inline base::Error DefaultNamespace(Client& client, std::string& ns) {
  if (!ns.empty()) return base::Ok();
  base::Result<std::string> current = client.GetCurrentNamespace();
  if (!current) return current.error();
  ns = *current;
  return base::Ok();
}

// Repeats attempt through the poller until it succeeds; the result is its last error.
inline base::Error PollUntilOk(const Poller& poller, const PollOptions& poll,
                               const std::function<base::Error()>& attempt) {
  base::Result<bool> r = poller.PollImmediateWithGetter<bool>(poll.interval, poll.timeout, [&]() -> base::Result<bool> {
    if (base::Error err = attempt()) return base::Fail(err);
    return true;
  });
  return r ? base::Error() : r.error();
}

// Decodes json into out, replacing it only when decoding succeeded.
template <typename T>
base::Error DecodeInto(const Json& json, T& out) {
  T fresh;
  if (base::Error err = FromJSON(json, fresh)) return err;
  out = std::move(fresh);
  return base::Ok();
}

// The words of a failed create; type_header is the object's own kind and apiVersion as
// apis::meta::TypeHeader writes them.
inline base::Error WrapCreate(base::Error err, const std::string& type_header, const std::string& namespace_,
                              const std::string& name) {
  return base::Wrapf(std::move(err), "error while creating object for %q %s/%s", type_header, namespace_, name);
}

// The name and namespace of a write: the record's own metadata, which is what the server
// stores; the caller's arguments fill in what the record leaves empty.
inline const std::string& Pick(const std::string& own, const std::string& given) { return own.empty() ? given : own; }

}  // namespace detail

template <apis::RegisteredObject T>
base::Error Client::GetResource(T& object, const std::string& name, const std::string& namespace_,
                                const PostVerify<T>& check, const PollOptions* poll) {
  std::string ns = namespace_;
  if (base::Error err = detail::DefaultNamespace(*this, ns)) return err;
  // A name that cannot be a path segment never becomes valid: refuse it before any wait.
  if (base::Error err = kube::CheckTarget(name, ns, true)) return err;
  constexpr apis::TypeEntry entry = apis::EntryOf<T>();
  WaitState ignored;
  auto read = [&](WaitState& state) -> base::Error {
    base::Result<Json> json = RawGet(entry, name, ns);
    if (!json) {
      state = ReadFailureState(json.error());
      return json.error();
    }
    state = ReadinessState(*json);
    if (base::Error err = detail::DecodeInto(*json, object)) return err;
    if (check) return check(object);
    return base::Ok();
  };
  if (poll == nullptr) return read(ignored);
  // Nothing acts on an object that was never stored: waiting for it would only run out of time.
  if (std::optional<Json> written = DryRunWritten(entry, name, ns)) return detail::DecodeInto(*written, object);
  log::V(4).Infof("waiting for resource %s of type %s to be up and running", name, entry.PrintedTypeName());
  return poller().PollWatched(poll->interval, poll->timeout, WaitSubject(entry.kind, name, ns),
                              check ? "ready" : "present", read);
}

template <apis::RegisteredList L>
base::Error Client::GetResourceList(L& list, const std::string& cluster_name, const std::string& namespace_,
                                    const PostVerify<L>& check, const PollOptions* poll) {
  std::string ns = namespace_;
  if (base::Error err = detail::DefaultNamespace(*this, ns)) return err;
  if (base::Error err = kube::CheckNamespace(ns)) return err;
  base::Result<std::string> selector =
      detail::SelectorFromLabels({{std::string(apis::capi::kClusterNameLabel), cluster_name}});
  if (!selector) return selector.error();
  constexpr apis::TypeEntry entry = apis::EntryOf<L>();
  auto read = [&]() -> base::Error {
    base::Result<Json> json = RawList(entry, ns, *selector);
    if (!json) return json.error();
    if (base::Error err = detail::DecodeInto(*json, list)) return err;
    if (check) return check(list);
    return base::Ok();
  };
  if (poll == nullptr) return read();
  log::V(4).Infof("waiting for resources type %s to be up and running", entry.PrintedTypeName());
  return detail::PollUntilOk(poller(), *poll, read);
}

template <apis::RegisteredList L>
base::Error Client::ListResources(L& list, const ListOptions& options) {
  constexpr apis::TypeEntry entry = apis::EntryOf<L>();
  auto list_once = [&]() -> base::Error {
    base::Result<std::string> selector = detail::SelectorFromLabels(options.match_labels);
    if (!selector) return selector.error();
    base::Result<Json> json = RawList(entry, options.namespace_, *selector);
    if (!json) return json.error();
    return detail::DecodeInto(*json, list);
  };
  return base::Wrapf(list_once(), "failed to list %v", entry.PrintedTypeName());
}

template <apis::RegisteredObject T>
base::Error Client::CreateResource(T& object, const std::string& name, const std::string& namespace_) {
  constexpr apis::TypeEntry entry = apis::EntryOf<T>();
  auto create = [&]() -> base::Error {
    base::Result<Json> json =
        RawCreate(entry, detail::Pick(object.metadata.namespace_, namespace_), detail::EncodeForSend(object), {});
    if (!json) return json.error();
    return detail::DecodeInto(*json, object);
  };
  return detail::WrapCreate(create(), apis::meta::TypeHeader(object.type_meta), namespace_, name);
}

template <apis::RegisteredObject T>
base::Error Client::UpdateResource(T& object, const std::string& name, const std::string& namespace_) {
  constexpr apis::TypeEntry entry = apis::EntryOf<T>();
  auto update = [&]() -> base::Error {
    base::Result<Json> json =
        RawUpdate(entry, detail::Pick(object.metadata.name, name), detail::Pick(object.metadata.namespace_, namespace_),
                  detail::EncodeForSend(object));
    if (!json) return json.error();
    return detail::DecodeInto(*json, object);
  };
  std::string header = apis::meta::TypeHeader(object.type_meta);
  // Callers print the same words for a failed update as for a failed create.
  return base::Wrapf(update(), "error while creating object for %q %s/%s", header, namespace_, name);
}

template <apis::RegisteredObject T>
base::Error Client::PatchResource(T& object, const std::string& name, const std::string& namespace_,
                                  const std::string& patch, const std::string& patch_type, const PollOptions* poll) {
  constexpr apis::TypeEntry entry = apis::EntryOf<T>();
  if (base::Error err = kube::CheckTarget(name, namespace_, true)) {
    return base::Wrapf(err, "error reading %q %s/%s", apis::meta::TypeHeader(object.type_meta), namespace_, name);
  }
  auto read_and_patch = [&]() -> base::Error {
    std::string header = apis::meta::TypeHeader(object.type_meta);
    base::Result<Json> current = RawGet(entry, name, namespace_);
    base::Error err = current ? detail::DecodeInto(*current, object) : current.error();
    if (err) return base::Wrapf(err, "error reading %q %s/%s", header, namespace_, name);
    header = apis::meta::TypeHeader(object.type_meta);
    base::Result<Json> patched = RawPatch(entry, detail::Pick(object.metadata.name, name),
                                          detail::Pick(object.metadata.namespace_, namespace_), patch_type, patch);
    err = patched ? detail::DecodeInto(*patched, object) : patched.error();
    return base::Wrapf(err, "error while applying patch for %q %s/%s", header, namespace_, name);
  };
  if (poll == nullptr) return read_and_patch();
  log::V(6).Infof("Applying patch to resource %s of type %s ...", name, entry.PrintedTypeName());
  return detail::PollUntilOk(poller(), *poll, read_and_patch);
}

template <apis::RegisteredObject T>
base::Error Client::DeleteResource(const T& object) {
  constexpr apis::TypeEntry entry = apis::EntryOf<T>();
  base::Result<Json> answer = RawDelete(entry, object.metadata.name, object.metadata.namespace_);
  return base::Wrapf(answer ? base::Error() : answer.error(), "failed to delete %v", entry.PrintedTypeName());
}

template <apis::RegisteredObject T>
base::Error Client::WaitForResourceDeletion(T& object, const std::string& name, const std::string& namespace_,
                                            const PostVerify<T>& check, const PollOptions* poll) {
  if (poll == nullptr) return base::Error("missing pollOptions");
  std::string ns = namespace_;
  if (base::Error err = detail::DefaultNamespace(*this, ns)) return err;
  if (base::Error err = kube::CheckTarget(name, ns, true)) return err;
  // A dry run deleted nothing: there is nothing to wait for.
  if (dry_run() != nullptr) return base::Ok();
  constexpr apis::TypeEntry entry = apis::EntryOf<T>();
  log::V(4).Infof("waiting for %s resource of type %s to be deleted", name, entry.PrintedTypeName());
  auto read = [&](WaitState& state) -> base::Error {
    base::Result<Json> json = RawGet(entry, name, ns);
    if (!json) {
      if (base::IsNotFound(json.error())) return base::Ok();
      state = ReadFailureState(json.error());
      return json.error();
    }
    state = DeletionState(*json);
    if (base::Error err = detail::DecodeInto(*json, object)) return err;
    if (check) {
      if (base::Error err = check(object)) return err;
    }
    return base::Error("resource is still present");
  };
  return poller().PollWatched(poll->interval, poll->timeout, WaitSubject(entry.kind, name, ns), "deleted", read);
}

template <apis::RegisteredObject T, typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, PostVerify<T>> && std::constructible_from<PostVerify<T>, F>)
base::Error Client::GetResource(T& object, const std::string& name, const std::string& namespace_, F&& check,
                                const PollOptions* poll) {
  return GetResource(object, name, namespace_, PostVerify<T>(std::forward<F>(check)), poll);
}

template <apis::RegisteredList L, typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, PostVerify<L>> && std::constructible_from<PostVerify<L>, F>)
base::Error Client::GetResourceList(L& list, const std::string& cluster_name, const std::string& namespace_, F&& check,
                                    const PollOptions* poll) {
  return GetResourceList(list, cluster_name, namespace_, PostVerify<L>(std::forward<F>(check)), poll);
}

template <apis::RegisteredObject T, typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, PostVerify<T>> && std::constructible_from<PostVerify<T>, F>)
base::Error Client::WaitForResourceDeletion(T& object, const std::string& name, const std::string& namespace_,
                                            F&& check, const PollOptions* poll) {
  return WaitForResourceDeletion(object, name, namespace_, PostVerify<T>(std::forward<F>(check)), poll);
}

}  // namespace addon::clusterclient
