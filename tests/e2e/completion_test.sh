#!/usr/bin/env bash
# Loads the bash completion script that `addon completion bash` writes into this bash and
# completes command lines with it, as bash does when the user presses Tab; the zsh and fish
# scripts are syntax-checked when those shells are installed.
#   completion_test.sh <path of the addon binary>
set -u
addon=$1
failures=0
HOME=$(mktemp -d)
export HOME NO_COLOR=1
trap 'rm -rf "$HOME"' EXIT
unset PLENX_CLI_INVOKED_GROUP PLENX_CLI_INVOKED_COMMAND PLENX_CLI_COMMAND_MAPPED_FROM

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

script=$("$addon" completion bash) || { echo "FAIL: addon completion bash exited with $?"; exit 1; }
eval "$script"

registered=$(complete -p addon 2>&1)
[[ $registered == "complete -F __addon_complete addon" ]] || fail "complete -p addon: $registered"

# Completes the command line "addon WORDS... CURRENT" and prints the candidates on one line,
# sorted. compopt only works while bash itself completes, so its complaints are dropped.
complete_line() {
  COMP_WORDS=("$addon" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  __addon_complete 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  [[ $got == "$want" ]] || fail "addon $* <Tab>: got '$got', want '$want'"
}

# Command words; aliases (avail, i, repo, ...) and hidden commands are not offered.
expect "available available-releases help install repository repository-install" ""
expect "repository repository-install" repo
expect "available available-releases" av
expect "create delete get list migrate update" install ""
expect "list" install l
expect "create delete get list reset update" repository-install ""
# Flag names: required ones first, then every flag of the command with the global ones.
expect "--cluster-name" install list -
expect "--help --log-file --namespace --output --show-internal --verbose" install list --cluster-name c1 --
expect "--show-internal" install list --cluster-name c1 --sh
# Nothing to offer for an argument: no words, and no file names either.
expect "" available get ""

for shell in zsh fish; do
  if command -v "$shell" >/dev/null 2>&1; then
    text=$("$addon" completion "$shell") || fail "addon completion $shell exited with $?"
    "$shell" -n <<<"$text" || fail "the $shell script does not parse"
  fi
done

if ((failures > 0)); then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "bash completion: all checks passed"
