// The HTTPS cluster client: one kube::Transport (one kept-alive TLS connection) per client. Paths
// come straight from the registry entries, so a client costs one kubeconfig read and one
// GET /version to make, and nothing else: the addon client makes a fresh one for every operation.
#include "clusterclient/client.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "apis/core.h"
#include "base/env.h"
#include "base/format.h"
#include "base/strings.h"
#include "kube/kubeconfig.h"
#include "kube/limits.h"
#include "kube/paths.h"
#include "kube/rest_config.h"
#include "kube/transport.h"
#include "log/logger.h"

namespace addon::clusterclient {

using namespace std::chrono_literals;

namespace {

// The intervals are the pause between attempts and the time-outs the whole budget. With the
// defaults, a server that refuses at once is tried about every 10 s for 300 s before the client
// gives up.
constexpr Duration kDefaultGetClientInterval = 10s;
constexpr Duration kDefaultGetClientTimeout = 300s;
// The budget for look-ups that wait for an object, such as secrets and packages, when the options
// give none: 30 minutes.
constexpr Duration kDefaultOperationTimeout = 1800s;
constexpr Duration kSecretPollInterval = 5s;
constexpr Duration kPackagePollInterval = 5s;
constexpr Duration kPackageInstallPollInterval = 10s;
constexpr Duration kDefaultPackageInstallTimeout = 1500s;
// How long the connection probe may run past the connection budget.
constexpr Duration kLastProbeGrace = 1s;

// Every cluster client allows itself 200 requests per second with bursts of 200.
constexpr double kClientQPS = 200;
// Both limits are set on the REST settings of each new transport, so they hold per client and are
// not shared between two clients of the same process.
constexpr int kClientBurst = 200;

// Set to "1", the client sends one request at a time even over HTTP/2.
constexpr std::string_view kSequentialReadsVariable = "ADDON_SEQUENTIAL_READS";

// Zero stands for "not set", so a caller cannot ask for a wait of zero: OrDefault(0s, 300s) gives
// 300 s, while OrDefault(20s, 300s) keeps 20 s.
Duration OrDefault(Duration d, Duration fallback) { return d == Duration::zero() ? fallback : d; }

// The transport's own source location is passed on, so a log line points at the place in the
// transport that wrote it and not at this adapter.
void TransportLog(int verbosity, const std::string& line, const std::source_location& where) {
  log::V(verbosity).Info(log::Message(line, where));
}

// One connection attempt: REST settings of the config's current context, the transport, and a
// GET /version that proves the server answers, within probe_deadline.
base::Result<std::unique_ptr<kube::Transport>> ConnectOnce(const kube::Config& config, base::Clock* clock,
                                                           const std::optional<Duration>& request_timeout,
                                                           Duration probe_deadline) {
  // No overrides are needed, because Connect has already put the requested context into the config
  // it passes.
  base::Result<kube::RestConfig> rest = kube::BuildRestConfig(config, kube::ConfigOverrides{});
  if (!rest) return base::Fail(base::Wrap(rest.error(), "Unable to set up rest config due to "));
  rest->qps = kClientQPS;
  rest->burst = kClientBurst;
  // One option drives both limits of the REST settings. When it is absent, both keep what
  // BuildRestConfig chose.
  if (request_timeout) {
    rest->request_timeout = *request_timeout;
    rest->timeout = *request_timeout;
  }
  kube::TransportOptions options;
  options.clock = clock;
  options.log = TransportLog;
  // Reads that could go together go one after another: for comparing the two, and a way out
  // should a server or proxy mishandle concurrent streams.
  options.concurrent = base::Getenv(std::string(kSequentialReadsVariable)) != "1";
  base::Result<std::unique_ptr<kube::Transport>> transport = kube::Transport::New(*rest, options);
  if (!transport) return base::Fail(base::Wrap(transport.error(), "Error getting controller client due to "));
  kube::Request request;
  request.path = "/version";
  // The deadline belongs to this probe alone; later requests made on the same transport do not
  // inherit it.
  request.deadline = probe_deadline;
  base::Result<kube::Response> response = (*transport)->Call(request);
  base::Error err = response ? base::Error() : response.error();
  if (!err) {
    // An answer is not enough to count as connected. The body must parse within the size limit and
    // be an object, so an HTML page from a proxy, or a JSON list, makes the attempt fail like a
    // refused connection.
    base::Result<Json> version = codec::ParseJSON(response->body, kube::kMaxResponseBodyBytes);
    if (!version) {
      err = version.error();
    } else if (!version->is_object()) {
      err = base::Error("the server's version answer is not a JSON object");
    }
  }
  if (err) return base::Fail(base::Wrap(err, "Failed to invoke API on cluster "));
  // The transport that passed the probe is the one handed on, so later requests run with exactly
  // the settings that were just proved to work.
  return std::move(*transport);
}

// Each caller reads the file afresh, so the look-ups below see a kubeconfig that was changed after
// Connect, while the transport keeps the settings it was built with.
base::Result<kube::Config> LoadConfigFile(const std::string& path) {
  base::Result<kube::Config> config = kube::LoadKubeconfigFile(path);
  if (config) kube::ResolveLocalPaths(*config);
  return config;
}

// The client that talks to a real API server. It is usable only after Connect has succeeded,
// because the raw operations dereference transport_ without a test; NewClient hands out no client
// before that. The typed look-ups add polling, namespaces and kubeconfig reads on top of the raw
// operations.
class HttpsClient final : public Client {
 public:
  // A poller given in the options is borrowed and must outlive the client; without one the client
  // makes and owns its own. Zero durations are replaced by the defaults here, so the members hold
  // the values really used. Only a server-side dry run sets the flag that marks writes; NewClient
  // deals with the other modes by wrapping the client.
  HttpsClient(std::string kubeconfig_path, std::string context, const Options& options,
              std::optional<kube::LoadingRules> loading_rules)
      : kubeconfig_path_(std::move(kubeconfig_path)),
        current_context_(std::move(context)),
        owned_poller_(options.poller == nullptr ? std::optional<Poller>(NewPoller()) : std::nullopt),
        poller_(options.poller != nullptr ? options.poller : &*owned_poller_),
        config_loading_rules_(std::move(loading_rules)),
        get_client_interval_(OrDefault(options.get_client_interval, kDefaultGetClientInterval)),
        get_client_timeout_(OrDefault(options.get_client_timeout, kDefaultGetClientTimeout)),
        operation_timeout_(OrDefault(options.operation_timeout, kDefaultOperationTimeout)),
        request_timeout_(options.request_timeout),
        server_dry_run_(options.dry_run != nullptr && options.dry_run->mode() == DryRunMode::kServer) {}

