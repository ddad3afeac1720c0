#!/bin/sh
# Copies the page's third-party scripts, with their licences, into a Web folder:
#   tools/page/vendor.sh WEB_DIR
# They come from Debian packages (see tools/setup/install-deps.sh) and are
# never kept in the source tree, so an update of the package is an update of
# the page.
#
# qrcode-generator (node-qrcode-generator) draws the QR code of the Telegram
# sign-in link.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 WEB_DIR" >&2
    exit 2
fi
web=$1

copy() { # package, source file, licence file, destination folder
    if [ ! -f "$2" ]; then
        echo "vendor.sh: $2 is missing; install the Debian package $1 (tools/setup/install-deps.sh)" >&2
        exit 1
    fi
    mkdir -p "$web/vendor/$4"
    cp "$2" "$web/vendor/$4/"
    cp "$3" "$web/vendor/$4/LICENSE.txt"
}

copy node-qrcode-generator /usr/share/javascript/qrcode-generator/qrcode.js \
    /usr/share/doc/node-qrcode-generator/copyright qrcode-generator
