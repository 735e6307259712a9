# take_exports FILE: exports the variables that lines of the form
#   export QEL_NAME=value
# in FILE set, and nothing else. The value is taken literally (one pair of plain
# surrounding quotes is removed); nothing is evaluated or expanded. Other lines,
# other names and values that are empty or hold control characters are skipped.
# Variables the user has already set win. The QEL_ACCOUNT_* variables name one account
# provider together, so when any of them is set none of the file's is taken.
take_exports() {
    local line name value first user_account=0
    if env | grep -q '^QEL_ACCOUNT_[A-Z0-9_]*='; then user_account=1; fi
    while IFS= read -r line || [ -n "$line" ]; do
        [[ "$line" =~ ^export\ (QEL_[A-Z0-9_]+)=(.*)$ ]] || continue
        name="${BASH_REMATCH[1]}"
        value="${BASH_REMATCH[2]}"
        if [ -n "${!name+set}" ] || { [ "$user_account" -eq 1 ] && [[ "$name" == QEL_ACCOUNT_* ]]; }; then
            continue
        fi
        first="${value:0:1}"
        if [ ${#value} -ge 2 ] && { [ "$first" = "'" ] || [ "$first" = '"' ]; } && [ "${value: -1}" = "$first" ]; then
            value="${value:1:${#value}-2}"
        fi
        if [[ -z "$value" || "$value" =~ [[:cntrl:]] ]]; then
            echo "Skipping the unusable value given for $name." >&2
            continue
        fi
        export "$name=$value"
    done <"$1"
}