  // Must succeed once before any request is made. The kubeconfig is read once, outside the poll,
  // so a file that cannot be read fails at once and only the connection itself is retried.
  base::Error Connect() {
    base::Result<kube::Config> config = LoadConfigFile(kubeconfig_path_);
    if (!config) return base::Wrap(config.error(), "unable to read kube config");
    // The requested context is applied to the copy in memory only; the file is never written.
    if (!current_context_.empty()) config->current_context = current_context_;
    // The poll tests its time-out between attempts only; bounding each probe by what is left
    // of it (and a second more for the last attempt) keeps a server that accepts and never
    // answers from holding the command past the connection budget.
    base::Clock& clock = poller_->clock();
    // Taken from the poller's clock and not the system's, so that the time left is measured on the
    // same clock the poll waits on.
    auto start = clock.Now();
    base::Result<std::unique_ptr<kube::Transport>> transport =
        poller_->PollImmediateWithGetter<std::unique_ptr<kube::Transport>>(
            get_client_interval_, get_client_timeout_, [&]() {
              // With the default 300 s, an attempt that begins at 290 s gets 10 s plus the grace,
              // 11 s in all. Past the end the difference would be negative, so it is raised to
              // zero and the attempt still gets 1 s.
              auto left = std::chrono::duration_cast<Duration>(get_client_timeout_ - (clock.Now() - start));
              Duration deadline = std::max(left, Duration::zero()) + kLastProbeGrace;
              // The transport's rate limiter waits on the poller's clock, so a test clock
              // covers every wait.
              return ConnectOnce(*config, &clock, request_timeout_, deadline);
            });
    if (!transport) return base::Wrap(transport.error(), "unable to get client");
    // Set only after a successful probe; on failure the member stays null and the error is
    // returned instead.
    transport_ = std::move(*transport);
    return base::Ok();
  }

