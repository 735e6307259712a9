# Sourced by the screenshot scripts. QEL_SCREENSHOT_SCHEME=dark (or light) runs the
# application on a session bus of its own whose stand-in desktop portal prefers that
# scheme: sets `bus` (the command to run under) and exports what the inner shell needs.
bus=()
QEL_PORTAL_SCHEME=""
case "${QEL_SCREENSHOT_SCHEME:-}" in
dark) bus=(dbus-run-session --); QEL_PORTAL_SCHEME=1 ;;
light) bus=(dbus-run-session --); QEL_PORTAL_SCHEME=2 ;;
"") ;;
*) echo "QEL_SCREENSHOT_SCHEME must be dark or light" >&2; exit 2 ;;
esac
export QEL_PORTAL_SCHEME QEL_STAND_IN_PORTAL="${QEL_BUILD_DIR:-$top/build}/bin/qel-stand-in-portal"
