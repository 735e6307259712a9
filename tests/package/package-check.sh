#!/usr/bin/env bash
# Checks on the Debian package, run by CTest:
#   package-check.sh <build dir> make|launchers-valid|metainfo|lintian|start|deferred|no-build-path
# (start-in-session is start's second half, run inside the session that start makes)
# "make" builds the package into <build dir>/test-package and unpacks it into its
# root/ (no root rights needed); the other checks read what it left there.
set -euo pipefail
build="$1"
check="$2"
out="$build/test-package"
root="$out/root"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

deb() {
    local debs=("$out"/qel_*_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one qel_*.deb in $out"
    echo "${debs[0]}"
}

launchers() {
    local files=("$root"/usr/share/applications/qel-*.desktop)
    [ -f "${files[0]}" ] || fail "no launchers in the package"
    printf '%s\n' "${files[@]}"
}

# The value of a key in a launcher's [Desktop Entry] group.
entry() {
    sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$2=//p}" "$1" | head -n 1
}

case "$check" in
make)
    rm -rf "$out"
    mkdir -p "$out"
    (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; fail "cpack"; }
    dpkg-deb -x "$(deb)" "$root"
    echo "built and unpacked $(basename "$(deb)")"
    ;;
launchers-valid)
    count=0
    while IFS= read -r launcher; do
        desktop-file-validate "$launcher" || fail "$(basename "$launcher") is not a valid launcher"
        id=$(basename "$launcher" .desktop)
        [ "$(entry "$launcher" StartupWMClass)" = "$id" ] || fail "$id: StartupWMClass is not $id"
        exec_line=$(entry "$launcher" Exec)
        [[ "$exec_line" == /usr/lib/qel/packages/*/qel ]] || fail "$id: Exec '$exec_line' is not under /usr/lib/qel"
        [ -L "$root$exec_line" ] || fail "$id: Exec '$exec_line' is not a launch link in the package"
        [ -f "$(dirname "$root$exec_line")/manifest.json" ] || fail "$id: no manifest beside '$exec_line'"
        icon=$(entry "$launcher" Icon)
        [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$id: no scalable icon '$icon'"
        png="$root/usr/share/icons/hicolor/256x256/apps/$icon.png"
        file -b "$png" | grep -q '^PNG image data, 256 x 256,' || fail "$id: '$icon.png' is not a 256-pixel PNG"
        count=$((count + 1))
    done < <(launchers)
    [ "$count" -eq "$(find "$root/usr/lib/qel/packages" -name manifest.json | wc -l)" ] \
        || fail "not one launcher per package"
    echo "$count launchers valid"
    ;;
metainfo)
    files=("$root"/usr/share/metainfo/*.metainfo.xml)
    [ -f "${files[0]}" ] || fail "no AppStream metainfo in the package"
    appstreamcli validate --no-net "${files[@]}"
    ;;
lintian)
    # Errors fail; warnings are reported only.
    lintian --fail-on error --tag-display-limit 0 "$(deb)"
    ;;
deferred)
    # Start-up loads no keyring, TPM, QR or network library: the executable does not
    # link them, its deferred libraries lie beside it, and the package still depends on them.
    exe="$root/usr/lib/qel/qel"
    needed=$(objdump -p "$exe" | awk '$1 == "NEEDED" { print $2 }')
    for library in libsecret libgio libtss2 libcrypto libqrencode libQt6Network libQt6NetworkAuth libQCoro6Network \
        libgssapi_krb5 libproxy; do
        ! grep -q "^$library" <<<"$needed" || fail "the executable links $library"
    done
    for library in libqel-keyring.so libqel-tpm.so libqel-network.so; do
        [ -f "$root/usr/lib/qel/$library" ] || fail "no $library beside the executable"
    done
    depends=$(dpkg-deb -f "$(deb)" Depends)
    for package in libsecret-1-0 libtss2-esys-3.0.2-0 libqrencode4 libqt6network6 libqt6networkauth6; do
        grep -q "$package" <<<"$depends" || fail "Depends lacks $package: $depends"
    done
    echo "deferred libraries in place; Depends: $depends"
    ;;
no-build-path)
    # Nothing installed names the machine that built it: an installed copy whose module is
    # missing must not go looking for one in a build or source folder of that machine.
    source=$(cd "$(dirname "$0")/../.." && pwd)
    folders=()
    for folder in "$build" "$(realpath "$build")" "$source" "$(realpath "$source")"; do
        folders+=(-e "$folder")
    done
    files=0
    while IFS= read -r -d '' file; do
        found=$(strings -a "$file" | grep -m 1 -F "${folders[@]}" || true)
        [ -z "$found" ] || fail "${file#"$root"} names a folder of the machine that built it: $found"
        files=$((files + 1))
    done < <(find "$root" -type f -print0)
    [ -f "$root/usr/lib/qel/qel" ] && [ "$files" -gt 1 ] || fail "nothing to check in $root"
    echo "$files installed files hold no build or source folder"
    ;;
start)
    # A home, folders and a session bus of its own, however ctest was started: the
    # launchers never meet the user's settings, keyring or desktop. Nothing on the bus
    # starts on demand; a throwaway keyring answers for the Secret Service.
    session="$out/start-session"
    rm -rf "$session"
    mkdir -p "$session/home" "$session/data" "$session/config" "$session/cache"
    mkdir -m 700 "$session/run"
    cat >"$session/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$session</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    export HOME="$session/home" XDG_DATA_HOME="$session/data" XDG_CONFIG_HOME="$session/config" \
        XDG_CACHE_HOME="$session/cache" XDG_RUNTIME_DIR="$session/run"
    unset DISPLAY WAYLAND_DISPLAY
    exec dbus-run-session --config-file="$session/bus.conf" -- sh -c '
        printf %s test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
        exec "$@"' sh "$0" "$build" start-in-session
    ;;
start-in-session)
    # Each launcher, started as the desktop would (its Exec line, moved into the
    # unpacked root), opens its own variant under its own launcher id.
    # Hosts that refuse at once, so nothing leaves this machine.
    for role in SALES DOCS TOOLS ACADEMY ADMIN WALLET VAULT; do
        export "QEL_HOST_$role=http://127.0.0.1:9"
    done
    count=0
    while IFS= read -r launcher; do
        id=$(basename "$launcher" .desktop)
        name=$(entry "$launcher" Name)
        exec_line=$(entry "$launcher" Exec)
        report=$(QEL_REPORT_FIRST_WINDOW=1 QT_QPA_PLATFORM=offscreen timeout 60 "$root$exec_line" 2>"$out/$id.err") \
            || { cat "$out/$id.err" >&2; fail "$id did not start"; }
        expected=$(printf '%s\t%s' "$name" "$id")
        [ "$report" = "$expected" ] || fail "$id: window reports '$report', expected '$expected'"
        echo "$id: \"$name\""
        count=$((count + 1))
    done < <(launchers)
    [ "$count" -gt 0 ] || fail "no launcher was started"
    echo "$count launchers open their variant"
    ;;
*)
    fail "unknown check '$check'"
    ;;
esac