  // ---- Raw operations ----

  base::Result<Json> RawGet(const apis::TypeEntry& type, const std::string& name,
                            const std::string& namespace_) override {
    base::Result<kube::Request> request = MakeRequest("GET", type, namespace_, name, true);
    if (!request) return base::Fail(request.error());
    return Send(*request);
  }

  std::vector<base::Result<Json>> RawGetAll(const std::vector<RawRead>& reads, bool stop_at_first_error) override {
    // Three lists work together: answers has a slot for each read, requests holds only those that
    // could be built, and sent maps a request back to its read. If the second of three reads has a
    // bad name and errors do not stop the run, sent is {0, 2}, the second response fills
    // answers[2], and answers[1] keeps the name error.
    std::vector<std::optional<base::Result<Json>>> answers(reads.size());
    std::vector<kube::Request> requests;
    std::vector<size_t> sent;  // the read of each request
    for (size_t i = 0; i < reads.size(); ++i) {
      base::Result<kube::Request> request = MakeRequest("GET", reads[i].type, reads[i].namespace_, reads[i].name, true);
      if (!request) {
        answers[i] = base::Fail(request.error());
        // Only the reads after the bad one are dropped. Those before it are already in requests
        // and are still sent, as they would be if the reads ran one by one.
        if (stop_at_first_error) break;
        continue;
      }
      requests.push_back(std::move(*request));
      sent.push_back(i);
    }
    std::vector<base::Result<kube::Response>> responses = transport_->CallAll(requests, stop_at_first_error);
    // Relies on one response for each request, in the same order. Decoding happens after all
    // requests have run, so a body that does not parse does not hold back later ones; GetResources
    // discards the results after the first failure itself.
    for (size_t k = 0; k < sent.size(); ++k) answers[sent[k]] = Decode(requests[k], std::move(responses[k]));
    std::vector<base::Result<Json>> out;
    out.reserve(reads.size());
    for (std::optional<base::Result<Json>>& answer : answers) {
      // A slot is still empty only when the loop above stopped early. It gets an error here so
      // that the result has as many entries as there were reads, which callers index by position.
      out.push_back(answer ? std::move(*answer)
                           : base::Fail(base::Error("request not sent: an earlier request failed")));
    }
    return out;
  }

  base::Result<Json> RawList(const apis::TypeEntry& type, const std::string& namespace_,
                             const std::string& label_selector) override {
    // An empty name with needs_name false addresses the collection instead of one object.
    base::Result<kube::Request> request = MakeRequest("GET", type, namespace_, "", false);
    if (!request) return base::Fail(request.error());
    // An empty selector adds no query parameter, so the list is not filtered.
    if (!label_selector.empty()) request->query.emplace_back("labelSelector", label_selector);
    return Send(*request);
  }

  base::Result<Json> RawCreate(const apis::TypeEntry& type, const std::string& namespace_, const Json& object,
                               const CreateOptions& options) override {
    // A create is posted to the collection, so the path carries no name; the object's own metadata
    // has to supply it.
    base::Result<kube::Request> request = MakeWrite("POST", type, namespace_, "", false);
    if (!request) return base::Fail(request.error());
    if (!options.field_validation.empty()) request->query.emplace_back("fieldValidation", options.field_validation);
    if (base::Error err = SetBody(*request, object)) return base::Fail(err);
    return Send(*request);
  }

