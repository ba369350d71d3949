// Kubeconfig files: parsing, the first-file-wins merge of a KUBECONFIG list of two files,
// merging with overwriting, resolving relative paths, and writing. What is written must read
// back as the same configuration.
//
// Input: the two files, separated by a line holding only "#---#".
#include <cstdint>

#include "fuzz_util.h"
#include "kube/kubeconfig.h"

namespace kube = addon::kube;
using addon::fuzz::Require;

namespace {

// Written and read back, a configuration writes the same text again: nothing is lost or
// changed on the way (compared as text, as extensions are free-form objects whose key order
// the writer sorts).
void CheckWriteReadsBack(const kube::Config& config) {
  auto text = kube::WriteKubeconfig(config);
  if (!text) addon::fuzz::Violated("WriteKubeconfig failed", text.error().Text());
  auto back = kube::LoadKubeconfig(*text);
  if (!back) addon::fuzz::Violated("a written kubeconfig does not load", back.error().Text() + "\n" + *text);
  auto again = kube::WriteKubeconfig(*back);
  if (!again || *again != *text) {
    addon::fuzz::Violated("a written kubeconfig loads as a different configuration",
                          *text + "--- written again:\n" + again.value_or(again.error().Text()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [first, second] = addon::fuzz::SplitOnce(addon::fuzz::AsText(data, size), "\n#---#\n");

  auto a = kube::LoadKubeconfig(first);
  auto b = kube::LoadKubeconfig(second);
  if (a) CheckWriteReadsBack(*a);
  if (a && b) {
    kube::Config merged = *a;
    kube::MergeOverwrite(merged, *b);
    CheckWriteReadsBack(merged);
  }

  // The same texts as files of a KUBECONFIG list: loading fails exactly when one of them does
  // not parse.
  addon::fuzz::MemFile file_a(first), file_b(second);
  kube::LoadingRules rules;
  rules.precedence = {file_a.path(), file_b.path()};
  auto loaded = kube::Load(rules);
  if (loaded.has_value() != (a.has_value() && b.has_value())) {
    addon::fuzz::Violated("Load and LoadKubeconfig disagree", loaded ? "" : loaded.error().Text());
  }
  if (loaded) CheckWriteReadsBack(*loaded);
  return 0;
}
