#include "clusterclient/batch_read.h"

#include "kube/paths.h"

namespace addon::clusterclient {

namespace {

base::Error NotRead() { return base::Error("not read: an earlier read failed"); }

}  // namespace

std::vector<base::Error> GetResources(Client& client, const std::vector<ObjectRead>& reads, bool stop_at_first_error) {
  std::vector<base::Error> errors(reads.size());
  // What GetResource checks before it sends anything; the reads that pass are sent.
  std::vector<RawRead> raw;
  std::vector<size_t> sent;  // the read of each raw read
  size_t checked = 0;
  for (; checked < reads.size(); ++checked) {
    const ObjectRead& read = reads[checked];
    std::string ns = read.namespace_;
    base::Error err = detail::DefaultNamespace(client, ns);
    if (!err) err = kube::CheckTarget(read.name, ns, true);
    if (err) {
      errors[checked] = err;
      if (stop_at_first_error) break;
      continue;
    }
    raw.push_back(RawRead{read.type, read.name, ns});
    sent.push_back(checked);
  }

  std::vector<base::Result<Json>> answers = client.RawGetAll(raw, stop_at_first_error);
  size_t first_failure = reads.size();
  for (size_t k = 0; k < sent.size(); ++k) {
    size_t i = sent[k];
    if (i > first_failure) break;
    errors[i] = answers[k] ? reads[i].decode(*answers[k]) : answers[k].error();
    if (stop_at_first_error && errors[i]) first_failure = i;
  }
  // Past the first failure, as if nothing had been sent.
  if (stop_at_first_error) {
    for (size_t i = first_failure + 1; i < reads.size(); ++i) errors[i] = NotRead();
  }
  return errors;
}

}  // namespace addon::clusterclient