  base::Result<Json> RawUpdate(const apis::TypeEntry& type, const std::string& name, const std::string& namespace_,
                               const Json& object) override {
    // A PUT replaces the stored object as a whole, so the caller must pass the complete object; a
    // field left out is not kept from the old one. RawPatch is the way to change single fields.
    base::Result<kube::Request> request = MakeWrite("PUT", type, namespace_, name, true);
    if (!request) return base::Fail(request.error());
    if (base::Error err = SetBody(*request, object)) return base::Fail(err);
    return Send(*request);
  }

  base::Result<Json> RawPatch(const apis::TypeEntry& type, const std::string& name, const std::string& namespace_,
                              const std::string& patch_type, const std::string& patch) override {
    base::Result<kube::Request> request = MakeWrite("PATCH", type, namespace_, name, true);
    if (!request) return base::Fail(request.error());
    // The patch is sent as the text the caller built, without being parsed here. The content type
    // tells the server how to apply it, for example application/merge-patch+json for a merge
    // patch, so the two must match.
    request->body = patch;
    request->content_type = patch_type;
    return Send(*request);
  }

  base::Result<Json> RawDelete(const apis::TypeEntry& type, const std::string& name,
                               const std::string& namespace_) override {
    base::Result<kube::Request> request = MakeWrite("DELETE", type, namespace_, name, true);
    if (!request) return base::Fail(request.error());
    base::Result<kube::Response> response = transport_->Call(*request);
    if (!response) return base::Fail(response.error());
    // Only a dry run looks at the answer; a deletion that was carried out stays one even when
    // its answer cannot be read.
    if (!server_dry_run_) return Json();
    return Decode(*request, std::move(response));
  }

  // ---- Look-ups ----

  base::Result<std::string> GetSecretValue(const std::string& secret_name, const std::string& key,
                                           const std::string& namespace_, const PollOptions* poll) override {
    // A poll given by the caller replaces the default as a whole, interval and time-out together;
    // otherwise the secret is polled every 5 s within the operation time-out.
    PollOptions options = poll != nullptr ? *poll : PollOptions{kSecretPollInterval, operation_timeout_};
    apis::core::Secret secret;
    if (base::Error err = GetResource(secret, secret_name, namespace_, nullptr, &options)) return base::Fail(err);
    // The key is looked up once, after the poll has ended. The poll has no check on the content,
    // so a secret that exists but lacks the key fails here without further waiting.
    auto it = secret.data.find(key);
    // The message names the data key of the cluster kubeconfig secrets, whatever key was asked for.
    if (it == secret.data.end()) {
      return base::Fail(base::Errorf("Unable to obtain %s field from secret's data", "value"));
    }
    // The bytes are copied by range and not as a C string, so a value with zero bytes in it keeps
    // its full length.
    return std::string(it->second.begin(), it->second.end());
  }

  base::Result<std::string> GetKubeConfigForCluster(const std::string& cluster_name, const std::string& namespace_,
                                                    const PollOptions* poll) override {
    log::V(4).Info("getting secret for cluster");
    // The secret's name is derived from the cluster's: for a cluster wc1 this reads the key value
    // of the secret wc1-kubeconfig.
    return GetSecretValue(base::Sprintf("%s-%s", cluster_name, "kubeconfig"), "value", namespace_, poll);
  }

  base::Result<std::string> GetCurrentNamespace() override {
    base::Result<kube::Config> config = LoadConfigFile(kubeconfig_path_);
    if (!config) return base::Fail(base::Wrap(config.error(), "failed to load Kubeconfig"));
    // The context the client was made for comes before the file's current one, so the namespace
    // belongs to the cluster the requests really go to.
    const std::string& name = current_context_.empty() ? config->current_context : current_context_;
    auto it = config->contexts.find(name);
    if (it == config->contexts.end())
      return base::Fail(base::Errorf("failed to get context %q from %q", name, kubeconfig_path_));
    // A context need not set a namespace; "default" then applies, as it does in kubectl.
    return it->second.namespace_.empty() ? std::string("default") : it->second.namespace_;
  }

