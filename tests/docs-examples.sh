#!/bin/bash
# Runs every documented command line of the form
#   plughost ARGS...    # prints: TEXT
# in README.md and docs/*.md with this build's plughost and checks that it
# prints exactly TEXT.   docs-examples.sh SOURCE_DIR PLUGHOST
set -uo pipefail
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
