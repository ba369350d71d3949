#!/usr/bin/env bash
# Fails when docs/cli/commands differs from what the built binary generates now.
# Usage: check_docs.sh <addon binary> <source folder>
set -euo pipefail
addon=$1
source_dir=$2
out=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$out" "$home"' EXIT
# A home of its own: nothing of the machine's configuration or kubeconfig is seen.
env -u PLENX_CLI_INVOKED_GROUP -u PLENX_CLI_INVOKED_COMMAND -u PLENX_CLI_COMMAND_MAPPED_FROM \
  -u PLENX_CONFIG -u KUBECONFIG HOME="$home" \
  "$addon" generate-docs --docs-dir "$out" >/dev/null
if ! diff -r "$source_dir/docs/cli/commands" "$out"; then
  echo "docs/cli/commands is out of date: run ./dev docs and commit the result" >&2
  exit 1
fi
