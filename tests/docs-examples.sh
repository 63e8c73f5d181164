#!/bin/bash
# Runs what the docs tell a reader to type.
#
#   docs-examples.sh SOURCE_DIR PLUGHOST
#     every documented command line of the form
#       plughost ARGS...    # prints: TEXT
#     in README.md and docs/*.md, with this build's plughost; each must print
#     exactly TEXT.
#   docs-examples.sh --install SOURCE_DIR
#     the README's Install block (the sh block of its "## Install" section),
#     line by line in one shell, in a fresh clone of SOURCE_DIR's current
#     commit (in SOURCE_DIR/build/docs-clone/). A line that installs Debian
#     packages (`sudo apt-get install ...`) is not run: each package it names
#     must be installed here, and each .deb file it names must exist.
#     The clone holds what is committed; exits 77 (skipped) outside a git
#     checkout.
set -uo pipefail

if [ "${1:-}" = --install ]; then
  src=$(cd "$2" && pwd)
  block=$(awk '/^## / {on = ($0 == "## Install")} on && /^```/ {inside = !inside; next} on && inside' \
            "$src/README.md")
  [ -n "$block" ] || { echo "README.md has no sh block in its Install section"; exit 1; }
  commit=$(git -C "$src" rev-parse HEAD 2>/dev/null) ||
    { echo "skipped: $src is not a git checkout, so there is nothing to clone"; exit 77; }
  clone=$src/build/docs-clone
  rm -rf "$clone"
  mkdir -p "$clone/home"
  git clone -q --no-checkout "$src" "$clone/src" && git -C "$clone/src" checkout -q "$commit" || exit 1
  echo "fresh clone of $commit in $clone/src"
  {
    cat <<'EOF'
set -euo pipefail
# installed ARGS...: what `apt-get install ARGS...` would install is here.
installed() {
  local a
  for a in "$@"; do
    case $a in
      -*) ;;
      *.deb) [ -f "$a" ] || { echo "no such package file: $a"; exit 1; }
             echo "(apt-get install would install $a: it exists)" ;;
      *) dpkg-query -W -f='${Status}' "$a" 2>/dev/null | grep -q 'install ok installed' ||
           { echo "the README's package list names $a, which is not installed here"; exit 1; } ;;
    esac
  done
}
EOF
    while IFS= read -r line; do
      printf 'echo %q\n' "\$ $line"
      case $line in
        "sudo apt-get install "*) echo "installed ${line#sudo apt-get install }" ;;
        "apt-get install "*) echo "installed ${line#apt-get install }" ;;
        *) echo "$line" ;;
      esac
    done <<<"$block"
  } >"$clone/install-block.sh"
  (cd "$clone/src" && HOME=$clone/home bash "$clone/install-block.sh") 2>&1 | tail -40
  rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || { echo "the README's Install block failed (exit $rc)"; exit 1; }
  # What it built runs from where it was built.
  out=$(env -u PLUGKIT_PLUGIN_PATH "$clone/src/build/release/bin/plughost" -e 'load html') || { echo "$out"; exit 1; }
  echo "$out"
  rm -rf "$clone"
  echo "the README's Install block passed in a fresh clone"
  exit 0
fi

src=$1
plughost=$2
failed=0
checked=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  command=${text%%# prints: *}
  want=${text##*# prints: }
  got=$(cd "$src/examples" && eval "\"\$plughost\"${command#plughost}" 2>&1)
  checked=$((checked + 1))
  if [ "$got" != "$want" ]; then
    echo "$file:$line: printed '$got', the text says '$want'"
    failed=1
  fi
done < <(cd "$src" && grep -n '^plughost .*# prints: ' README.md docs/*.md)
[ "$checked" -gt 0 ] || { echo "no documented examples found"; exit 1; }
exit $failed