  base::Error SetNamespace(std::string& namespace_) override {
    // The argument is both input and output: a namespace that is already set is kept and the
    // kubeconfig is not read. On failure it is left empty.
    if (!namespace_.empty()) return base::Ok();
    base::Result<std::string> current = GetCurrentNamespace();
    if (!current) return base::Wrap(current.error(), "failed to get current namespace");
    namespace_ = *current;
    return base::Ok();
  }

  std::string GetCurrentKubeconfigFile() override { return kubeconfig_path_; }

  base::Result<std::string> GetCurrentKubeContext() override {
    base::Result<kube::Config> config = LoadConfigFile(kubeconfig_path_);
    if (!config) {
      return base::Fail(base::Wrapf(config.error(), "failed to load kubeconfig file from %q", kubeconfig_path_));
    }
    // This is the current context written in the file. A context requested when the client was
    // made is not considered, unlike in GetCurrentNamespace.
    return config->current_context;
  }

  base::Result<std::string> GetCurrentClusterName(const std::string& context) override {
    base::Result<kube::Config> config = LoadConfigFile(kubeconfig_path_);
    if (!config) {
      return base::Fail(base::Wrapf(config.error(), "failed to load kubeconfig file from %q", kubeconfig_path_));
    }
    // An empty argument falls back to the file's current context, not to the one the client was
    // made for. A caller that wants the latter has to pass it.
    const std::string& name = context.empty() ? config->current_context : context;
    auto it = config->contexts.find(name);
    if (it == config->contexts.end())
      return base::Fail(base::Errorf("unable to find cluster name from kubeconfig file: %q", kubeconfig_path_));
    // The result is the name of the cluster entry in the kubeconfig that the context refers to,
    // which can differ from the context's own name.
    return it->second.cluster;
  }

  base::Result<std::vector<apis::capi::Cluster>> ListClusters(const std::string& namespace_) override {
    apis::capi::ClusterList list;
    ListOptions options;
    options.namespace_ = namespace_;
    if (base::Error err = ListResources(list, options)) return base::Fail(err);
    return std::move(list.items);
  }

  base::Result<apis::kapp::Package> GetPackage(const std::string& name, const std::string& namespace_) override {
    log::V(9).Infof("getting package:%s in namespace:%s", name, namespace_);
    apis::kapp::Package package;
    // The read is polled, so this call can block; its limit is the client's operation time-out,
    // which callers cannot change per call.
    PollOptions poll{kPackagePollInterval, operation_timeout_};
    if (base::Error err = GetResource(package, name, namespace_, nullptr, &poll))
      return base::Fail(base::Wrapf(err, "unable to get the package: '%s' in namespace: '%s'", name, namespace_));
    return package;
  }

  base::Error WaitForPackageInstall(const std::string& name, const std::string& namespace_, Duration timeout) override {
    // A time-out of zero means the default of 1500 s, 25 minutes, and not a single attempt.
    PollOptions poll{kPackageInstallPollInterval, OrDefault(timeout, kDefaultPackageInstallTimeout)};
    apis::kapp::PackageInstall install;
    // The verifier decides when the wait is over, going by the conditions of each PackageInstall
    // read. The record itself is only needed for that and is dropped; the caller learns the
    // outcome from the error alone.
    return GetResource<apis::kapp::PackageInstall>(install, name, namespace_,
                                                   VerifyPackageInstallReconciledSuccessfully, &poll);
  }

  const Poller& poller() const override { return *poller_; }

