#!/usr/bin/env bash
# Loads the bash completion script that `addon completion bash` writes into this bash and
# completes command lines with it, as bash does when the user presses Tab; the zsh and fish
# scripts are tried the same way. A shell that is not installed leaves its checks out: the
# test then exits with 77, which CTest reports as a skip (./dev test installs both shells; under
# CI=true a missing shell is a failure).
#   completion_test.sh <path of the addon binary>
set -u
addon=$1
failures=0
missing=()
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
expect "--context --help --kubeconfig --log-file --namespace --output --show-internal --verbose --wide" install list --cluster-name c1 --
expect "--show-internal" install list --cluster-name c1 --sh
# Names come from the management cluster, and this home names none: nothing is offered (the
# names themselves are checked against a server by the demo's completion check, for bash, zsh and
# fish alike: tests/demo, demo_shell_completion).
expect "" available get ""
# The formats of -o on a list command need no cluster.
expect "json listtable table wide yaml" install list -o ""
expect "json listtable table yaml" repository list -o ""
expect "json" repository list --output j
# --values-schema takes its format after "=" only: a word after it is the command's argument.
expect "json table yaml" available get web --values-schema=
expect "yaml" available-releases get r --values-schema=y
expect "--values-config-file-output --values-schema" available get web --values

# zsh and fish: the scripts load, and complete a command word and a flag name.
# zsh's completion system is not started; its two functions the script calls are stood in for.
bindir=$(dirname "$addon")
if command -v zsh >/dev/null 2>&1; then
  got=$(PATH="$bindir:$PATH" zsh -f -c '
    compdef() { :; }
    _describe() { print -rl -- "${(@P)2}"; }
    _files() { print FILES; }
    eval "$(addon completion zsh)"
    words=(addon repo); CURRENT=2; _addon
    words=(addon install list --sh); CURRENT=4; _addon' 2>&1)
  want=$'repository:Operations for add-on repository\nrepository-install:Operations for installed add-on repositories\n--show-internal:Include internal add-ons in the list'
  [[ $got == "$want" ]] || fail "zsh completion: got '$got', want '$want'"
else
  missing+=(zsh)
fi
if command -v fish >/dev/null 2>&1; then
  got=$(PATH="$bindir:$PATH" fish --no-config -c '
    addon completion fish | source
    complete -C "addon repository-i"
    complete -C "addon install list --sh"' 2>&1)
  want=$'repository-install\tOperations for installed add-on repositories\n--show-internal\tInclude internal add-ons in the list'
  [[ $got == "$want" ]] || fail "fish completion: got '$got', want '$want'"
else
  missing+=(fish)
fi

if ((failures > 0)); then
  echo "$failures completion check(s) failed"
  exit 1
fi
if ((${#missing[@]} > 0)); then
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: not installed: ${missing[*]} (CI=true: every check must run)"
    exit 1
  fi
  echo "shell completion: SKIPPED the checks of ${missing[*]} (not installed); the others passed"
  exit 77
fi
echo "shell completion: all checks passed"
