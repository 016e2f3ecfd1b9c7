#!/usr/bin/env bash
# Installs Zarnel under a temporary prefix and checks its desktop integration the way a desktop
# reads it: the launcher is valid, the project file types are known by name and by content, and
# each of them opens in Zarnel. Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
build_dir=$1
source_dir=$2

for tool in desktop-file-validate update-desktop-database update-mime-database xdg-mime mimetype; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

desktop-file-validate "$source_dir/resources/desktop/app.zarnel.Zarnel.desktop" || fail "the launcher is not valid"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
share=$prefix/share
for f in bin/zarnel share/applications/app.zarnel.Zarnel.desktop share/mime/packages/app.zarnel.Zarnel.xml \
         share/icons/hicolor/scalable/apps/app.zarnel.Zarnel.svg; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
desktop-file-validate "$share/applications/app.zarnel.Zarnel.desktop" || fail "the installed launcher is not valid"
update-mime-database "$share/mime"
update-desktop-database "$share/applications"

# A clean environment that sees only the prefix and the system's own data.
run() { env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
            XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_DIRS="$share:/usr/share" "$@"; }
mkdir -p "$work/home" "$work/files"

printf 'SQLite format 3\0' > "$work/files/Show.znproj"
printf '\x89ZNGRAPH\0\0\0\1' > "$work/files/Show.znprojb"
printf '\x89ZNGRAPH\0\0\0\1' > "$work/files/Show-renamed"
printf '<?xml version="1.0"?>\n<zarnel-object-graph version="1"/>\n' > "$work/files/Show.znprojx"
expect_type() {
    local got
    got=$(run xdg-mime query filetype "$work/files/$1")
    [ "$got" = "$2" ] || fail "$1 is $got, not $2"
}
expect_type Show.znproj application/x-zarnel-project
expect_type Show.znprojb application/x-zarnel-project-binary
expect_type Show-renamed application/x-zarnel-project-binary # by its content
expect_type Show.znprojx application/x-zarnel-project-recovery
grep -q '^60:application/x-zarnel-project-data+json:\*-autoexport.json$' "$share/mime/globs2" \
    || fail "the project-data export is not declared"

for type in application/x-zarnel-project application/x-zarnel-project-binary application/x-zarnel-project-recovery \
            application/x-zarnel-project-data+json; do
    comment=$(run xdg-mime query default "$type")
    [ "$comment" = "app.zarnel.Zarnel.desktop" ] || fail "$type opens in '$comment', not in Zarnel"
done
# The names the file manager shows.
for name in "Zarnel Project" "Zarnel Project (3.0)" "Zarnel Project Recovery" "Zarnel Project Data"; do
    grep -q "<comment>$name</comment>" "$share/mime/packages/app.zarnel.Zarnel.xml" || fail "no type named $name"
done
echo "desktop integration: ok"
