#!/usr/bin/env bash
# Retakes the documentation portal's screenshots from the real application under
# Xvfb (520x740), driving it with xdotool as a reader would:
#   docs/screenshots/docs-portal.sh
# Needs xvfb, imagemagick and xdotool. QEL_HOST_DOCS passes through; with no host
# reachable the browser shows the built-in catalogue.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/docs/screenshots"
"$top/scripts/build"
xvfb-run -a -s '-screen 0 520x740x24' sh -c '
    "$1" & app=$!
    sleep 3
    import -window root "$2/docs-sign-in.png"
    xdotool mousemove 259 479 click 1          # Use Demo Reader
    sleep 2
    xdotool mousemove 260 70 click 1           # the search field
    xdotool type --delay 60 "estate"
    sleep 1
    import -window root "$2/docs-browser-search.png"
    xdotool mousemove 200 220 click 1          # the second row
    sleep 1.5
    import -window root "$2/docs-document.png"
    kill $app' sh "${QEL_BUILD_DIR:-$top/build}/packages/docs/qel" "$out"
