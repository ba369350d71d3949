/*
 * Pins the exact wording of the management cluster notice, for plain fields and for fields with
 * control characters.
 */
#include "commands/target.h"

#include <gtest/gtest.h>

namespace addon::commands {
namespace {

TEST(TargetNoticeTest, NamesTheClusterWithTheFilesTextEscaped) {
  EXPECT_EQ(TargetNotice({"/home/u/.kube/config", "admin@prod", "https://prod.example.com:6443"}),
            "Management cluster: https://prod.example.com:6443 (context \"admin@prod\" of the kubeconfig "
            "\"/home/u/.kube/config\")");
  EXPECT_EQ(TargetNotice({"/tmp/k\x1b[2J", "c\r", "https://h\x1b]0;T\x07\u202E"}),
            R"(Management cluster: https://h\x1b]0;T\x07\u202e (context "c\r" of the kubeconfig "/tmp/k\x1b[2J"))");
}

}  // namespace
}  // namespace addon::commands
