# Sourced by the scripts that build a Debian root (scripts/real-tier.sh,
# tests/packages/check-deb.sh):
#   archive_reachable MIRROR SUITE
# True when MIRROR's Release file of SUITE can be fetched, tried three times
# with growing pauses (a mirror that is briefly busy is not an unreachable one).
archive_reachable() {
  local tmp i
  tmp=$(mktemp)
  for i in 1 2 3; do
    if timeout 60 /usr/lib/apt/apt-helper download-file "$1/dists/$2/Release" "$tmp" \
         >/dev/null 2>&1 && grep -q '^Suite:' "$tmp"; then
      rm -f "$tmp"; return 0
    fi
    sleep $((i * 5))
  done
  rm -f "$tmp"
  return 1
}