 private:
  // The request for one object (needs_name) or the collection. Names and namespaces are checked
  // first: "." or ".." in a path would address the collection or the namespace instead.
  static base::Result<kube::Request> MakeRequest(const char* method, const apis::TypeEntry& type,
                                                 const std::string& namespace_, const std::string& name,
                                                 bool needs_name) {
    // For a cluster-scoped type the namespace is left out of both the check and the path, so a
    // caller may pass one without effect. An empty name passes only when needs_name is false.
    if (base::Error err = kube::CheckTarget(name, type.namespaced ? namespace_ : "", needs_name))
      return base::Fail(err);
    kube::ResourcePath path;
    path.group = std::string(type.group);
    path.version = std::string(type.version);
    path.resource = std::string(type.plural);
    if (type.namespaced) path.namespace_ = namespace_;
    path.name = name;
    kube::Request request;
    request.method = method;
    request.path = kube::BuildPath(path);
    request.target = kube::RequestTarget{std::string(type.group), std::string(type.plural), name};
    return request;
  }

  // A request that changes something; under a server-side dry run the server is asked to
  // validate and answer without storing.
  base::Result<kube::Request> MakeWrite(const char* method, const apis::TypeEntry& type, const std::string& namespace_,
                                        const std::string& name, bool needs_name) const {
    base::Result<kube::Request> request = MakeRequest(method, type, namespace_, name, needs_name);
    // Create, update, patch and delete all build their request here, so this one line covers them.
    // A new write operation must also come through here, or a dry run would really change the
    // cluster.
    if (request && server_dry_run_) request->query.emplace_back("dryRun", "All");
    return request;
  }

  static base::Error SetBody(kube::Request& request, const Json& object) {
    base::Result<std::string> body = codec::EncodeJSON(object);
    // When the object cannot be encoded, the request keeps its empty body and the callers return
    // before sending it.
    if (!body) return body.error();
    request.body = std::move(*body);
    request.content_type = "application/json";
    return base::Ok();
  }

  base::Result<Json> Send(const kube::Request& request) { return Decode(request, transport_->Call(request)); }

  // The JSON of the answer to request.
  static base::Result<Json> Decode(const kube::Request& request, base::Result<kube::Response> response) {
    // The transport's error is passed on unwrapped, so the API status inside it stays available to
    // checks such as IsNotFound. Only a body that cannot be parsed gets the method and path added.
    if (!response) return base::Fail(response.error());
    base::Result<Json> json = codec::ParseJSON(response->body, kube::kMaxResponseBodyBytes);
    if (!json) {
      return base::Fail(
          base::Wrapf(json.error(), "unable to decode the answer to %s %s", request.method, request.path));
    }
    return json;
  }

  const std::string kubeconfig_path_;
  // Empty when no context was requested; the file's current context then applies.
  const std::string current_context_;
  // Must stay declared before poller_: members are initialized in this order, and poller_ may take
  // the address of the poller held here.
  std::optional<Poller> owned_poller_;
  const Poller* poller_;
  // Kept for reference when the path came from the default rules; reads use the resolved path.
  std::optional<kube::LoadingRules> config_loading_rules_;
  const Duration get_client_interval_;
  const Duration get_client_timeout_;
  const Duration operation_timeout_;
  // Empty means no limit was requested, which differs from a limit of zero; ConnectOnce then
  // leaves the REST settings alone.
  const std::optional<Duration> request_timeout_;
  const bool server_dry_run_;
  // Null until Connect succeeds.
  std::unique_ptr<kube::Transport> transport_;
};

class DefaultClusterClientFactory final : public ClusterClientFactory {
 public:
  explicit DefaultClusterClientFactory(std::optional<Duration> request_timeout) : request_timeout_(request_timeout) {}

  base::Result<std::unique_ptr<Client>> NewClient(const std::string& kubeconfig_path, const std::string& context,
                                                  const Options& options) override {
    Options with_timeout = options;
    // The factory's time-out only fills a gap. With a factory set to 30 s, options that ask for 5
    // s keep 5 s, and options without a time-out get 30 s. The change is made on a copy, so the
    // caller's options stay as they were.
    if (!with_timeout.request_timeout) with_timeout.request_timeout = request_timeout_;
    // The qualification is needed: inside this class the plain name finds the member function with
    // the same parameters, which would call itself without end.
    return clusterclient::NewClient(kubeconfig_path, context, with_timeout);
  }

