#!/usr/bin/env bash
# take_exports (scripts/lib/exports.sh) takes only well-formed QEL_* export lines,
# literally, and never runs or expands anything in them.
set -euo pipefail
. "$1/scripts/lib/exports.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
marker="$scratch/ran"
cat >"$scratch/banner" <<LINES
# QEL estate host on http://127.0.0.1:41234
export QEL_HOST_SALES=http://127.0.0.1:41234
export QEL_ACCOUNT_NAME='Demo Reader'
export QEL_ACCOUNT_CLIENT_ID="qel-desktop"
export QEL_RUN=\$(touch $marker)
export QEL_TICKS=\`touch $marker\`
export QEL_HOME=\$HOME
export QEL_HALF='open
export QEL_EMPTY=
export QEL_BELL=a$(printf '\a')b
export PATH=/nowhere
export QEL_lower=1
  export QEL_INDENTED=1
echo export QEL_ECHO=1
export QEL_LAST=no-newline
LINES
printf '%s' "$(cat "$scratch/banner")" >"$scratch/banner"   # last line without a newline
unset QEL_HOST_SALES QEL_ACCOUNT_NAME QEL_ACCOUNT_CLIENT_ID QEL_RUN QEL_TICKS QEL_HOME QEL_HALF \
      QEL_EMPTY QEL_BELL QEL_lower QEL_INDENTED QEL_ECHO QEL_LAST
path_before="$PATH"
take_exports "$scratch/banner" 2>"$scratch/skipped"

failures=0
expect() { # name expected-value ("-" for unset)
    local actual="${!1-"-"}"
    if [ "$actual" != "$2" ]; then
        echo "FAIL: $1 is '$actual', expected '$2'" >&2
        failures=$((failures + 1))
    fi
    # Exported, not just set.
    if [ "$2" != "-" ] && ! env | grep -q "^$1="; then
        echo "FAIL: $1 is not exported" >&2
        failures=$((failures + 1))
    fi
}
expect QEL_HOST_SALES "http://127.0.0.1:41234"
expect QEL_ACCOUNT_NAME "Demo Reader"
expect QEL_ACCOUNT_CLIENT_ID "qel-desktop"
expect QEL_RUN "\$(touch $marker)"
expect QEL_TICKS "\`touch $marker\`"
expect QEL_HOME "\$HOME"
expect QEL_HALF "'open"
expect QEL_EMPTY -
expect QEL_BELL -
expect QEL_lower -
expect QEL_INDENTED -
expect QEL_ECHO -
expect QEL_LAST "no-newline"
[ "$PATH" = "$path_before" ] || { echo "FAIL: PATH changed" >&2; failures=$((failures + 1)); }
[ ! -e "$marker" ] || { echo "FAIL: a value was run" >&2; failures=$((failures + 1)); }
grep -q QEL_EMPTY "$scratch/skipped" || { echo "FAIL: the empty value was not reported" >&2; failures=$((failures + 1)); }

# The user's own values win: one already set stays, and an account provider the user
# set is never mixed with the file's.
cat >"$scratch/estate" <<LINES
export QEL_HOST_DOCS=http://127.0.0.1:41234
export QEL_HOST_TOOLS=http://127.0.0.1:41234
export QEL_ACCOUNT_ISSUER=http://127.0.0.1:41234/account
export QEL_ACCOUNT_CLIENT_ID=qel-desktop
export QEL_ACCOUNT_NAME=Estate
LINES
unset QEL_HOST_DOCS QEL_HOST_TOOLS QEL_ACCOUNT_ISSUER QEL_ACCOUNT_CLIENT_ID QEL_ACCOUNT_NAME
(
    export QEL_HOST_TOOLS=https://tools.example.org QEL_ACCOUNT_ISSUER=https://id.example.org
    take_exports "$scratch/estate"
    failures=0
    expect QEL_HOST_DOCS "http://127.0.0.1:41234"
    expect QEL_HOST_TOOLS "https://tools.example.org"
    expect QEL_ACCOUNT_ISSUER "https://id.example.org"
    expect QEL_ACCOUNT_CLIENT_ID -
    expect QEL_ACCOUNT_NAME -
    exit "$failures"
) || failures=$((failures + $?))

[ "$failures" -eq 0 ] && echo "exports taken literally; bad lines skipped; the user's values win"
exit "$failures"
