#!/usr/bin/env bash
# Builds the Debian package from an existing build folder, lists what it holds, checks that the
# programs, the service unit and the docs are in it, and verifies the unit with systemd-analyze.
#   bash scripts/package.sh [BUILD_DIR]     (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" -j "$(nproc)"
out="$build/package"
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$(pwd)/package" >/dev/null)
deb=$(ls "$out"/roomgate_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,/Description:/p'
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
echo "$contents"

missing=0
for path in ./usr/bin/roomgated ./usr/bin/roomgate-sim ./usr/lib/systemd/system/roomgated.service \
            ./usr/share/doc/roomgate/README.md ./usr/share/doc/roomgate/operations.md; do
  if ! grep -qx "$path" <<<"$contents"; then
    echo "package: $path is missing" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1

if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "package: systemd-analyze verify skipped: systemd-analyze is not installed in this container"
  exit 0
fi
# The unit names /usr/bin/roomgated, which verify wants to exist: check the copy that points into
# the unpacked package instead of the installed system.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root/pkg"
mkdir -p "$root/unit"
sed "s|/usr/bin/roomgated|$root/pkg/usr/bin/roomgated|" "$root/pkg/usr/lib/systemd/system/roomgated.service" \
  >"$root/unit/roomgated.service"
systemd-analyze verify "$root/unit/roomgated.service"
echo "package: systemd-analyze verify passed"
