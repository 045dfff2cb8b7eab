#!/usr/bin/env bash
# Makes the demo document again: builds the small drawing program against
# Cairo and writes desktop/src/pdf/demo.pdf. The output is committed; the
# build embeds it. Needs libcairo2-dev and fonts-dejavu-core.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -std=c++17 -O1 -o "$work/make_demo_pdf" "$here/make_demo_pdf.cpp" $(pkg-config --cflags --libs cairo)
"$work/make_demo_pdf" "$root/desktop/src/pdf/demo.pdf"
echo "wrote $root/desktop/src/pdf/demo.pdf ($(stat -c %s "$root/desktop/src/pdf/demo.pdf") bytes)"
