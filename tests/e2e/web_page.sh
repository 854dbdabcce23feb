#!/usr/bin/env bash
# The page in headless Chromium (see web_page.py): build/ gives the capture tool, the page
# is build-web/ of the source tree (make web builds it) or INVITRO_WEB_BUILD.
set -euo pipefail
exec python3 "$(dirname "$0")/web_page.py" "$1" "$2"