 private:
  std::optional<Duration> request_timeout_;
};

// Compares against ASCII ranges instead of calling std::isalnum, so the result depends neither on
// the locale nor on the sign of char.
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A label name or value: at most 63 characters of [-A-Za-z0-9_.], starting and ending with an
// alphanumeric character (the empty text is a valid value only).
bool IsLabelToken(std::string_view s) {
  // The emptiness test has to come first, since front and back are undefined on an empty view.
  // "a.b-c" passes, while "-a", "a_" and a token of 64 characters fail.
  if (s.empty() || s.size() > 63 || !IsAlnum(s.front()) || !IsAlnum(s.back())) return false;
  for (char c : s) {
    if (!IsAlnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// A lower-case DNS subdomain of at most 253 characters.
bool IsDNSSubdomain(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  // Splitting at the dots leaves an empty part for a leading, trailing or doubled dot, so "a..b"
  // is rejected by the emptiness test. That test also protects the front and back calls below.
  for (const std::string& part : base::Split(s, ".")) {
    if (part.empty()) return false;
    for (char c : part) {
      bool lower_alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      if (!lower_alnum && c != '-') return false;
    }
    if (part.front() == '-' || part.back() == '-') return false;
  }
  return true;
}

bool IsLabelKey(std::string_view key) {
  // Only the first slash separates the prefix. "a.b/c" is checked as "a.b" and "c"; in "a/b/c" the
  // rest "b/c" fails because a slash is not a token character; "/c" fails on its empty prefix.
  size_t slash = key.find('/');
  if (slash == std::string_view::npos) return IsLabelToken(key);
  return IsDNSSubdomain(key.substr(0, slash)) && IsLabelToken(key.substr(slash + 1));
}

}  // namespace

namespace detail {

base::Result<std::string> SelectorFromLabels(const std::map<std::string, std::string>& labels) {
  // Every label is checked before any text is built, because commas and equals signs have a
  // meaning in a selector. A value such as "a,b=c" would otherwise add a second condition and
  // select other objects.
  for (const auto& [key, value] : labels) {
    if (!IsLabelKey(key)) {
      return base::Fail(base::Errorf(
          "invalid label key %q: a valid label key is an optional DNS subdomain prefix and \"/\", then a name "
          "of at most 63 alphanumeric characters, '-', '_' or '.', starting and ending with an alphanumeric character",
          key));
    }
    // An empty value is allowed and skips the token check, which would reject it.
    if (!value.empty() && !IsLabelToken(value)) {
      return base::Fail(base::Errorf(
          "invalid label value %q for key %q: a valid label must be an empty string or consist of at most 63 "
          "alphanumeric characters, '-', '_' or '.', and must start and end with an alphanumeric character",
          value, key));
    }
  }
  return kube::SelectorFromSet(labels);
}

}  // namespace detail

// The fallback for clients that do not send reads together: one RawGet after another. The result
// has one entry for each read, in order, whether or not the run stopped early.
std::vector<base::Result<Json>> Client::RawGetAll(const std::vector<RawRead>& reads, bool stop_at_first_error) {
  std::vector<base::Result<Json>> answers;
  answers.reserve(reads.size());
  bool failed = false;
  for (const RawRead& read : reads) {
    if (failed) {
      answers.push_back(base::Fail(base::Error("request not sent: an earlier request failed")));
      continue;
    }
    answers.push_back(RawGet(read.type, read.name, read.namespace_));
    // Once set, this stays set, because the branch above skips the assignment for the remaining
    // reads. Without stop_at_first_error it remains false and every read is tried.
    failed = stop_at_first_error && !answers.back();
  }
  return answers;
}

base::Result<Json> Client::CreateObject(const apis::TypeEntry& type, const Json& object, const std::string& name,
                                        const std::string& namespace_, const CreateOptions& options) {
  // Gives an empty text for a key that is missing or not a string, so an object without a proper
  // apiVersion or kind still produces an error message instead of throwing.
  auto text = [&](const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string own_namespace;
  if (auto metadata = object.find("metadata"); metadata != object.end() && metadata->is_object()) {
    auto ns = metadata->find("namespace");
    if (ns != metadata->end() && ns->is_string()) own_namespace = ns->get<std::string>();
  }
  // The namespace found in the object's metadata is offered ahead of the argument. The name
  // argument is not sent; it serves the error message only.
  base::Result<Json> answer = RawCreate(type, detail::Pick(own_namespace, namespace_), object, options);
  if (answer) return answer;
  const std::string header = apis::meta::TypeHeader({.api_version = text("apiVersion"), .kind = text("kind")});
  return base::Fail(detail::WrapCreate(answer.error(), header, namespace_, name));
}

base::Result<std::unique_ptr<Client>> NewClient(const std::string& kubeconfig_path, const std::string& context,
                                                const Options& options) {
  std::string path = kubeconfig_path;
  std::optional<kube::LoadingRules> rules;
  // Only an empty path brings in the default loading rules. An explicit path is used as given and
  // no rules are kept.
  if (path.empty()) {
    rules = kube::DefaultLoadingRules();
    path = kube::DefaultKubeconfigFile();
  }
  auto client = std::make_unique<HttpsClient>(path, context, options, std::move(rules));
  // The connection is made before any dry-run wrapping, so a dry run also needs a server that
  // answers.
  if (base::Error err = client->Connect()) return base::Fail(err);
  // Every dry-run mode gets the wrapper. In server mode the wrapped client additionally marks its
  // own writes, having read the mode in its constructor.
  if (options.dry_run) return NewDryRunClient(std::move(client), options.dry_run, options.dry_run_cluster);
  return std::unique_ptr<Client>(std::move(client));
}

std::unique_ptr<ClusterClientFactory> NewClusterClientFactory(std::optional<Duration> request_timeout) {
  return std::make_unique<DefaultClusterClientFactory>(request_timeout);
}

bool IsResourceNotServed(const base::Error& err) {
  // Has to come first: errors such as a refused connection or a missing permission say nothing
  // about whether the path is served, and the status dereferenced below is relied on to exist only
  // for a not-found error.
  if (!base::IsNotFound(err)) return false;
  const base::ApiStatus* status = err.FindStatus();
  // An object that does not exist is named in the Status; a path the server does not serve is
  // answered without one, or without any Status at all (a plain "404 page not found").
  if (status->name.empty()) return true;
  // A name alone does not prove that the object is what is missing, so the causes are searched as
  // well. A not-found for an object a1 with no such cause gives false; the same name with an
  // UnexpectedServerResponse cause gives true.
  for (const base::StatusCause& cause : status->causes) {
    if (cause.type == "UnexpectedServerResponse") return true;
  }
  return false;
}

base::Error VerifyPackageInstallReconciledSuccessfully(const apis::kapp::PackageInstall& install) {
  // The conditions are taken in list order and the first one of either type decides: success
  // followed by failure is a success, the reverse is an error. Conditions of other types are
  // skipped.
  for (const apis::kapp::Condition& condition : install.status.conditions) {
    if (condition.type == apis::kapp::kReconcileFailed) {
      return base::Errorf("package reconciliation failed. package: %s, reason: %s", install.metadata.name,
                          install.status.useful_error_message);
    }
    // The first success wins; its status is not looked at.
    if (condition.type == apis::kapp::kReconcileSucceeded) return base::Ok();
  }
  // Reached when neither condition is present yet, including an install with no conditions at all.
  // Returning an error tells the poll that the install is not finished.
  return base::Errorf("waiting for '%s' Package to be installed", install.metadata.name);
}

}  // namespace addon::clusterclient
